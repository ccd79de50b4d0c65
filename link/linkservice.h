#pragma once
// The link service: link state, pending-frame flags and the update loop that
// turns them into kit frames. Screens never wait for the kit: they call the named
// actions below, which change a model or raise a flag, and the loop's thread sends.
// Every frame of the link leaves from that thread (the lab player's worker sends
// its own); a frame the screens ask for outright is queued for it, in order.
#include "link/kitframe.h"
#include "link/kitsocket.h"
#include "link/kittypes.h"
#include "link/loopwake.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class THandOver;

// What the update loop needs of the car model.
class ICarLoopBranch {
public:
    virtual ~ICarLoopBranch() = default;
    virtual TCarTaskMode Mode() const = 0;
    virtual void SetMode(TCarTaskMode mode) = 0;
    // Leaving: the car's stop mode.
    virtual void Exit() = 0;
    // The kit was told `mode` by other means (the leave frames): while the car
    // keeps it, no pass reports it again.
    virtual void ModeReported(TCarTaskMode mode) = 0;
    // One pass on the loop thread, with the mode the loop read together with its flag.
    virtual void Update(bool sync, TCarTaskMode mode) = 0;
};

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
    // Made on the user-interface thread: frames sent on it are reported (SendKitFrame).
    TLinkService(const TKitEndpoint& endpoint, THandOver& ui);
    ~TLinkService();
    TLinkService(const TLinkService&) = delete;
    TLinkService& operator=(const TLinkService&) = delete;

    // Wiring. The socket is for the senders of the loop's thread and the lab player.
    TKitSocket& UDPSrv() { return FUDPSrv; }
    TLoopWake& Wake() { return FWake; }
    void SetCar(ICarLoopBranch* car) { FCar = car; }
    // May be replaced while a loop still sends: a pass keeps the engine it began with.
    void SetLab(std::shared_ptr<ILabLoopBranch> lab);
    // Shows the link state; run on the user-interface thread.
    void SetLinkStateView(std::function<void(bool)> view) { FLinkStateView = std::move(view); }
    // Where frames go from now on. Whatever was asked before (the stop frames of a
    // leave, what a stopped loop still owes, queued frames) still goes to the old
    // endpoint first; the new kit is told the activity on the next pass. Returns at
    // once. The local port stays the one bound at creation.
    void SetKitEndpoint(const TKitEndpoint& endpoint);

    // Link state, set from the kit-network check.
    void IFaceEnable(bool enable);
    // Frames may be sent: the computer is on the kit's network.
    bool KitReachable() const { return SendCmd; }
    TenEspState LinkState() const { return EspState; }

    // The activity on screen, as the loop serves it.
    enZvoraContext moduloAtivo() const { return FModuloAtivo; }
    void EnterActivity(enZvoraContext context) { FModuloAtivo = context; }
    void ReturnToMenu() { FModuloAtivo = ZVORA_RESERVED; }
    // The context the kit was last told.
    enZvoraContext LastContextSent() const { return FContext; }
    // Leaving an activity: `carExit` puts the car model in its stop mode; on the kit
    // network the loop's thread then sends the stop mode and the stop settings, in
    // this order, after what it is sending now. Returns at once.
    void Leave(bool carExit);

    // Starts the loop, or stops it: a stopped loop still sends what was pending at
    // the stop, then ends by itself. Neither waits for the kit.
    void ThESPCtlAction(bool run);
    // For owners going away: stops the loop and waits until it has ended.
    void EndLoop();
    bool LoopThreadAlive() const;
    // The loop is to keep running (not stopped, not ending after its lab stop).
    bool LoopRunning() const { return ThESPCtlRun; }

    // The car screens.
    // The start switch: the car's new mode with both car frames pending and the
    // movement they carry, as one change for the loop. A stop while no loop runs
    // only sets the model: nothing runs that the kit would have to be told to stop.
    void RequestCarMode(TCarTaskMode mode, TCarMove command);
    // A settings frame on the next pass, with the sliders as they are then.
    void RequestCarSettings() { FUpdateCarSettings = true; }
    // The drive panel's speed and curve sliders, readable off the user-interface
    // thread; no frame by itself (the settings frame reads them when it goes out).
    void SetDriveSliders(int speed, int curve);
    // The lab motor's slider: its speed, into the car record at once.
    void SetMotorSpeed(int value);
    // The drive step's movement code (loop thread), stored unless a screen set the
    // record after the pass began (its command then goes out instead); `raise` asks
    // for a settings frame.
    bool StoreDriveCommand(std::uint8_t code, bool raise);

    // The lab screens.
    // A run stops: the running loop sends the engine's mode and ends after that pass.
    // Asked on the kit network, it goes out even if the network is gone by then (a
    // deactivation takes the link down right after stopping the run).
    void RequestLabMode();
    // A playback of the lab player is ending on its own thread: what is queued after
    // this (the stop frames of a leave, say) waits until `lastFrame` is ready, so the
    // kit hears the playback's last frame first.
    void QueueAfter(std::shared_future<void> lastFrame);
    // A lab file's events are opened: on the kit network the kit is told the lab
    // (and, for the programmed car, hand-driving mode) before anything else queued later.
    void OpenLabFile(enZvoraContext lab);
    // A single event the kit may still be playing: the lab stop frame, on the kit network.
    void StopLabEvent();
    // The car may still roll from an earlier command: the stop movement with the
    // record's speed and curve, on the kit network.
    void StopCarMovement();

    // What the loop has pending, and the car record, for those who watch it.
    bool CarModePending() const { return FUpdateCarMode; }
    bool CarSettingsPending() const { return FUpdateCarSettings; }
    bool LabModePending() const { return FUpdateLabMode; }
    const TPackCar& CarRecord() const { return FpktCar; }

    // The loop's own steps, on its thread: one pass of the loop body, the car model's
    // mode callback and the three senders.
    std::optional<TLoopWake::TClock::time_point> UpdateModulo(enZvoraContext context);
    void SendCarMode(TCarTaskMode mode);
    void SendCarSettings();
    void SendLabMode(TLabTaskMode mode);

