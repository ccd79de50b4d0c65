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
#include <mutex>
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
    // Starts the loop, or stops it: a stopped loop still sends what was pending at
    // the stop, then ends by itself. Neither waits for the kit.
    void ThESPCtlAction(bool run);
    // For owners going away: stops the loop and waits until it has ended.
    void EndLoop();
    std::optional<TLoopWake::TClock::time_point> UpdateModulo(enZvoraContext context);
    void SendCarMode(TCarTaskMode mode);
    void SendCarSettings();
    void SendLabMode(TLabTaskMode mode);

    // The start switch: the car's new mode with both car frames pending and the
    // movement they carry, as one change for the loop.
    void SetCarModePending(TCarTaskMode mode, TCarMove command);
    // Leaving an activity: `carExit` puts the car model in its stop mode; with
    // `sendStop` the loop's thread then sends the stop mode and the stop settings, in
    // this order, after what it is sending now. Returns at once.
    void Leave(bool carExit, bool sendStop);
    // The drive step's movement code, stored unless a screen set the record after the
    // pass began (its command then goes out instead); `raise` asks for a settings frame.
    bool StoreDriveCommand(std::uint8_t code, bool raise);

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
    void LoopProcedure(std::uint64_t generation, std::weak_ptr<int> alive);
    void LoopThreadTerminate(std::uint64_t generation);
    bool HasSendablePending(enZvoraContext context) const;
    void JoinLoopThread();
    void StartLoopThread(bool run);
    // False when the loop is to end now; else `context` is what the next pass serves
    // (nothing: only the leave frames are due).
    bool NextPass(std::optional<enZvoraContext>& context);
    void FillCarSettings(enZvoraContext context);
    void SendLeaveFrames();
    void SendCarModeFrame(TCarTaskMode mode);

    // A screen sets the car's mode with its pending flags under this lock, and a pass
    // reads them under it: the pass sees the whole change or none of it, so the mode
    // goes out once and before the settings frame that follows it. Held only for field
    // reads and writes, never across a send.
    std::mutex FCarLock;
    std::uint64_t FCarRequests = 0; // screen changes of the record, under FCarLock
    std::uint64_t FPassRequests = 0; // the count the latest pass began with, under FCarLock
    TLoopField<bool> FLeavePending{&FWake, false};
    enZvoraContext FLeaveContext = ZVORA_RESERVED;

    // Start, stop and the loop's decision to end, under one lock, so a start never
    // meets a loop halfway out.
    mutable std::mutex FRunLock;
    bool FDrainPass = false; // a stopped loop still owes the pass of what was pending
    std::uint64_t FRuns = 0; // starts so far
    std::uint64_t FPassRun = 0; // the start a pass belongs to; loop thread only
    enZvoraContext FDrainContext = ZVORA_RESERVED;
    bool FExiting = true; // the loop thread has decided to end (or none runs)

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
