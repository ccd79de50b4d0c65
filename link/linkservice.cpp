#include "link/linkservice.h"

#include "base/handover.h"

namespace {
constexpr std::chrono::hours kJoinSlice{1};
// The context of a kit that has been told none yet: differs from every context.
constexpr auto kContextUnknown = enZvoraContext(0xFF);
} // namespace

bool IsCarBranch(enZvoraContext context)
{
    switch (context) {
    case ZVORA_EXPLORADOR:
    case ZVORA_INTELIGENTE:
    case ZVORA_SENSECAR:
    case ZVORA_LABMOTOR:
    case ZVORA_LABPROG:
        return true;
    default:
        return false;
    }
}

TLinkService::TLinkService(const TKitEndpoint& endpoint, THandOver& ui) : FUi(ui), FUDPSrv(endpoint)
{
    FUDPSrv.SetUiThread(std::this_thread::get_id());
}

TLinkService::~TLinkService()
{
    EndLoop();
    // Only now: the loop's end-of-run call, still queued, must find the service gone.
    FAlive.reset();
}

void TLinkService::SetLab(std::shared_ptr<ILabLoopBranch> lab)
{
    std::lock_guard lock(FLabLock);
    FLab = std::move(lab);
}

std::shared_ptr<ILabLoopBranch> TLinkService::Lab() const
{
    std::lock_guard lock(FLabLock);
    return FLab;
}

void TLinkService::IFaceEnable(bool enable)
{
    FUi.Sync([this, enable] {
        SendCmd = enable;
        EspState = enable ? ESP_IS_CONNECTED : ESP_IS_NOT_CONNECTED;
        if (FLinkStateView)
            FLinkStateView(enable);
    });
}

bool TLinkService::LoopThreadAlive() const
{
    return !FLoopFinished.load();
}

bool TLinkService::LabModeSendable() const
{
    return SendCmd || FLabModeAsked;
}

bool TLinkService::HasSendablePending(enZvoraContext context) const
{
    // A flag counts only while a pass can still send it: with the link down the
    // senders keep it raised, and a branch never sends the other branch's flags.
    if (IsCarBranch(context))
        return SendCmd && (FUpdateCarMode || FUpdateCarSettings);
    return IsBuzzerOrLedLab(context) && FUpdateLabMode && LabModeSendable() && Lab();
}

void TLinkService::JoinLoopThread()
{
    if (!FThreadLoop.joinable())
        return;
    while (!FUi.WaitUntil([this] { return FLoopFinished.load(); }, kJoinSlice)) {
    }
    FThreadLoop.join();
}

void TLinkService::StartLoopThread(bool run)
{
    // Only a thread that has decided to end is joined here: it is just returning.
    JoinLoopThread();
    {
        std::lock_guard lock(FRunLock);
        ThESPCtlRun = run;
        FDrainPass = false;
        FExiting = false;
        ++FRuns;
    }
    FLoopFinished = false;
    const auto generation = ++FLoopGeneration;
    // Taken here, not by the loop: the loop never reads the service's own pointer.
    std::weak_ptr<int> alive = FAlive;
    FThreadLoop = std::thread([this, generation, alive] { LoopProcedure(generation, alive); });
}

void TLinkService::ThESPCtlAction(bool run)
{
    if (run) {
        {
            // One loop at a time: a stopped loop that is still sending runs on as the new one.
            std::lock_guard lock(FRunLock);
            if (!FExiting) {
                ThESPCtlRun = true;
                FDrainPass = false;
                ++FRuns;
                return;
            }
        }
        StartLoopThread(true);
        return;
    }

    std::lock_guard lock(FRunLock);
    if (FExiting || !ThESPCtlRun)
        return;
    // The pending frames go out on one more pass in the context they were raised in;
    // the screen may already show another.
    FDrainContext = FModuloAtivo;
    FDrainPass = true;
    ThESPCtlRun = false;
}

void TLinkService::EndLoop()
{
    ThESPCtlAction(false);
    JoinLoopThread();
}

void TLinkService::LoopThreadTerminate(std::uint64_t generation)
{
    // A finishing loop's end must not touch a loop started after it.
    if (generation != FLoopGeneration)
        return;
    if (FLoopFinished)
        JoinLoopThread();
    ThESPCtlRun = false;
    // What could not be sent is dropped: a later loop must not replay stale frames.
    FUpdateCarMode = false;
    FUpdateCarSettings = false;
    FUpdateLabMode = false;
    FLabModeAsked = false;
}