private:
    // Work the screens hand the loop's thread outright, kept in the order asked.
    struct TQueued {
        enum TKind { FRAME, CONTEXT, LEAVE, ENDPOINT, AFTER } kind = FRAME;
        std::uint8_t command = 0;
        std::uint8_t subCommand = 0;
        QByteArray payload;
        enZvoraContext context = ZVORA_RESERVED; // the lab told (CONTEXT), the activity left (LEAVE)
        TKitEndpoint endpoint;
        std::shared_future<void> after;
    };

    void LoopProcedure(std::uint64_t generation, std::weak_ptr<int> alive);
    void LoopThreadTerminate(std::uint64_t generation);
    bool HasSendablePending(enZvoraContext context) const;
    bool LabModeSendable() const;
    void JoinLoopThread();
    void StartLoopThread(bool run);
    // False when the loop is to end now; else `context` is what the next pass serves
    // (nothing: only queued work is due).
    bool NextPass(std::optional<enZvoraContext>& context);
    void FillCarSettings(enZvoraContext context);
    // Queues and makes sure a loop thread takes it; Push only queues.
    void Enqueue(TQueued item);
    void Push(TQueued item);
    void EnsureLoop();
    bool TakeQueued(TQueued& item, bool endpoint);
    void SendQueued();
    bool ApplyQueuedEndpoint();
    void SwitchEndpoint(const TKitEndpoint& endpoint);
    void DropQueued();
    void SendLeaveFrames(enZvoraContext leaving);
    void SendCarModeFrame(TCarTaskMode mode);
    void QueueFrame(std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload);
    std::shared_ptr<ILabLoopBranch> Lab() const;

    TLoopWake FWake; // first: the fields below wake through it

    TLoopField<bool> SendCmd{&FWake, false};
    TLoopField<TenEspState> EspState{&FWake, ESP_IS_NOT_CONNECTED};
    TLoopField<bool> ThESPCtlRun{&FWake, false};
    TLoopField<enZvoraContext> FModuloAtivo{&FWake, ZVORA_RESERVED};
    std::atomic<enZvoraContext> FContext{ZVORA_RESERVED};
    TLoopField<bool> FUpdateCarMode{&FWake, false};
    TLoopField<bool> FUpdateCarSettings{&FWake, false};
    TLoopField<bool> FUpdateLabMode{&FWake, false};
    // The lab mode was asked for on the kit network.
    std::atomic<bool> FLabModeAsked{false};
    TPackCar FpktCar;
    TLoopField<int> FSpeedSlider{&FWake, 100};
    TLoopField<int> FCurveSlider{&FWake, 100};
    TLoopField<int> FMotorSlider{&FWake, 50};

    // A screen sets the car's mode with its pending flags under this lock, and a pass
    // reads them under it: the pass sees the whole change or none of it, so the mode
    // goes out once and before the settings frame that follows it. Held only for field
    // reads and writes, never across a send.
    std::mutex FCarLock;
    std::uint64_t FCarRequests = 0; // screen changes of the record, under FCarLock
    std::uint64_t FPassRequests = 0; // the count the latest pass began with, under FCarLock

    std::mutex FQueueLock;
    std::deque<TQueued> FQueue; // under FQueueLock
    // What the front of FQueue asks: work to send now, or an endpoint change that waits
    // for what was pending before it. Written under FQueueLock.
    TLoopField<bool> FQueueDue{&FWake, false};
    TLoopField<bool> FEndpointDue{&FWake, false};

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
    ICarLoopBranch* FCar = nullptr;
    mutable std::mutex FLabLock;
    std::shared_ptr<ILabLoopBranch> FLab; // under FLabLock
    std::function<void(bool)> FLinkStateView;

    std::thread FThreadLoop;
    std::atomic<bool> FLoopFinished{true};
    std::uint64_t FLoopGeneration = 0;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

bool IsCarBranch(enZvoraContext context);
