/*
 * Shared state lives in TState behind a shared_ptr. The posted lambdas hold only a weak_ptr, so
 * events that arrive after the THandOver is gone do nothing. Queue pushes work into `queued` and
 * posts one event per item. Sync pushes a TRequest into `pending`, posts an event, then blocks on
 * the condition variable until the request is done or cancelled. The user-interface thread drains
 * `pending` from the posted event, from ServicePending or inside WaitUntil, and Shutdown cancels
 * what waits and wakes every waiter.
 */
#include "base/handover.h"

#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
struct TRequest {
    std::function<void()> work;
    // Set after the work ran, whether or not it threw; the waiting Sync leaves once this or
    // `cancelled` holds.
    bool done = false;
    bool cancelled = false;
};
constexpr std::chrono::milliseconds kWaitSlice{10};
} // namespace

struct THandOver::TState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<TRequest>> pending;
    // Queued calls wait here, not inside Qt's event: taken under this lock, what the
    // calling thread wrote into them is seen whole (also by ThreadSanitizer, which
    // cannot see the locks inside Qt's event queue).
    std::deque<std::function<void()>> queued;
    // WaitUntil keeps a snapshot of this and wakes when it differs.
    std::uint64_t pokes = 0;
    bool shutdown = false;

    // Drains every pending request, so one event may run the requests of several posts, and later
    // events find the queue empty.
    void RunPending()
    {
        for (;;) {
            std::shared_ptr<TRequest> request;
            {
                std::lock_guard lock(mutex);
                if (pending.empty())
                    return;
                request = pending.front();
                pending.pop_front();
            }
            // The lock is not held while the work runs, so other threads can keep adding requests
            // meanwhile.
            try {
                request->work();
            } catch (...) {
                // The waiting thread must be released whatever the work did.
            }
            {
                std::lock_guard lock(mutex);
                // Setting the flag under the lock keeps the waiter's predicate from missing it.
                request->done = true;
            }
            // Several Sync callers and a WaitUntil share one condition variable, so all are woken
            // and each checks its own condition.
            cv.notify_all();
        }
    }

    // One call per posted event, so queued calls keep their order among other events.
    void RunQueued()
    {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex);
            if (queued.empty())
                return;
            work = std::move(queued.front());
            queued.pop_front();
        }
        work();
    }
};

THandOver::THandOver(QObject* uiObject)
    : FState(std::make_shared<TState>()), FUi(uiObject), FUiThread(uiObject->thread())
{}

THandOver::~THandOver()
{
    Shutdown();
}

bool THandOver::OnUiThread() const
{
    return QThread::currentThread() == FUiThread;
}

void THandOver::Queue(std::function<void()> work)
{
    // On the user-interface thread the work runs inline, ahead of anything other threads queued
    // earlier.
    if (OnUiThread()) {
        work();
        return;
    }
    {
        std::lock_guard lock(FState->mutex);
        // After Shutdown, queued work is dropped and nothing is posted.
        if (FState->shutdown)
            return;
        FState->queued.push_back(std::move(work));
    }
    std::weak_ptr<TState> weak = FState;
    // Posting to FUi makes the lambda run on the user-interface thread's event loop.
    QMetaObject::invokeMethod(
        FUi,
        [weak] {
            if (auto state = weak.lock())
                state->RunQueued();
        },
        Qt::QueuedConnection);
}

bool THandOver::Sync(std::function<void()> work)
{
    if (OnUiThread()) {
        work();
        return true;
    }
    auto request = std::make_shared<TRequest>();
    request->work = std::move(work);
    {
        std::lock_guard lock(FState->mutex);
        if (FState->shutdown)
            return false;
        FState->pending.push_back(request);
    }
    // This wakes a WaitUntil on the user-interface thread, which runs the request at once instead
    // of waiting for the posted event.
    FState->cv.notify_all();
    std::weak_ptr<TState> weak = FState;
    QMetaObject::invokeMethod(
        FUi,
        [weak] {
            if (auto state = weak.lock())
                state->RunPending();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(FState->mutex);
    // No timeout: only the request's completion or Shutdown ends the wait.
    FState->cv.wait(lock, [&] { return request->done || request->cancelled; });
    return request->done;
}

void THandOver::ServicePending()
{
    FState->RunPending();
}

bool THandOver::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The counter is read before the condition is checked, so a Poke that lands between the
        // check and the wait still ends the wait.
        std::uint64_t pokes;
        {
            std::lock_guard lock(FState->mutex);
            pokes = FState->pokes;
        }
        FState->RunPending();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock lock(FState->mutex);
        // The slice is a safety net only; passes, flag changes and requests poke.
        FState->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kWaitSlice, deadline - now),
                            [&] { return !FState->pending.empty() || FState->pokes != pokes; });
    }
}

void THandOver::Poke()
{
    {
        std::lock_guard lock(FState->mutex);
        ++FState->pokes;
    }
    FState->cv.notify_all();
}

void THandOver::Shutdown()
{
    {
        std::lock_guard lock(FState->mutex);
        FState->shutdown = true;
        // Requests already taken by RunPending are no longer in `pending`; they finish and report
        // done.
        for (auto& request : FState->pending)
            request->cancelled = true;
        FState->pending.clear();
        // Events already posted then find both queues empty and return.
        FState->queued.clear();
    }
    FState->cv.notify_all();
}