void TLinkService::Push(TQueued item)
{
    std::lock_guard lock(FQueueLock);
    // A kit chosen and left again before anything was owed to it is never reached.
    if (item.kind == TQueued::ENDPOINT && !FQueue.empty() && FQueue.back().kind == TQueued::ENDPOINT)
        FQueue.pop_back();
    FQueue.push_back(std::move(item));
    FQueueDue = FQueue.front().kind != TQueued::ENDPOINT;
    FEndpointDue = !FQueueDue;
}

void TLinkService::EnsureLoop()
{
    {
        std::lock_guard lock(FRunLock);
        if (!FExiting)
            return; // the running (or still sending) loop takes it
    }
    // No loop runs: one is started just for the queued work.
    StartLoopThread(false);
}

void TLinkService::Enqueue(TQueued item)
{
    Push(std::move(item));
    EnsureLoop();
}

void TLinkService::QueueFrame(std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload)
{
    TQueued item;
    item.kind = TQueued::FRAME;
    item.command = command;
    item.subCommand = subCommand;
    item.payload = payload;
    Enqueue(std::move(item));
}

bool TLinkService::TakeQueued(TQueued& item, bool endpoint)
{
    std::lock_guard lock(FQueueLock);
    if (FQueue.empty() || (FQueue.front().kind == TQueued::ENDPOINT) != endpoint)
        return false;
    item = std::move(FQueue.front());
    FQueue.pop_front();
    FQueueDue = !FQueue.empty() && FQueue.front().kind != TQueued::ENDPOINT;
    FEndpointDue = !FQueue.empty() && !FQueueDue;
    return true;
}

void TLinkService::SendQueued()
{
    // Up to an endpoint change: that one waits for what was pending before it.
    TQueued item;
    while (TakeQueued(item, false)) {
        switch (item.kind) {
        case TQueued::CONTEXT:
            SendKitByte(FUDPSrv, KitCmd::CONTEXT, KitCmd::CONTEXT_SET, item.context);
            FContext = item.context;
            break;
        case TQueued::LEAVE:
            SendLeaveFrames(item.context);
            break;
        case TQueued::AFTER:
            // A frame and its pause at most: the player's worker waits for nobody.
            if (item.after.valid())
                item.after.wait();
            break;
        default:
            SendKitFrame(FUDPSrv, item.command, item.subCommand, item.payload, int(item.payload.size()));
            break;
        }
    }
}

bool TLinkService::ApplyQueuedEndpoint()
{
    TQueued item;
    if (!TakeQueued(item, true))
        return false;
    SwitchEndpoint(item.endpoint);
    return true;
}

void TLinkService::SwitchEndpoint(const TKitEndpoint& endpoint)
{
    FUDPSrv.SetDestination(endpoint.address, endpoint.port);
    // The other kit has not been told the activity: the next pass tells it.
    FContext = kContextUnknown;
}

bool TLinkService::NextPass(std::optional<enZvoraContext>& context)
{
    std::lock_guard lock(FRunLock);
    context.reset();
    FPassRun = FRuns;
    if (FQueueDue)
        return true;
    if (ThESPCtlRun) {
        // A kit left while work for it is still queued only hears that work: the
        // activity's pass waits for the last kit asked for.
        if (ApplyQueuedEndpoint() && (FQueueDue || FEndpointDue))
            return true;
        // A running loop's next pass is already one asked for after the change.
        context = FModuloAtivo.load();
        return true;
    }
    if (FDrainPass && HasSendablePending(FDrainContext)) {
        FDrainPass = false;
        context = FDrainContext;
        return true;
    }
    // What was pending went to the old endpoint; whatever was queued after the change goes to the new one.
    if (ApplyQueuedEndpoint())
        return true;
    FExiting = true;
    return false;
}

void TLinkService::DropQueued()
{
    std::lock_guard lock(FQueueLock);
    // A changed endpoint still counts; the frames are dropped with the failed loop.
    for (const TQueued& item : FQueue)
        if (item.kind == TQueued::ENDPOINT)
            SwitchEndpoint(item.endpoint);
    FQueue.clear();
    FQueueDue = false;
    FEndpointDue = false;
}

