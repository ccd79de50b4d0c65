#include "link/linkservice.h"

#include "base/handover.h"
#include "car/car.h"

namespace {
// Draining pending frames takes at most a few passes of a few frames each; this
// bound only guards against a wait that could otherwise never end.
constexpr std::chrono::milliseconds kDrainLimit{3000};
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

TLinkService::TLinkService(const TKitEndpoint& endpoint, THandOver& ui)
    : FUi(ui), FUDPSrv(endpoint)
{
}

TLinkService::~TLinkService()
{
    FAlive.reset();
    ThESPCtlRun = false;
    if (FThreadLoop.joinable()) {
        FUi.WaitUntil([this] { return FLoopFinished.load(); }, kJoinSlice);
        FThreadLoop.join();
    }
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

bool TLinkService::HasSendablePending() const
{
    // A flag counts only while a pass can still send it: with the link down the
    // senders keep it raised, and a branch never sends the other branch's flags.
    if (!SendCmd)
        return false;
    const auto context = moduloAtivo.load();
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

void TLinkService::ThESPCtlAction(bool run)
{
    if (run) {
        // One loop at a time: a running or finishing loop completes its pass and ends,
        // and the new one takes over its pending flags. Its end never touches the new loop.
        if (FThreadLoop.joinable()) {
            ThESPCtlRun = false;
            JoinLoopThread();
        }
        ThESPCtlRun = true;
        FLoopFinished = false;
        const auto generation = ++FLoopGeneration;
        FThreadLoop = std::thread([this, generation] { LoopProcedure(generation); });
        return;
    }

    if (!FThreadLoop.joinable() || !ThESPCtlRun) {
        JoinLoopThread();
        return;
    }
    FUi.WaitUntil([this] { return !HasSendablePending() || !LoopThreadAlive(); }, kDrainLimit);
    ThESPCtlRun = false;
    JoinLoopThread();
    LoopThreadTerminate(FLoopGeneration);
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

void TLinkService::LoopProcedure(std::uint64_t generation)
{
    FWake.SetLoopThread(true);
    try {
        while (ThESPCtlRun) {
            const auto seen = FWake.Epoch();
            const auto sentBefore = KitFramesSentByThisThread();
            const auto context = moduloAtivo.load();
            if (FContext != context && SendCmd) {
                SendKitByte(FUDPSrv, KitCmd::CONTEXT, KitCmd::CONTEXT_SET, context);
                FContext = context;
            }
            const auto nextAt = UpdateModulo();
            FUi.Poke();
            // A pass that sent nothing would be repeated unchanged: sleep until news.
            if (KitFramesSentByThisThread() == sentBefore && ThESPCtlRun)
                FWake.WaitChange(seen, nextAt);
        }
    } catch (...) {
        // A failing pass ends the loop quietly; the termination handler clears the run flag.
    }
    FWake.SetLoopThread(false);
    FLoopFinished = true;
    FUi.Poke();
    std::weak_ptr<int> alive = FAlive;
    FUi.Queue([this, alive, generation] {
        if (alive.lock())
            LoopThreadTerminate(generation);
    });
}

std::optional<TLoopWake::TClock::time_point> TLinkService::UpdateModulo()
{
    const auto context = moduloAtivo.load();
    if (IsCarBranch(context) && FCar) {
        const bool sync = FUpdateCarMode;
        FCar->Update(sync);
        if (sync)
            SendCarMode(FCar->FMode);
        if (FUpdateCarSettings)
            SendCarSettings();
    } else if (IsLabBranch(context) && FLab) {
        if (FUpdateLabMode) {
            SendLabMode(FLab->Mode());
            // This pass is the last; a mode the link could not take is dropped with it.
            FUpdateLabMode = false;
            FUi.Sync([this] { ThESPCtlRun = false; });
        }
        return FLab->Update();
    }
    return std::nullopt;
}

void TLinkService::SendCarMode(TCarTaskMode mode)
{
    if (!SendCmd)
        return;
    // Taken before the send: a request raised during the frame's pause is kept.
    FUpdateCarMode = false;
    if (mode == CAR_MODE_STOP)
        SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_HALT, CAR_MODE_STOP);
    else
        SendKitByte(FUDPSrv, KitCmd::CAR, KitCmd::CAR_MODE_RUN, mode);
}

void TLinkService::SendCarSettings()
{
    const auto context = moduloAtivo.load();
    if (context == ZVORA_LABMOTOR) {
        FpktCar.Fspeed = std::uint16_t(TrackBarVelValue.load());
    } else if (context != ZVORA_LABPROG) {
        FpktCar.Fspeed = std::uint16_t(TrackBarSpeedValue.load());
        FpktCar.Fcurve = std::uint16_t(TrackBarCurveValue.load());
    }
    if (EspState == ESP_IS_CONNECTED && SendCmd) {
        FUpdateCarSettings = false;
        SendKitFrame(FUDPSrv, KitCmd::CAR, KitCmd::CAR_SETTINGS, FpktCar.ToBytes(), 6);
    }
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
