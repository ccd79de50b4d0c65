#include "labs/labplayer.h"

#include "base/handover.h"
#include "link/linkservice.h"

namespace {
// The worker ends within a frame of a stop; the bound only guards a wait that could never end.
constexpr std::chrono::hours kJoinSlice{1};
} // namespace

TLabPlayer::TLabPlayer(TLinkService& link, THandOver& ui) : FLink(link), FUi(ui) {}

TLabPlayer::~TLabPlayer()
{
    Stop();
    FAlive.reset();
}

bool TLabPlayer::PlayLabEvent(TLabs& lab, const TLabEvent& evt, TReport report)
{
    if (Busy())
        return false;
    TLabs* engine = &lab;
    Start(
        TKind::LAB_EVENT, [engine, evt] { engine->PlayEvent(evt); }, std::move(report));
    return true;
}

bool TLabPlayer::PlayProgCar(std::vector<TProgCarStep> steps, TReport report)
{
    if (Busy())
        return false;
    FSteps = std::move(steps);
    Start(
        TKind::PROG_CAR, [this] { PlayProgCarFile(); }, std::move(report));
    return true;
}

void TLabPlayer::Start(TKind kind, std::function<void()> work, TReport report)
{
    Join(); // a worker that ended by itself but whose report has not been run yet
    {
        std::lock_guard lock(FMutex);
        FCancel = false;
    }
    FKind = kind;
    FReport = std::move(report);
    FWorkerDone = false;
    const std::uint64_t generation = ++FGeneration;
    FRunGeneration = generation;
    std::weak_ptr<int> alive = FAlive;
    FWorker = std::thread([this, work = std::move(work), generation, alive] {
        try {
            work();
        } catch (...) {
            // Nothing the worker does throws on purpose; a stop was sent where one was due.
        }
        FWorkerDone = true;
        FUi.Poke();
        FUi.Queue([this, generation, alive] {
            if (!alive.lock() || generation != FGeneration)
                return;
            Join();
            FKind = TKind::NONE;
            if (FReport.finished)
                FReport.finished();
        });
    });
}

void TLabPlayer::Stop()
{
    if (!FWorker.joinable()) {
        FKind = TKind::NONE;
        return;
    }
    {
        std::lock_guard lock(FMutex);
        FCancel = true;
    }
    FCv.notify_all();
    ++FGeneration; // the worker's own end report no longer applies
    Join();
    FKind = TKind::NONE;
}

void TLabPlayer::Join()
{
    if (!FWorker.joinable())
        return;
    // Serves the worker's hand-overs meanwhile, so it can never wait on this thread.
    while (!FUi.WaitUntil([this] { return FWorkerDone.load(); }, kJoinSlice)) {
    }
    FWorker.join();
}

bool TLabPlayer::Cancelled()
{
    std::lock_guard lock(FMutex);
    return FCancel;
}

bool TLabPlayer::SendCarSettings(std::uint16_t command, std::uint16_t speed, std::uint16_t curve)
{
    if (FLink.EspState != ESP_IS_CONNECTED || !FLink.SendCmd)
        return false;
    // A record of the run's own: no other thread fills it.
    TPackCar pkt;
    pkt.Fcommand = command;
    pkt.Fspeed = speed;
    pkt.Fcurve = curve;
    return SendKitFrame(FLink.UDPSrv(), KitCmd::CAR, KitCmd::CAR_SETTINGS, pkt.ToBytes(), 6);
}

void TLabPlayer::PlayProgCarFile()
{
    for (std::size_t i = 0; i < FSteps.size(); ++i) {
        if (Cancelled())
            return;
        const int index = int(i);
        FUi.Queue([this, index, generation = FRunGeneration, alive = std::weak_ptr<int>(FAlive)] {
            if (alive.lock() && generation == FGeneration && FReport.stepStarted)
                FReport.stepStarted(index);
        });
        if (!RunProgCarStep(FSteps[i]))
            return;
    }
}

bool TLabPlayer::RunProgCarStep(const TProgCarStep& step)
{
    // Timed from the movement frame: the car moves ProgCarTime units, whatever the frame's pause.
    const TClock::time_point start = TClock::now();
    SendCarSettings(step.Fcommand, step.Fspeed, step.Fcurve);
    const TClock::time_point end = start + step.ProgCarTime * kProgCarUnit;
    bool cancelled;
    {
        std::unique_lock lock(FMutex);
        cancelled = FCv.wait_until(lock, end, [this] { return FCancel; });
    }
    // Every movement ends with the stop movement, also when the run is stopped.
    SendCarSettings(std::uint16_t(TCarMove::PARADO), step.Fspeed, step.Fcurve);
    return !cancelled;
}
