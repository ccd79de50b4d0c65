#pragma once
// Playback off the user-interface thread: a programmed-car file stepped movement by
// movement, or one lab event. One playback at a time, on one worker thread that is
// always joined; the worker sends frames and reports to the screens only through
// the hand-over, never touching a widget or the window's fields.
#include "labs/labs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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
    bool PlayLabEvent(TLabs& lab, const TLabEvent& evt, TReport report = {});
    bool PlayProgCar(std::vector<TProgCarStep> steps, TReport report = {});
    // Ends what plays and joins the worker. A car that moves gets the stop movement
    // at once (after the frame in flight, if one is); a lab event in flight is finished.
    void Stop();

    // Worker: every step of the run in order, each sent, held and stopped.
    void PlayProgCarFile();
    // Worker: one movement held ProgCarTime units on the monotonic clock, then the stop
    // movement with the step's speed and curve. False when the run was stopped meanwhile.
    bool RunProgCarStep(const TProgCarStep& step);

private:
    void Start(TKind kind, std::function<void()> work, TReport report);
    bool SendCarSettings(std::uint16_t command, std::uint16_t speed, std::uint16_t curve);
    bool Cancelled();
    void Join();

    TLinkService& FLink;
    THandOver& FUi;
    std::thread FWorker;
    TKind FKind = TKind::NONE; // user-interface thread only
    std::atomic<std::uint64_t> FGeneration{0}; // bumped on the user-interface thread
    std::atomic<bool> FWorkerDone{true};
    std::vector<TProgCarStep> FSteps; // written before the worker starts, read by it only
    std::uint64_t FRunGeneration = 0; // likewise
    TReport FReport;

    std::mutex FMutex;
    std::condition_variable FCv;
    bool FCancel = false; // guarded by FMutex
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
