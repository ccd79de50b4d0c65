/*
 * Tells whether the computer is on a kit network, recognised by a network name that starts with a
 * fixed prefix, and runs that check off the user-interface thread. TZelConnectivity forwards the
 * platform's change notices to one replaceable callback and keeps the last network name under a
 * mutex. TKitNetworkCheck numbers requests on the user-interface thread, posts the latest number
 * to its worker, and queues each answer back through THandOver. There, stale, discarded or
 * outlived answers are dropped.
 */
#include "app/connectivity.h"

#include "base/handover.h"

namespace {
const QString kKitPrefix = QStringLiteral("ZVORA");
}

TZelConnectivity::TZelConnectivity(std::unique_ptr<IConnectivityPlatform> platform) : FConnectivity(std::move(platform))
{
    // The destructor clears this handler, so the platform cannot call into a destroyed object.
    if (FConnectivity)
        FConnectivity->SetChangeHandler([this](bool isConnected) { ConnectivityChange(isConnected); });
}

TZelConnectivity::~TZelConnectivity()
{
    if (FConnectivity)
        FConnectivity->SetChangeHandler({});
}

bool TZelConnectivity::IsKitNetworkName(const QString& ssid)
{
    return ssid.startsWith(kKitPrefix, Qt::CaseSensitive);
}

bool TZelConnectivity::IsZelvoraConnection()
{
    try {
        // The platform query runs outside the lock; only the stored name is guarded.
        const auto name = FConnectivity ? FConnectivity->ConnectedNetworkName() : std::nullopt;
        std::lock_guard lock(FMutex);
        // No network or a failed query stores an empty name.
        FSSID = name.value_or(QString());
        return name && IsKitNetworkName(*name);
    } catch (...) {
        return false;
    }
}

bool TZelConnectivity::IsConnectedToInternet()
{
    try {
        // A failed query (nullopt), a missing platform or any exception counts as no internet.
        return FConnectivity && FConnectivity->InternetConnected().value_or(false);
    } catch (...) {
        return false;
    }
}

bool TZelConnectivity::HasInternet()
{
    return !IsZelvoraConnection() && IsConnectedToInternet();
}

QString TZelConnectivity::SSID() const
{
    std::lock_guard lock(FMutex);
    return FSSID;
}

void TZelConnectivity::SetChangeCallback(TConnectivityChangeCallback callback)
{
    std::lock_guard lock(FMutex);
    FConnectivityChangeCallback = std::move(callback);
}

void TZelConnectivity::ConnectivityChange(bool isConnected)
{
    TConnectivityChangeCallback callback;
    {
        std::lock_guard lock(FMutex);
        // Copied under the lock and called outside it, so a callback that calls SetChangeCallback
        // does not deadlock on the mutex.
        callback = FConnectivityChangeCallback;
    }
    try {
        if (callback)
            callback(isConnected);
    } catch (...) {
        // A failing notification is dropped.
    }
}

// FWorker is declared last, so the thread starts only after every other member is built.
TKitNetworkCheck::TKitNetworkCheck(TZelConnectivity& connectivity, THandOver& ui,
                                   std::function<void(bool onKit)> answer)
    : FConnectivity(connectivity), FUi(ui), FAnswer(std::move(answer)), FWorker([this] { Run(); })
{}

TKitNetworkCheck::~TKitNetworkCheck()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FCv.notify_all();
    FWorker.join();
    // After the join, resetting FAlive makes any answer still queued in FUi find an expired weak
    // pointer and do nothing.
    FAlive.reset();
}

void TKitNetworkCheck::Request()
{
    // Numbers start at 1, so the initial FWanted of 0 matches none; three quick calls post 1, 2
    // and 3, and the worker may answer only 3.
    const std::uint64_t request = ++FRequested;
    {
        std::lock_guard lock(FMutex);
        FWanted = request;
    }
    FCv.notify_all();
}

void TKitNetworkCheck::Discard()
{
    // Marking all requests so far as answered makes Pending false and drops any queued answer
    // carrying one of those numbers.
    FDiscarded = FRequested;
    FAnswered = FRequested;
}

void TKitNetworkCheck::Run()
{
    std::uint64_t done = 0;
    for (;;) {
        std::uint64_t request;
        {
            std::unique_lock lock(FMutex);
            // Wakes on stop or when a request newer than the last one answered has been posted.
            FCv.wait(lock, [&] { return FStop || FWanted != done; });
            if (FStop)
                return;
            request = FWanted;
        }
        // Begun after every request up to `request`: its answer holds for all of them.
        const bool onKit = FConnectivity.IsZelvoraConnection();
        done = request;
        FUi.Queue([this, request, onKit, alive = std::weak_ptr<int>(FAlive)] {
            // On the user-interface thread: an answer to a discarded request, or one already
            // superseded by a later answer, is dropped.
            if (!alive.lock() || request <= FDiscarded || request <= FAnswered)
                return;
            FAnswered = request;
            if (FAnswer)
                FAnswer(onKit);
        });
    }
}