void TLinkService::LoopProcedure(std::uint64_t generation, std::weak_ptr<int> alive)
{
    FWake.SetLoopThread(true);
    try {
        for (;;) {
            const auto seen = FWake.Epoch();
            const auto sentBefore = KitFramesSentByThisThread();
            SendQueued();
            std::optional<enZvoraContext> context;
            if (!NextPass(context))
                break;
            std::optional<TLoopWake::TClock::time_point> nextAt;
            if (context) {
                if (FContext != *context && SendCmd) {
                    SendKitByte(FUDPSrv, KitCmd::CONTEXT, KitCmd::CONTEXT_SET, *context);
                    FContext = *context;
                }
                nextAt = UpdateModulo(*context);
            }
            FUi.Poke();
            // A pass that sent nothing would be repeated unchanged: sleep until news.
            if (KitFramesSentByThisThread() == sentBefore && ThESPCtlRun && !FQueueDue && !FEndpointDue)
                FWake.WaitChange(seen, nextAt);
        }
    } catch (...) {
        // A failing pass ends the loop quietly; the termination handler clears the run flag.
        DropQueued();
        std::lock_guard lock(FRunLock);
        FExiting = true;
    }
    FWake.SetLoopThread(false);
    FLoopFinished = true;
    FUi.Poke();
    FUi.Queue([this, alive, generation] {
        if (alive.lock())
            LoopThreadTerminate(generation);
    });
}

std::optional<TLoopWake::TClock::time_point> TLinkService::UpdateModulo(enZvoraContext context)
{
    if (IsCarBranch(context) && FCar) {
        bool sync;
        TCarTaskMode mode;
        {
            std::lock_guard lock(FCarLock);
            // Queued work (the leave frames) comes first, on the next round.
            if (FQueueDue)
                return std::nullopt;
            sync = FUpdateCarMode;
            mode = FCar->Mode();
            FPassRequests = FCarRequests;
            // Taken with the mode it asks for; a request raised after this stays raised.
            if (sync && SendCmd)
                FUpdateCarMode = false;
        }
        FCar->Update(sync, mode);
        if (sync && SendCmd)
            SendCarModeFrame(mode);
        bool settings;
        {
            std::lock_guard lock(FCarLock);
            // A mode raised during this pass goes out first, on the next pass, and its
            // settings frame after it.
            settings = FUpdateCarSettings && !FUpdateCarMode && EspState == ESP_IS_CONNECTED && SendCmd;
            if (settings)
                FUpdateCarSettings = false;
        }
        if (settings) {
            FillCarSettings(context);
            SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
        }
    } else if (IsBuzzerOrLedLab(context)) {
        // The engine of this pass, even if the screens put another in meanwhile.
        const auto lab = Lab();
        if (!lab)
            return std::nullopt;
        if (FUpdateLabMode) {
            SendLabMode(lab->Mode());
            // This pass is the last; a mode the link could not take is dropped with it.
            FUpdateLabMode = false;
            FLabModeAsked = false;
            std::lock_guard lock(FRunLock);
            // Unless a start came meanwhile: that run is not this pass's to end.
            if (FRuns == FPassRun) {
                ThESPCtlRun = false;
                FDrainPass = false;
            }
        }
        return lab->Update();
    }
    return std::nullopt;
}

void TLinkService::SendCarMode(TCarTaskMode mode)
{
    if (!SendCmd)
        return;
    {
        // Taken before the send, so a request raised during the frame's pause is
        // kept; and only if no screen asked for a mode since the pass began, as that
        // request is for a mode this pass has not seen.
        std::lock_guard lock(FCarLock);
        if (FCarRequests == FPassRequests)
            FUpdateCarMode = false;
    }
    SendCarModeFrame(mode);
}

void TLinkService::SendCarModeFrame(TCarTaskMode mode)
{
    if (mode == CAR_MODE_STOP)
        SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_HALT, CAR_MODE_STOP);
    else
        SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_RUN, mode);
}

void TLinkService::FillCarSettings(enZvoraContext context)
{
    if (context == ZVORA_LABMOTOR) {
        FpktCar.Fspeed = std::uint16_t(FMotorSlider.load());
    } else if (context != ZVORA_LABPROG) {
        FpktCar.Fspeed = std::uint16_t(FSpeedSlider.load());
        FpktCar.Fcurve = std::uint16_t(FCurveSlider.load());
    }
}

void TLinkService::SendCarSettings()
{
    // The flag is taken before the sliders are read: a change that lands after the
    // reading raises it again and goes out on the next pass, never lost in between.
    const bool sending = EspState == ESP_IS_CONNECTED && SendCmd;
    if (sending)
        FUpdateCarSettings = false;
    FillCarSettings(FModuloAtivo);
    if (sending)
        SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
}

void TLinkService::SendLabMode(TLabTaskMode mode)
{
    if (!LabModeSendable())
        return;
    FUpdateLabMode = false;
    FLabModeAsked = false;
    if (mode == ZLAB_MODE_STOP)
        SendKitByte(FUDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_HALT, ZLAB_MODE_STOP);
    else
        SendKitByte(FUDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_RUN, mode);
    if (const auto lab = Lab())
        lab->SetMode(mode);
}

