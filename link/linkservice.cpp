#include "link/linkservice.h"

#include "base/handover.h"
#include "car/car.h"

namespace {
constexpr std::chrono::hours kJoinSlice{1};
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

bool IsLabBranch(enZvoraContext context)
{
    return context == ZVORA_LABBUZZER || context == ZVORA_LABLED;
}

TLinkService::TLinkService(const TKitEndpoint& endpoint, THandOver& ui) : FUi(ui), FUDPSrv(endpoint) {}

TLinkService::~TLinkService()
{
    EndLoop();
    // Only now: the loop's end-of-run call, still queued, must find the service gone.
    FAlive.reset();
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

bool TLinkService::HasSendablePending(enZvoraContext context) const
{
    // A flag counts only while a pass can still send it: with the link down the
    // senders keep it raised, and a branch never sends the other branch's flags.
    if (FLeavePending)
        return true;
    if (!SendCmd)
        return false;
    if (IsCarBranch(context) && (FUpdateCarMode || FUpdateCarSettings))
        return true;
    return IsLabBranch(context) && FLab && FUpdateLabMode;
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
    FDrainContext = moduloAtivo;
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
}

bool TLinkService::NextPass(std::optional<enZvoraContext>& context)
{
    std::lock_guard lock(FRunLock);
    context.reset();
    FPassRun = FRuns;
    if (ThESPCtlRun) {
        context = moduloAtivo.load();
        return true;
    }
    if (FLeavePending)
        return true;
    if (FDrainPass && HasSendablePending(FDrainContext)) {
        FDrainPass = false;
        context = FDrainContext;
        return true;
    }
    FExiting = true;
    return false;
}

void TLinkService::LoopProcedure(std::uint64_t generation, std::weak_ptr<int> alive)
{
    FWake.SetLoopThread(true);
    try {
        for (;;) {
            const auto seen = FWake.Epoch();
            const auto sentBefore = KitFramesSentByThisThread();
            if (FLeavePending)
                SendLeaveFrames();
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
            if (KitFramesSentByThisThread() == sentBefore && ThESPCtlRun && !FLeavePending)
                FWake.WaitChange(seen, nextAt);
        }
    } catch (...) {
        // A failing pass ends the loop quietly; the termination handler clears the run flag.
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
            // Leaving: the leave frames come first, on the next round.
            if (FLeavePending)
                return std::nullopt;
            sync = FUpdateCarMode;
            mode = FCar->FMode;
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
    } else if (IsLabBranch(context) && FLab) {
        if (FUpdateLabMode) {
            SendLabMode(FLab->Mode());
            // This pass is the last; a mode the link could not take is dropped with it.
            FUpdateLabMode = false;
            std::lock_guard lock(FRunLock);
            // Unless a start came meanwhile: that run is not this pass's to end.
            if (FRuns == FPassRun) {
                ThESPCtlRun = false;
                FDrainPass = false;
            }
        }
        return FLab->Update();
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
        FpktCar.Fspeed = std::uint16_t(TrackBarVelValue.load());
    } else if (context != ZVORA_LABPROG) {
        FpktCar.Fspeed = std::uint16_t(TrackBarSpeedValue.load());
        FpktCar.Fcurve = std::uint16_t(TrackBarCurveValue.load());
    }
}

void TLinkService::SendCarSettings()
{
    // The flag is taken before the sliders are read: a change that lands after the
    // reading raises it again and goes out on the next pass, never lost in between.
    const bool sending = EspState == ESP_IS_CONNECTED && SendCmd;
    if (sending)
        FUpdateCarSettings = false;
    FillCarSettings(moduloAtivo);
    if (sending)
        SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
}

void TLinkService::SendLabMode(TLabTaskMode mode)
{
    if (!SendCmd)
        return;
    FUpdateLabMode = false;
    if (mode == ZLAB_MODE_STOP)
        SendKitByte(FUDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_HALT, ZLAB_MODE_STOP);
    else
        SendKitByte(FUDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_RUN, mode);
    if (FLab)
        FLab->SetMode(mode);
}

void TLinkService::SetCarModePending(TCarTaskMode mode, TCarMove command)
{
    std::lock_guard lock(FCarLock);
    if (FCar)
        FCar->FMode = mode;
    FpktCar.Fcommand = std::uint16_t(command);
    FUpdateCarMode = true;
    FUpdateCarSettings = true;
    ++FCarRequests;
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

void TLinkService::Leave(bool carExit, bool sendStop)
{
    {
        std::lock_guard lock(FCarLock);
        if (carExit && FCar)
            FCar->Exit();
        if (sendStop) {
            FLeaveContext = moduloAtivo;
            FLeavePending = true;
        }
        ++FCarRequests;
    }
    if (!sendStop)
        return;
    {
        std::lock_guard lock(FRunLock);
        if (!FExiting)
            return; // the running (or still sending) loop takes them
    }
    // No loop runs: one is started just for the leave frames.
    StartLoopThread(false);
}

void TLinkService::SendLeaveFrames()
{
    enZvoraContext leaving;
    {
        std::lock_guard lock(FCarLock);
        leaving = FLeaveContext;
    }
    // A lab run stopped on the way out: the kit hears the lab's stop before the car's.
    if (IsLabBranch(leaving) && FLab && FUpdateLabMode)
        SendLabMode(FLab->Mode());
    enZvoraContext context;
    {
        std::lock_guard lock(FCarLock);
        FLeavePending = false;
        // These frames answer whatever car frames were pending.
        FUpdateCarMode = false;
        FUpdateCarSettings = false;
        // The stop frame reports the car's stop mode; no later pass reports it again.
        if (FCar && FCar->FMode == CAR_MODE_STOP)
            FCar->FlastMode = CAR_MODE_STOP;
        FpktCar.Fcommand = std::uint16_t(TCarMove::PARADO);
        context = FLeaveContext;
    }
    // Decided while the link was up: sent even if it went down since.
    SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_HALT, CAR_MODE_STOP);
    FillCarSettings(context);
    SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
}
