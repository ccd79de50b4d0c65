#include "app/nmconnectivity.h"

#include "app/dbusquery.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <algorithm>

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kWirelessType = QStringLiteral("802-11-wireless");

// Manager properties whose change may move us onto or off the kit network, or
// change internet connectivity.
const QStringList kManagerKeys = {QStringLiteral("ActiveConnections"), QStringLiteral("Connectivity"),
                                  QStringLiteral("State"), QStringLiteral("PrimaryConnection")};
// An active connection that moves to another access point may change its name.
const QStringList kActiveKeys = {QStringLiteral("SpecificObject"), QStringLiteral("State")};

bool Touches(const QVariantMap& changed, const QStringList& invalidated, const QStringList& keys)
{
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QString& key) { return changed.contains(key) || invalidated.contains(key); });
}

bool IsFull(const QVariant& connectivity)
{
    bool ok = false;
    const uint value = connectivity.toUInt(&ok);
    return ok && value == NM_CONNECTIVITY_FULL;
}

TBusQuery NmQuery(const QDBusConnection& bus)
{
    return TBusQuery(bus, kService, TNetworkManagerConnectivity::QueryBudget, TNetworkManagerConnectivity::CallTimeout);
}

// A device holds one connection at a time; an entry its device has moved on from
// (a switch to another network still being torn down) is not where the computer is.
bool IsCurrentOnItsDevice(TBusQuery& query, const QDBusObjectPath& connection)
{
    const auto devices = query.Property(connection.path(), kActiveIface, QStringLiteral("Devices"));
    if (!devices)
        return true;
    for (const QDBusObjectPath& device : ToPaths(*devices)) {
        const auto current = query.Property(device.path(), kDeviceIface, QStringLiteral("ActiveConnection"));
        const auto path = current ? ToPath(*current) : std::nullopt;
        if (path && !IsNoObject(*path) && path->path() != connection.path())
            return false;
    }
    return true;
}

} // namespace

TNetworkManagerConnectivity::TNetworkManagerConnectivity(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus)
{
    // Nothing to subscribe to without a bus; the queries then fail at once.
    if (!FBus.isConnected())
        return;
    FBus.connect(kService, kManagerPath, kPropertiesIface, QStringLiteral("PropertiesChanged"), {kManagerIface},
                 QString(), this, SLOT(OnManagerPropertiesChanged(QString, QVariantMap, QStringList)));
    FBus.connect(kService, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kActiveIface}, QString(),
                 this, SLOT(OnActiveConnectionPropertiesChanged(QString, QVariantMap, QStringList)));
    // Any path: not every NetworkManager sends it from its manager object.
    FBus.connect(kService, QString(), kManagerIface, QStringLiteral("StateChanged"), this, SLOT(OnStateChanged(uint)));
    // NetworkManager leaving or joining the bus changes every answer.
    auto* ownerWatcher = new QDBusServiceWatcher(kService, FBus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                Notify(newOwner.isEmpty() ? std::optional<bool>(false) : std::nullopt);
            });
}

TNetworkManagerConnectivity::~TNetworkManagerConnectivity()
{
    FBus.disconnect(kService, kManagerPath, kPropertiesIface, QStringLiteral("PropertiesChanged"), {kManagerIface},
                    QString(), this, SLOT(OnManagerPropertiesChanged(QString, QVariantMap, QStringList)));
    FBus.disconnect(kService, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kActiveIface},
                    QString(), this, SLOT(OnActiveConnectionPropertiesChanged(QString, QVariantMap, QStringList)));
    FBus.disconnect(kService, QString(), kManagerIface, QStringLiteral("StateChanged"), this,
                    SLOT(OnStateChanged(uint)));
}

std::optional<QString> TNetworkManagerConnectivity::ConnectedNetworkName()
{
    TBusQuery query = NmQuery(FBus);
    if (!query.ServicePresent())
        return std::nullopt;
    const auto active = query.Property(kManagerPath, kManagerIface, QStringLiteral("ActiveConnections"));
    if (!active)
        return std::nullopt;

    for (const QDBusObjectPath& connection : ToPaths(*active)) {
        // A connection that went away between the calls is skipped; running out
        // of time is a failure, since the name may be in what was not read.
        const auto type = query.Property(connection.path(), kActiveIface, QStringLiteral("Type"));
        if (!type || type->toString() != kWirelessType)
            continue;
        if (!IsCurrentOnItsDevice(query, connection))
            continue;
        const auto specific = query.Property(connection.path(), kActiveIface, QStringLiteral("SpecificObject"));
        const auto accessPoint = specific ? ToPath(*specific) : std::nullopt;
        if (!accessPoint || IsNoObject(*accessPoint))
            continue;
        const auto ssid = query.Property(accessPoint->path(), kAccessPointIface, QStringLiteral("Ssid"));
        if (!ssid)
            continue;
        const QString name = QString::fromUtf8(ssid->toByteArray());
        if (!name.isEmpty())
            return name;
    }
    if (query.Expired())
        return std::nullopt;
    return QString();
}

std::optional<bool> TNetworkManagerConnectivity::InternetConnected()
{
    TBusQuery query = NmQuery(FBus);
    if (!query.ServicePresent())
        return std::nullopt;
    const auto connectivity = query.Property(kManagerPath, kManagerIface, QStringLiteral("Connectivity"));
    if (!connectivity)
        return std::nullopt;
    return IsFull(*connectivity);
}

void TNetworkManagerConnectivity::SetChangeHandler(std::function<void(bool isConnected)> handler)
{
    std::lock_guard lock(FMutex);
    FHandler = std::move(handler);
}

void TNetworkManagerConnectivity::OnManagerPropertiesChanged(const QString&, const QVariantMap& changed,
                                                             const QStringList& invalidated)
{
    if (!Touches(changed, invalidated, kManagerKeys))
        return;
    const auto connectivity = changed.find(QStringLiteral("Connectivity"));
    Notify(connectivity != changed.end() ? std::optional<bool>(IsFull(*connectivity)) : std::nullopt);
}

void TNetworkManagerConnectivity::OnActiveConnectionPropertiesChanged(const QString&, const QVariantMap& changed,
                                                                      const QStringList& invalidated)
{
    if (Touches(changed, invalidated, kActiveKeys))
        Notify(std::nullopt);
}

void TNetworkManagerConnectivity::OnStateChanged(uint)
{
    Notify(std::nullopt);
}

void TNetworkManagerConnectivity::Notify(std::optional<bool> internet)
{
    if (internet || !FBus.isConnected()) {
        Deliver(internet.value_or(false));
        return;
    }
    // The signal did not tell: asked without waiting here (this is the thread of the
    // signals, the user-interface thread in the application), told when it answers.
    auto message = QDBusMessage::createMethodCall(kService, kManagerPath, kPropertiesIface, QStringLiteral("Get"));
    message << kManagerIface << QStringLiteral("Connectivity");
    message.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(FBus.asyncCall(message, int(CallTimeout.count())), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *answered;
        Deliver(!reply.isError() && IsFull(reply.value().variant()));
    });
}

void TNetworkManagerConnectivity::Deliver(bool internet)
{
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(FMutex);
        handler = FHandler;
    }
    if (!handler)
        return;
    // Nothing may escape into the event loop that delivered the signal.
    try {
        handler(internet);
    } catch (...) {
    }
}
