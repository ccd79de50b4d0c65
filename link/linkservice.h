#pragma once
// The link service: link state, pending-frame flags and the update loop that
// turns them into kit frames. Screens never wait for the kit; they change a
// model, raise a flag, and the loop sends.
#include "link/kitframe.h"
#include "link/kitsocket.h"
#include "link/kittypes.h"
#include "link/loopwake.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TCar;
class THandOver;

// What the update loop needs of the lab engine.
class ILabLoopBranch {
public:
    virtual ~ILabLoopBranch() = default;
    virtual TLabTaskMode Mode() const = 0;
    virtual void SetMode(TLabTaskMode mode) = 0;
    // One step of the engine on the loop thread; returns when it next needs a pass
    // even if nothing else changes (a run's end), if ever.
    virtual std::optional<TLoopWake::TClock::time_point> Update() = 0;
};

class TLinkService {
public:
    TLinkService(const TKitEndpoint& endpoint, THandOver& ui);
    ~TLinkService();
    TLinkService(const TLinkService&) = delete;
    TLinkService& operator=(const TLinkService&) = delete;

    TKitSocket& UDPSrv() { return FUDPSrv; }
    TLoopWake& Wake() { return FWake; }
    void SetCar(TCar* car) { FCar = car; }
    void SetLab(ILabLoopBranch* lab) { FLab = lab; }
    // Shows the link state; run on the user-interface thread.
    void SetLinkStateView(std::function<void(bool)> view) { FLinkStateView = std::move(view); }

    void IFaceEnable(bool enable);
    void ThESPCtlAction(bool run);
    std::optional<TLoopWake::TClock::time_point> UpdateModulo();
    void SendCarMode(TCarTaskMode mode);
    void SendCarSettings();
    void SendLabMode(TLabTaskMode mode);

    bool LoopThreadAlive() const;

private:
    TLoopWake FWake; // first: the fields below wake through it

public:
    TLoopField<bool> SendCmd{&FWake, false};
    TLoopField<TenEspState> EspState{&FWake, ESP_IS_NOT_CONNECTED};
    TLoopField<bool> ThESPCtlRun{&FWake, false};
    TLoopField<enZvoraContext> moduloAtivo{&FWake, ZVORA_RESERVED};
    std::atomic<enZvoraContext> FContext{ZVORA_RESERVED};
    TLoopField<bool> FUpdateCarMode{&FWake, false};
    TLoopField<bool> FUpdateCarSettings{&FWake, false};
    TLoopField<bool> FUpdateLabMode{&FWake, false};
    TPackCar FpktCar;
    // Whole values of the speed, curve and motor-speed sliders, readable off the UI thread.
    TLoopField<int> TrackBarSpeedValue{&FWake, 100};
    TLoopField<int> TrackBarCurveValue{&FWake, 100};
    TLoopField<int> TrackBarVelValue{&FWake, 50};

private:
    void LoopProcedure(std::uint64_t generation);
    void LoopThreadTerminate(std::uint64_t generation);
    bool HasSendablePending() const;
    void JoinLoopThread();

    THandOver& FUi;
    TKitSocket FUDPSrv;
    TCar* FCar = nullptr;
    ILabLoopBranch* FLab = nullptr;
    std::function<void(bool)> FLinkStateView;

    std::thread FThreadLoop;
    std::atomic<bool> FLoopFinished{true};
    std::uint64_t FLoopGeneration = 0;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

bool IsCarBranch(enZvoraContext context);
bool IsLabBranch(enZvoraContext context);
