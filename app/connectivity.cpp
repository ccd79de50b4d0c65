#include "app/connectivity.h"

namespace {
const QString kKitPrefix = QStringLiteral("ZVORA");
}

TZelConnectivity::TZelConnectivity(std::unique_ptr<IConnectivityPlatform> platform) : FConnectivity(std::move(platform))
{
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
        const auto name = FConnectivity ? FConnectivity->ConnectedNetworkName() : std::nullopt;
        std::lock_guard lock(FMutex);
        FSSID = name.value_or(QString());
        return name && IsKitNetworkName(*name);
    } catch (...) {
        return false;
    }
}

bool TZelConnectivity::IsConnectedToInternet()
{
    try {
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
        callback = FConnectivityChangeCallback;
    }
    try {
        if (callback)
            callback(isConnected);
    } catch (...) {
        // A failing notification is dropped.
    }
}
