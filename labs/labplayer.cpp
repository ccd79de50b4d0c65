#include "labs/labplayer.h"

#include "base/handover.h"
#include "link/linkservice.h"

TLabPlayer::TLabPlayer(TLinkService& link, THandOver& ui) : FLink(link), FUi(ui) {}

TLabPlayer::~TLabPlayer()
{
    Stop();
    // The last worker joins every one before it; none of them waits for this thread.
    if (FWorker.joinable())
        FWorker.join();
    FAlive.reset();
}

bool TLabPlayer::PlayLabEvent(std::shared_ptr<TLabs> lab, const TLabEvent& evt, TReport report)
{
    if (Busy() || !lab)
        return false;
    Start(
        TKind::LAB_EVENT, [lab = std::move(lab), evt](std::uint64_t) { lab->PlayEvent(evt); }, std::move(report));
    return true;
}

bool TLabPlayer::PlayProgCar(std::vector<TProgCarStep> steps, TReport report)
{
    if (Busy())
        return false;
    Start(
        TKind::PROG_CAR,
        [this, steps = std::move(steps)](std::uint64_t generation) { PlayProgCarFile(steps, generation); },
        std::move(report));
    return true;
}

void TLabPlayer::Start(TKind kind, std::function<void(std::uint64_t generation)> work, TReport report)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(FMutex);
        generation = ++FGeneration;
    }
    FKind = kind;
    FReport = std::move(report);
    std::weak_ptr<int> alive = FAlive;
    std::promise<void> done;
    FWorkerDone = done.get_future().share();
    FWorker = std::thread([this, previous = std::move(FWorker), done = std::move(done), work = std::move(work),
                           generation, alive]() mutable {
        // A stopped playback may still be sending its stop movement: it goes first.
        if (previous.joinable())
            previous.join();
        try {
            if (!Cancelled(generation))
                work(generation);
        } catch (...) {
            // Nothing the worker does throws on purpose; a stop was sent where one was due.
        }
        done.set_value();
        FUi.Queue([this, generation, alive] {
            if (!alive.lock())
                return;
            {
                std::lock_guard lock(FMutex);
                if (generation != FGeneration)
                    return; // stopped: the screens were told then
            }
            FKind = TKind::NONE;
            if (FReport.finished)
                FReport.finished();
        });
    });
}

std::shared_future<void> TLabPlayer::Stop()
{
    const bool playing = Busy();
    {
        std::lock_guard lock(FMutex);
        ++FGeneration; // the worker's own end report no longer applies
    }
    FCv.notify_all();
    FKind = TKind::NONE;
    return playing ? FWorkerDone : std::shared_future<void>();
}

bool TLabPlayer::Cancelled(std::uint64_t generation)
{
    std::lock_guard lock(FMutex);
    return generation != FGeneration;
}

bool TLabPlayer::SendCarSettings(std::uint16_t command, std::uint16_t speed, std::uint16_t curve, bool anyway)
{
    if (!anyway && (FLink.LinkState() != ESP_IS_CONNECTED || !FLink.KitReachable()))
        return false;
    // A record of the run's own: no other thread fills it.
    TPackCar pkt;
    pkt.Fcommand = command;
    pkt.Fspeed = speed;
    pkt.Fcurve = curve;
    return SendKitFrame(FLink.UDPSrv(), KitCmd::CAR, KitCmd::CAR_SETTINGS, pkt.ToBytes(), 6);
}

void TLabPlayer::PlayProgCarFile(const std::vector<TProgCarStep>& steps, std::uint64_t generation)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (Cancelled(generation))
            return;
        const int index = int(i);
        FUi.Queue([this, index, generation, alive = std::weak_ptr<int>(FAlive)] {
            if (!alive.lock() || Cancelled(generation))
                return;
            if (FReport.stepStarted)
                FReport.stepStarted(index);
        });
        if (!RunProgCarStep(steps[i], generation))
            return;
    }
}

bool TLabPlayer::RunProgCarStep(const TProgCarStep& step, std::uint64_t generation)
{
    // Timed from the movement frame: the car moves ProgCarTime units, whatever the frame's pause.
    const TClock::time_point start = TClock::now();
    const bool moved = SendCarSettings(step.Fcommand, step.Fspeed, step.Fcurve, false);
    const TClock::time_point end = start + step.ProgCarTime * kProgCarUnit;
    bool cancelled;
    {
        std::unique_lock lock(FMutex);
        cancelled = FCv.wait_until(lock, end, [this, generation] { return generation != FGeneration; });
    }
    // Every movement ends with the stop movement, also when the run is stopped, and
    // also when the link went down meanwhile (a deactivation stops the run first).
    SendCarSettings(std::uint16_t(TCarMove::PARADO), step.Fspeed, step.Fcurve, moved);
    return !cancelled;
}
