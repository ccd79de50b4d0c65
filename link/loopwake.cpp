#include "link/loopwake.h"

namespace {
thread_local const TLoopWake* tlsLoopOf = nullptr;
}

void TLoopWake::Notify()
{
    // The loop re-reads everything on its next pass anyway; its own writes must not
    // keep it awake, or an idle loop would spin.
    if (tlsLoopOf == this)
        return;
    {
        std::lock_guard lock(FMutex);
        ++FEpoch;
    }
    FCv.notify_all();
}

void TLoopWake::WaitChange(std::uint64_t seen, std::optional<TClock::time_point> deadline)
{
    std::unique_lock lock(FMutex);
    const auto changed = [&] { return FEpoch.load() != seen; };
    if (deadline)
        FCv.wait_until(lock, *deadline, changed);
    else
        FCv.wait(lock, changed);
}

void TLoopWake::SetLoopThread(bool isLoop)
{
    tlsLoopOf = isLoop ? this : nullptr;
}

bool TLoopWake::OnLoopThread() const
{
    return tlsLoopOf == this;
}
