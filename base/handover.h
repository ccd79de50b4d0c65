#pragma once
// The one way other threads reach the user-interface thread: queued (returns at
// once) or synchronous (waits for the result). Both run at once when the caller
// already is the user-interface thread.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

class THandOver {
public:
    // `uiObject` lives on the user-interface thread and must outlive this object.
    explicit THandOver(QObject* uiObject);
    ~THandOver();
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;

    bool OnUiThread() const;
    void Queue(std::function<void()> work);
    // False when the work was cancelled (the hand-over shut down) instead of run.
    bool Sync(std::function<void()> work);

    // User-interface thread: runs synchronous requests that are waiting now.
    void ServicePending();
    // User-interface thread: waits until `done` holds, at most `limit`, running the
    // synchronous requests of other threads meanwhile so none of them can deadlock
    // against this wait. False when the limit passed first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Tells a WaitUntil to look at its condition again.
    void Poke();
    // Cancels waiting requests; later synchronous requests return false at once.
    void Shutdown();

private:
    struct TState;
    std::shared_ptr<TState> FState;
    QObject* FUi;
    QThread* FUiThread;
};
