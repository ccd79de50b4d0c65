/*
 * Drives python3-dbusmock's networkmanager template on a TMockBus of its own. Objects are created
 * through the template's Mock interface at /org/freedesktop, while activation and deactivation go
 * through NetworkManager's own interface, as the code under test sees them. The object keeps the
 * Wi-Fi device path, the access point and connection made for each SSID, and the path of the Wi-Fi
 * connection it last activated; one counter numbers access points and connections. A failed call
 * gives false or nullopt, its reason left in the bus's ErrorString.
 */
#include "nmmock.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kMockPath = QStringLiteral("/org/freedesktop");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");

using TConnectionSettings = QMap<QString, QVariantMap>;

QDBusObjectPath Path(const QString& path)
{
    return QDBusObjectPath(path);
}
} // namespace

// Lets the settings map travel in a QVariant, so Qt D-Bus can marshal it once registered below.
Q_DECLARE_METATYPE(TConnectionSettings)

TNetworkManagerMock::TNetworkManagerMock()
{
    // StartService is not tried when the bus itself failed, so the bus's own error stays in place.
    FStarted = FBus.Started() && FBus.StartService(QStringLiteral("networkmanager"), kService);
}

std::optional<QVariantList> TNetworkManagerMock::Call(const QString& path, const QString& iface, const QString& method,
                                                      const QVariantList& args)
{
    return FBus.Call(kService, path, iface, method, args);
}

std::optional<QVariantList> TNetworkManagerMock::MockCall(const QString& method, const QVariantList& args)
{
    return Call(kMockPath, kMockIface, method, args);
}

bool TNetworkManagerMock::EnsureWifiDevice()
{
    // The device is made once, on first use, and its path reused for every later network.
    if (!FWifiDevice.isEmpty())
        return true;
    // 100: NM_DEVICE_STATE_ACTIVATED.
    const auto reply =
        MockCall(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100});
    if (!reply)
        return false;
    FWifiDevice = reply->value(0).toString();
    return true;
}

std::optional<QString> TNetworkManagerMock::AddAccessPoint(const QString& ssid)
{
    // Each access point takes a fresh number, used in its name and its hardware address. n = 1
    // gives ap1 and 02:00:00:00:00:01; n = 300 gives 300/256 = 1 and 300%256 = 44, so
    // 02:00:00:00:01:2c.
    const int n = ++FObjects;
    const QString bssid =
        QStringLiteral("02:00:00:00:%1:%2").arg(n / 256, 2, 16, QLatin1Char('0')).arg(n % 256, 2, 16, QLatin1Char('0'));
    // Infrastructure mode, 2.4 GHz, open network.
    const auto reply =
        MockCall(QStringLiteral("AddAccessPoint"), {FWifiDevice, QStringLiteral("ap%1").arg(n), ssid, bssid, 2u, 2412u,
                                                    54000u, QVariant::fromValue(quint8(80)), 0u});
    if (!reply)
        return std::nullopt;
    return reply->value(0).toString();
}

std::optional<TNetworkManagerMock::TNetwork> TNetworkManagerMock::Network(const QString& ssid)
{
    // One access point and one connection per SSID: joining the same SSID again reuses both.
    if (const auto found = FNetworks.find(ssid); found != FNetworks.end())
        return *found;
    const auto accessPoint = AddAccessPoint(ssid);
    if (!accessPoint)
        return std::nullopt;
    // The connection takes the number just given to the access point, so the first network is ap1
    // with wifi1. If this call fails, the access point stays in the mock and nothing is cached.
    const auto connection =
        MockCall(QStringLiteral("AddWiFiConnection"),
                 {FWifiDevice, QStringLiteral("wifi%1").arg(FObjects), ssid, QStringLiteral("none")});
    if (!connection)
        return std::nullopt;
    return *FNetworks.insert(ssid, TNetwork{*accessPoint, connection->value(0).toString()});
}

bool TNetworkManagerMock::JoinNetwork(const QString& ssid)
{
    // Leaving goes first; if it fails, nothing is activated.
    return LeaveNetwork() && ActivateWithoutLeaving(ssid);
}

bool TNetworkManagerMock::ActivateWithoutLeaving(const QString& ssid)
{
    if (!EnsureWifiDevice())
        return false;
    const auto network = Network(ssid);
    if (!network)
        return false;
    const auto active = Call(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                             {QVariant::fromValue(Path(network->connection)), QVariant::fromValue(Path(FWifiDevice)),
                              QVariant::fromValue(Path(network->accessPoint))});
    if (!active)
        return false;
    // Only the newest activation is remembered, so after ActivateWithoutLeaving, LeaveNetwork
    // deactivates that one alone.
    FActiveWifi = active->value(0).value<QDBusObjectPath>().path();
    return true;
}

bool TNetworkManagerMock::LeaveNetwork()
{
    // With nothing active this succeeds without a call; the path is cleared only once the
    // deactivation succeeded.
    if (FActiveWifi.isEmpty())
        return true;
    if (!Call(kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"),
              {QVariant::fromValue(Path(FActiveWifi))}))
        return false;
    FActiveWifi.clear();
    return true;
}

bool TNetworkManagerMock::SwitchAccessPoint(const QString& ssid)
{
    if (FActiveWifi.isEmpty())
        return Fail(QStringLiteral("no Wi-Fi connection is active"));
    // A fresh access point each time, not cached in FNetworks, becomes SpecificObject of the
    // active connection; the QDBusVariant wrapper sends the value as a variant holding an object
    // path.
    const auto accessPoint = AddAccessPoint(ssid);
    return accessPoint && MockCall(QStringLiteral("SetProperty"),
                                   {FActiveWifi, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                                    QStringLiteral("SpecificObject"),
                                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(Path(*accessPoint))))});
}

bool TNetworkManagerMock::ActivateWiredConnection()
{
    // The map type is registered with Qt D-Bus once per process, before the first settings are
    // marshalled.
    static const QMetaType registered = qDBusRegisterMetaType<TConnectionSettings>();
    Q_UNUSED(registered);
    const auto device =
        MockCall(QStringLiteral("AddEthernetDevice"), {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
    if (!device)
        return false;
    TConnectionSettings settings;
    settings[QStringLiteral("connection")] = {{QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                                              {QStringLiteral("id"), QStringLiteral("Cabo")}};
    // Added through the Settings interface rather than the Mock one, as a client of NetworkManager
    // would add it.
    const auto connection = Call(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                 QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                 QStringLiteral("AddConnection"), {QVariant::fromValue(settings)});
    // The access point slot gets the bare path "/", since a wired device has none. FActiveWifi is
    // untouched, so LeaveNetwork leaves the wired connection up.
    return connection && Call(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                              {QVariant::fromValue(connection->value(0).value<QDBusObjectPath>()),
                               QVariant::fromValue(Path(device->value(0).toString())),
                               QVariant::fromValue(Path(QStringLiteral("/")))});
}

bool TNetworkManagerMock::SetConnectivity(uint connectivity)
{
    // True when the call succeeded, whatever it returned.
    return bool(MockCall(QStringLiteral("SetConnectivity"), {connectivity}));
}

bool TNetworkManagerMock::StopNetworkManager()
{
    return FBus.StopService(kService);
}

bool TNetworkManagerMock::FreezeNetworkManager()
{
    return FBus.Freeze(kService);
}

bool TNetworkManagerMock::ThawNetworkManager()
{
    return FBus.Thaw(kService);
}
