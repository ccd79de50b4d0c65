#pragma once
// Whether the computer is on the kit's Wi-Fi network, told from the network's name.
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class THandOver;

// The platform's connectivity service. Every query may fail (nullopt).
//
// The queries are asked on a thread of the window's own (TKitNetworkCheck), never
// on the user-interface thread, so they must be safe to call from a thread other
// than the one that made the object, also while a change notice is delivered on
// that one; they may block, within a bound of about a second. The change handler
// must not block: it may be called on any thread.
class IConnectivityPlatform {
public:
    virtual ~IConnectivityPlatform() = default;
    // Name of the connected Wi-Fi network; empty when there is none.
    virtual std::optional<QString> ConnectedNetworkName() = 0;
    virtual std::optional<bool> InternetConnected() = 0;
    // Called, possibly on another thread, whenever connectivity may have changed.
    virtual void SetChangeHandler(std::function<void(bool isConnected)> handler) = 0;
};

using TConnectivityChangeCallback = std::function<void(bool AIsConnected)>;

class TZelConnectivity {
public:
    explicit TZelConnectivity(std::unique_ptr<IConnectivityPlatform> platform);
    ~TZelConnectivity();
    TZelConnectivity(const TZelConnectivity&) = delete;
    TZelConnectivity& operator=(const TZelConnectivity&) = delete;

    static bool IsKitNetworkName(const QString& ssid);

    bool IsZelvoraConnection();
    bool IsConnectedToInternet();
    // The maker's servers count as reachable only off the kit network.
    bool HasInternet();

    QString SSID() const;
    void SetChangeCallback(TConnectivityChangeCallback callback);

private:
    void ConnectivityChange(bool isConnected);

    mutable std::mutex FMutex;
    QString FSSID;
    TConnectivityChangeCallback FConnectivityChangeCallback;
    std::unique_ptr<IConnectivityPlatform> FConnectivity;
};

// Whether the computer is on the kit network, asked on a worker thread so that no
// handler of the window waits for the platform. Every request gets an answer from
// a query begun after it; the answers reach the user-interface thread in order.
class TKitNetworkCheck {
public:
    // `answer` runs on the user-interface thread of `ui`.
    TKitNetworkCheck(TZelConnectivity& connectivity, THandOver& ui, std::function<void(bool onKit)> answer);
    // Joins the worker: at most the query in progress.
    ~TKitNetworkCheck();
    TKitNetworkCheck(const TKitNetworkCheck&) = delete;
    TKitNetworkCheck& operator=(const TKitNetworkCheck&) = delete;

    // User-interface thread; returns at once. Requests made while a query runs
    // share the one query that follows it.
    void Request();
    // User-interface thread: answers to the requests made so far are dropped (the
    // window has just taken the link down, and an answer from before must not
    // bring it back).
    void Discard();
    // User-interface thread: a request is still waiting for its answer.
    bool Pending() const { return FAnswered < FRequested; }

private:
    void Run();

    TZelConnectivity& FConnectivity;
    THandOver& FUi;
    std::function<void(bool)> FAnswer;
    std::uint64_t FRequested = 0; // user-interface thread
    std::uint64_t FAnswered = 0; // user-interface thread
    std::uint64_t FDiscarded = 0; // user-interface thread

    std::mutex FMutex;
    std::condition_variable FCv;
    std::uint64_t FWanted = 0; // under FMutex: the latest request the worker has to answer
    bool FStop = false; // under FMutex
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    std::thread FWorker;
};
