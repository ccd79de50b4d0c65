#pragma once
// Whether the computer is on the kit's Wi-Fi network, told from the network's name.
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The platform's connectivity service. Every query may fail (nullopt).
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
