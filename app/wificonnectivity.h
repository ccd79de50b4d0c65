#pragma once
// The connectivity service where NetworkManager does not run the Wi-Fi: iwd, or
// wpa_supplicant, asked over D-Bus; and the choice among the three at start.
#include "app/connectivity.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <mutex>

// What iwd and wpa_supplicant share: neither knows about the internet, so the
// computer counts as online while it has a default route. Queries may run on any
// thread; change notifications come through the event loop of the thread that
// created the object.
class TDBusWifiConnectivity : public QObject, public IConnectivityPlatform {
    Q_OBJECT
public:
    TDBusWifiConnectivity(const QDBusConnection& bus, const QString& service, QObject* parent);

    std::optional<bool> InternetConnected() override;
    void SetChangeHandler(std::function<void(bool isConnected)> handler) override;

    static constexpr std::chrono::milliseconds CallTimeout{500};
    static constexpr std::chrono::milliseconds QueryBudget{1000};

protected slots:
    void OnChanged();

protected:
    QDBusConnection FBus;
    const QString FService;

private:
    std::mutex FMutex;
    std::function<void(bool)> FHandler;
};

// iwd: the name of the network its station is connected to.
class TIwdConnectivity : public TDBusWifiConnectivity {
    Q_OBJECT
public:
    explicit TIwdConnectivity(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TIwdConnectivity() override;
    std::optional<QString> ConnectedNetworkName() override;

private slots:
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
};

// wpa_supplicant: the SSID of the access point an interface has completed its association with.
class TWpaSupplicantConnectivity : public TDBusWifiConnectivity {
    Q_OBJECT
public:
    explicit TWpaSupplicantConnectivity(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TWpaSupplicantConnectivity() override;
    std::optional<QString> ConnectedNetworkName() override;

private slots:
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void OnInterfaceSignal(const QVariantMap& changed);
};

// Whether the routing tables under `procNet` hold a default route out of an interface other than loopback.
bool HasDefaultRoute(const QString& procNet = QStringLiteral("/proc/net"));

// The platform of whichever service runs the Wi-Fi, asked at start: NetworkManager,
// else iwd, else wpa_supplicant. With none of them on the bus, `warn` gets one
// line for standard error and NetworkManager's platform is used (everything then
// reads as off the kit network until it appears).
std::unique_ptr<IConnectivityPlatform> ChooseConnectivityPlatform(const QDBusConnection& bus,
                                                                  const std::function<void(const QString&)>& warn);