void TLinkService::RequestCarMode(TCarTaskMode mode, TCarMove command)
{
    std::lock_guard lock(FCarLock);
    if (FCar)
        FCar->SetMode(mode);
    FpktCar.Fcommand = std::uint16_t(command);
    ++FCarRequests;
    // Raised now, the flags would be taken by a loop that is only finishing other
    // work (a leave's frames) and sent in the context just left.
    if (mode == CAR_MODE_STOP && !ThESPCtlRun)
        return;
    FUpdateCarMode = true;
    FUpdateCarSettings = true;
}

void TLinkService::SetDriveSliders(int speed, int curve)
{
    FSpeedSlider = speed;
    FCurveSlider = curve;
}

void TLinkService::SetMotorSpeed(int value)
{
    FMotorSlider = value;
    FpktCar.Fspeed = std::uint16_t(value);
}

bool TLinkService::StoreDriveCommand(std::uint8_t code, bool raise)
{
    std::lock_guard lock(FCarLock);
    if (FCarRequests != FPassRequests)
        return false;
    FpktCar.Fcommand = code;
    if (raise)
        FUpdateCarSettings = true;
    return true;
}

void TLinkService::RequestLabMode()
{
    // Only a running loop takes the flag; left raised it would end the next run early.
    if (!ThESPCtlRun)
        return;
    FLabModeAsked = SendCmd.load();
    FUpdateLabMode = true;
}

void TLinkService::QueueAfter(std::shared_future<void> lastFrame)
{
    if (!lastFrame.valid())
        return;
    TQueued item;
    item.kind = TQueued::AFTER;
    item.after = std::move(lastFrame);
    Enqueue(std::move(item));
}

void TLinkService::OpenLabFile(enZvoraContext lab)
{
    // Off the kit network this would go to whatever 192.168.4.1 is there; the
    // loop sends the context once the kit is reached.
    if (!SendCmd)
        return;
    TQueued context;
    context.kind = TQueued::CONTEXT;
    context.context = lab;
    Enqueue(std::move(context));
    if (lab == ZVORA_LABPROG)
        QueueFrame(KitCmd::CAR, KitCmd::CAR_MODE_RUN, QByteArray(1, char(CAR_MODE_MANUAL)));
}

void TLinkService::StopLabEvent()
{
    if (SendCmd)
        QueueFrame(KitCmd::LAB, KitCmd::LAB_MODE_HALT, QByteArray(1, char(ZLAB_MODE_STOP)));
}

void TLinkService::StopCarMovement()
{
    FpktCar.Fcommand = std::uint16_t(TCarMove::PARADO);
    if (EspState != ESP_IS_CONNECTED || !SendCmd)
        return;
    FillCarSettings(FModuloAtivo);
    QueueFrame(KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes());
}

void TLinkService::SetKitEndpoint(const TKitEndpoint& endpoint)
{
    {
        std::lock_guard runLock(FRunLock);
        std::lock_guard queueLock(FQueueLock);
        // Nothing in flight or owed: the next frame, whoever sends it, goes there.
        if (FExiting && FQueue.empty()) {
            SwitchEndpoint(endpoint);
            return;
        }
    }
    TQueued item;
    item.kind = TQueued::ENDPOINT;
    item.endpoint = endpoint;
    Enqueue(std::move(item));
}

void TLinkService::Leave(bool carExit)
{
    // Decided now, on the kit network: the frames go out even if it is gone by then.
    const bool sendStop = EspState == ESP_IS_CONNECTED;
    {
        // With the car's change: no pass reports the stop mode before the leave frames do.
        std::lock_guard lock(FCarLock);
        if (carExit && FCar)
            FCar->Exit();
        if (sendStop) {
            TQueued leave;
            leave.kind = TQueued::LEAVE;
            leave.context = FModuloAtivo;
            Push(std::move(leave));
        }
        ++FCarRequests;
    }
    if (sendStop)
        EnsureLoop();
}

void TLinkService::SendLeaveFrames(enZvoraContext leaving)
{
    // A lab run stopped on the way out: the kit hears the lab's stop before the car's.
    const auto lab = Lab();
    if (IsBuzzerOrLedLab(leaving) && lab && FUpdateLabMode)
        SendLabMode(lab->Mode());
    {
        std::lock_guard lock(FCarLock);
        // These frames answer whatever car frames were pending.
        FUpdateCarMode = false;
        FUpdateCarSettings = false;
        // The stop frame reports the car's stop mode; no later pass reports it again.
        if (FCar)
            FCar->ModeReported(CAR_MODE_STOP);
        FpktCar.Fcommand = std::uint16_t(TCarMove::PARADO);
    }
    SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_HALT, CAR_MODE_STOP);
    FillCarSettings(leaving);
    SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
}
