#pragma once
// How the update loop sleeps without spinning: every writer of a field the loop
// reads bumps an epoch; after a pass that sent nothing the loop waits for a new
// epoch or for a time it needs to act at.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

class TLoopWake {
public:
    using TClock = std::chrono::steady_clock;

    // Wakes the loop; writes made by the loop thread itself do not count as news.
    void Notify();
    std::uint64_t Epoch() const { return FEpoch.load(); }
    // Waits until the epoch differs from `seen`, or until `deadline`.
    void WaitChange(std::uint64_t seen, std::optional<TClock::time_point> deadline);

    // Marks the calling thread as this wake's loop thread (or not).
    void SetLoopThread(bool isLoop);
    bool OnLoopThread() const;

private:
    std::mutex FMutex;
    std::condition_variable FCv;
    std::atomic<std::uint64_t> FEpoch{0};
};

// A value the update loop reads: an atomic that wakes the loop when it changes.
template <class T>
class TLoopField {
public:
    explicit TLoopField(TLoopWake* wake, T initial = T{}) : FWake(wake), FValue(initial) {}
    TLoopField(const TLoopField&) = delete;
    TLoopField& operator=(const TLoopField&) = delete;

    T load() const { return FValue.load(); }
    operator T() const { return FValue.load(); }
    void store(T value)
    {
        if (FValue.exchange(value) != value && FWake)
            FWake->Notify();
    }
    TLoopField& operator=(T value)
    {
        store(value);
        return *this;
    }
    // Returns the old value; wakes the loop when it changed.
    T exchange(T value)
    {
        const T old = FValue.exchange(value);
        if (old != value && FWake)
            FWake->Notify();
        return old;
    }

private:
    TLoopWake* FWake;
    std::atomic<T> FValue;
};
