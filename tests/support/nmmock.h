#pragma once
// NetworkManager for tests: python3-dbusmock's networkmanager template on a
// private dbus-daemon of its own, never on the machine's system bus.
#include "mockbus.h"

#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <optional>

class TNetworkManagerMock {
public:
    // Starts the bus and the mock and waits until NetworkManager owns its name
    // there; check Started() (and ErrorString() when it is false).
    TNetworkManagerMock();
    TNetworkManagerMock(const TNetworkManagerMock&) = delete;
    TNetworkManagerMock& operator=(const TNetworkManagerMock&) = delete;

    bool Started() const { return FStarted; }
    QString ErrorString() const { return FBus.ErrorString(); }
    // "unix:path=..." of the private bus.
    QString BusAddress() const { return FBus.BusAddress(); }
    // A connection to the private bus, for the code under test; closed when
    // the mock ends.
    QDBusConnection Connection() const { return FBus.Connection(); }

    // The computer joins the Wi-Fi network `ssid` on its one Wi-Fi device,
    // leaving the network it was on first, as NetworkManager does.
    bool JoinNetwork(const QString& ssid);
    // The computer leaves its Wi-Fi network; no Wi-Fi connection is active.
    bool LeaveNetwork();
    // The active Wi-Fi connection moves to a new access point named `ssid`
    // without a new connection being activated.
    bool SwitchAccessPoint(const QString& ssid);
    // Activates another network on the Wi-Fi device without deactivating the current
    // one first: the mock then lists both, and only the device tells which is current.
    bool ActivateWithoutLeaving(const QString& ssid);
    // An active wired connection, listed before any Wi-Fi one joined later.
    bool ActivateWiredConnection();
    // NetworkManager's connectivity figure (TNmConnectivity: 1 none, 4 full).
    bool SetConnectivity(uint connectivity);

    // NetworkManager leaves the bus; returns once its name has no owner.
    bool StopNetworkManager();
    // NetworkManager keeps its name but answers nothing (until Thaw).
    bool FreezeNetworkManager();
    bool ThawNetworkManager();

private:
    struct TNetwork {
        QString accessPoint;
        QString connection;
    };

    bool Fail(const QString& error) { return FBus.Fail(error); }
    std::optional<QVariantList> Call(const QString& path, const QString& iface, const QString& method,
                                     const QVariantList& args);
    std::optional<QVariantList> MockCall(const QString& method, const QVariantList& args);
    bool EnsureWifiDevice();
    std::optional<QString> AddAccessPoint(const QString& ssid);
    std::optional<TNetwork> Network(const QString& ssid);

    TMockBus FBus;
    bool FStarted = false;
    QString FWifiDevice;
    QString FActiveWifi;
    QMap<QString, TNetwork> FNetworks;
    int FObjects = 0;
};
