#pragma once
// Playback off the user-interface thread: a programmed-car file stepped movement by
// movement, or one lab event. One playback at a time, each on a worker thread; the
// worker sends frames and reports to the screens only through the hand-over, never
// touching a widget or the window's fields. Nothing here waits for a worker on the
// user-interface thread: a stopped worker finishes its stop frame by itself and the
// next worker joins it before sending anything, so frames keep their order; the
// last one is joined when the player goes.
#include "labs/labs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class THandOver;
class TLinkService;

// The programmed-car timer unit (1/100000 of a day): stored programs are timed in it.
constexpr std::chrono::microseconds kProgCarUnit{864000};

class TLabPlayer {
public:
    using TClock = std::chrono::steady_clock;
    enum class TKind { NONE, LAB_EVENT, PROG_CAR };

    struct TReport {
        // User-interface thread: step `index` of the run is starting.
        std::function<void(int index)> stepStarted;
        // User-interface thread: the playback ended by itself (not by Stop).
        std::function<void()> finished;
    };

    TLabPlayer(TLinkService& link, THandOver& ui);
    ~TLabPlayer();
    TLabPlayer(const TLabPlayer&) = delete;
    TLabPlayer& operator=(const TLabPlayer&) = delete;

    // User-interface thread. Each start is refused (false) while something plays.
    bool Busy() const { return FKind != TKind::NONE; }
    TKind Kind() const { return FKind; }
    // The engine is kept alive by the worker while its event plays.
    bool PlayLabEvent(std::shared_ptr<TLabs> lab, const TLabEvent& evt, TReport report = {});
    bool PlayProgCar(std::vector<TProgCarStep> steps, TReport report = {});
    // Ends what plays and returns at once. A car that moves gets the stop movement from
    // the worker (after the frame in flight, if one is); a lab event in flight is
    // finished. Returns what is ready once the stopped worker sent its last frame
    // (nothing valid when nothing played).
    std::shared_future<void> Stop();

    // Worker of run `generation`: every step in order, each sent, held and stopped.
    void PlayProgCarFile(const std::vector<TProgCarStep>& steps, std::uint64_t generation);
    // Worker: one movement held ProgCarTime units on the monotonic clock, then the stop
    // movement with the step's speed and curve. False when the run was stopped meanwhile.
    bool RunProgCarStep(const TProgCarStep& step, std::uint64_t generation);

private:
    void Start(TKind kind, std::function<void(std::uint64_t generation)> work, TReport report);
    // On the kit network only, unless `anyway`.
    bool SendCarSettings(std::uint16_t command, std::uint16_t speed, std::uint16_t curve, bool anyway);
    bool Cancelled(std::uint64_t generation);

    TLinkService& FLink;
    THandOver& FUi;
    // The latest worker; it joins the one before it.
    std::thread FWorker;
    std::shared_future<void> FWorkerDone; // ready once FWorker sent its last frame
    TKind FKind = TKind::NONE; // user-interface thread only
    TReport FReport; // user-interface thread only

    std::mutex FMutex;
    std::condition_variable FCv;
    // The playback that may go on; any other worker ends. Written under FMutex.
    std::uint64_t FGeneration = 0;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
