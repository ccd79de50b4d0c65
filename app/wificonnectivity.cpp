/*
 * Provides connectivity where iwd or wpa_supplicant runs the Wi-Fi, and picks at start among
 * NetworkManager, iwd and wpa_supplicant. Both subclasses read the network name through a
 * time-bounded TBusQuery against their service. The shared base answers the internet question from
 * the kernel routing tables under /proc/net, not from the bus. Signals for property changes,
 * devices coming and going, and the service joining or leaving the bus are subscribed in the
 * constructors and unsubscribed in the destructors. All of them funnel into OnChanged, which
 * copies the handler under the mutex and calls it with a fresh routing answer.
 */
#include "app/wificonnectivity.h"

#include "app/dbusquery.h"
#include "app/nmconnectivity.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QFile>

namespace {
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kObjectManagerIface = QStringLiteral("org.freedesktop.DBus.ObjectManager");

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");

const QString kIwd = QStringLiteral("net.connman.iwd");
const QString kIwdStation = QStringLiteral("net.connman.iwd.Station");
const QString kIwdNetwork = QStringLiteral("net.connman.iwd.Network");

const QString kWpa = QStringLiteral("fi.w1.wpa_supplicant1");
const QString kWpaPath = QStringLiteral("/fi/w1/wpa_supplicant1");
const QString kWpaInterface = QStringLiteral("fi.w1.wpa_supplicant1.Interface");
const QString kWpaBss = QStringLiteral("fi.w1.wpa_supplicant1.BSS");

using TInterfaces = QMap<QString, QVariantMap>;
using TManagedObjects = QMap<QDBusObjectPath, TInterfaces>;

// The budget and the per-call timeout both come from the base class, so a whole name query ends
// within QueryBudget.
TBusQuery WifiQuery(const QDBusConnection& bus, const QString& service)
{
    return TBusQuery(bus, service, TDBusWifiConnectivity::QueryBudget, TDBusWifiConnectivity::CallTimeout);
}

// A file that is missing or cannot be read counts as holding no default route.
bool RouteFileHasDefault(const QString& path, bool ipv6)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    constexpr uint kRouteUp = 0x1;
    // The IPv4 file's header line fails the column checks below and is skipped like any other
    // non-matching line.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // simplified() collapses runs of spaces, so splitting on a single space yields the
        // columns.
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        if (ipv6) {
            // destination, prefix length, ..., flags (9th), interface (10th)
            if (fields.size() < 10 || fields[0] != QByteArray(32, '0') || fields[1] != "00" || fields[9] == "lo")
                continue;
            // Flags are hex. For example, flags "0003" & 0x1 gives 1, so the route is up and the
            // answer is true.
            if (fields[8].toUInt(&ok, 16) & kRouteUp)
                return true;
        } else {
            // interface, destination, gateway, flags, ..., mask (8th)
            if (fields.size() < 8 || fields[1] != "00000000" || fields[7] != "00000000" || fields[0] == "lo")
                continue;
            // An IPv4 line such as "wlan0 00000000 <gw> 0003 ... 00000000" has a zero destination
            // and mask and flags with the up bit, so it counts.
            if (fields[3].toUInt(&ok, 16) & kRouteUp)
                return true;
        }
    }
    return false;
}
} // namespace

// These let QtDBus demarshal the nested maps of an object-manager reply.
Q_DECLARE_METATYPE(TInterfaces)
Q_DECLARE_METATYPE(TManagedObjects)

bool HasDefaultRoute(const QString& procNet)
{
    // Either address family is enough; when IPv4 already has a default route, the IPv6 file is
    // never read.
    return RouteFileHasDefault(procNet + QStringLiteral("/route"), false) ||
           RouteFileHasDefault(procNet + QStringLiteral("/ipv6_route"), true);
}

TDBusWifiConnectivity::TDBusWifiConnectivity(const QDBusConnection& bus, const QString& service, QObject* parent)
    : QObject(parent), FBus(bus), FService(service)
{
    // On a disconnected bus no watcher is made; queries then fail on their own and no change is
    // ever announced.
    if (!FBus.isConnected())
        return;
    // The service leaving or joining the bus changes every answer.
    auto* owner = new QDBusServiceWatcher(FService, FBus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A restart of the service changes every answer, so it is reported like any other change.
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &TDBusWifiConnectivity::OnChanged);
}

std::optional<bool> TDBusWifiConnectivity::InternetConnected()
{
    // The bus plays no part here, and the result always holds a value.
    return HasDefaultRoute();
}

void TDBusWifiConnectivity::SetChangeHandler(std::function<void(bool isConnected)> handler)
{
    std::lock_guard lock(FMutex);
    FHandler = std::move(handler);
}

void TDBusWifiConnectivity::OnChanged()
{
    // The handler is copied and then called without the lock held, so it may itself call
    // SetChangeHandler without deadlocking.
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(FMutex);
        handler = FHandler;
    }
    if (!handler)
        return;
    // Nothing may escape into the event loop that delivered the signal.
    try {
        handler(InternetConnected().value_or(false));
    } catch (...) {
    }
}

TIwdConnectivity::TIwdConnectivity(const QDBusConnection& bus, QObject* parent)
    : TDBusWifiConnectivity(bus, kIwd, parent)
{
    // The static's initialisation runs the registration once per process, thread-safely. It must
    // happen before GetManagedObjects' reply is demarshalled.
    static const int registered = [] {
        qDBusRegisterMetaType<TInterfaces>();
        qDBusRegisterMetaType<TManagedObjects>();
        return 0;
    }();
    Q_UNUSED(registered);
    if (!FBus.isConnected())
        return;
    // The empty path matches every object. The argument filter keeps only PropertiesChanged whose
    // first argument is the Station interface.
    FBus.connect(kIwd, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kIwdStation}, QString(), this,
                 SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    // A Wi-Fi device plugged in or taken out.
    FBus.connect(kIwd, QStringLiteral("/"), kObjectManagerIface, QStringLiteral("InterfacesAdded"), this,
                 SLOT(OnChanged()));
    FBus.connect(kIwd, QStringLiteral("/"), kObjectManagerIface, QStringLiteral("InterfacesRemoved"), this,
                 SLOT(OnChanged()));
}

// Each disconnect repeats its connect's arguments exactly, because only an identical match is
// removed.
TIwdConnectivity::~TIwdConnectivity()
{
    FBus.disconnect(kIwd, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kIwdStation}, QString(),
                    this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    FBus.disconnect(kIwd, QStringLiteral("/"), kObjectManagerIface, QStringLiteral("InterfacesAdded"), this,
                    SLOT(OnChanged()));
    FBus.disconnect(kIwd, QStringLiteral("/"), kObjectManagerIface, QStringLiteral("InterfacesRemoved"), this,
                    SLOT(OnChanged()));
}

std::optional<QString> TIwdConnectivity::ConnectedNetworkName()
{
    TBusQuery query = WifiQuery(FBus, kIwd);
    // With the service absent the answer is unknown (nullopt), not an empty name.
    if (!query.ServicePresent())
        return std::nullopt;
    // Every station and network in one answer.
    const auto reply = query.Call(QStringLiteral("/"), kObjectManagerIface, QStringLiteral("GetManagedObjects"));
    // Only a reply that carries a QDBusArgument can be demarshalled into the object map.
    if (!reply || reply->isEmpty() || reply->first().metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    TManagedObjects objects;
    reply->first().value<QDBusArgument>() >> objects;
    // The first connected station, in path order, whose network has a non-empty name gives the
    // answer.
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        const QVariantMap station = object->value(kIwdStation);
        if (station.value(QStringLiteral("State")).toString() != QLatin1String("connected"))
            continue;
        const auto network = ToPath(station.value(QStringLiteral("ConnectedNetwork")));
        if (!network || IsNoObject(*network))
            continue;
        // The network's name is read from the same reply, so no second call is made.
        const QString name = objects.value(*network).value(kIwdNetwork).value(QStringLiteral("Name")).toString();
        if (!name.isEmpty())
            return name;
    }
    // An empty string means iwd answered but no station is connected to a named network; this is
    // not a failure.
    return QString();
}

void TIwdConnectivity::OnPropertiesChanged(const QString&, const QVariantMap&, const QStringList&)
{
    OnChanged();
}

TWpaSupplicantConnectivity::TWpaSupplicantConnectivity(const QDBusConnection& bus, QObject* parent)
    : TDBusWifiConnectivity(bus, kWpa, parent)
{
    if (!FBus.isConnected())
        return;
    FBus.connect(kWpa, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kWpaInterface}, QString(),
                 this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    // Older versions tell changes only through their own signal.
    FBus.connect(kWpa, QString(), kWpaInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(OnInterfaceSignal(QVariantMap)));
    FBus.connect(kWpa, kWpaPath, kWpa, QStringLiteral("InterfaceAdded"), this, SLOT(OnChanged()));
    FBus.connect(kWpa, kWpaPath, kWpa, QStringLiteral("InterfaceRemoved"), this, SLOT(OnChanged()));
}

TWpaSupplicantConnectivity::~TWpaSupplicantConnectivity()
{
    FBus.disconnect(kWpa, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), {kWpaInterface}, QString(),
                    this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    FBus.disconnect(kWpa, QString(), kWpaInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(OnInterfaceSignal(QVariantMap)));
    FBus.disconnect(kWpa, kWpaPath, kWpa, QStringLiteral("InterfaceAdded"), this, SLOT(OnChanged()));
    FBus.disconnect(kWpa, kWpaPath, kWpa, QStringLiteral("InterfaceRemoved"), this, SLOT(OnChanged()));
}

std::optional<QString> TWpaSupplicantConnectivity::ConnectedNetworkName()
{
    TBusQuery query = WifiQuery(FBus, kWpa);
    if (!query.ServicePresent())
        return std::nullopt;
    // The root object's Interfaces property lists the path of each interface wpa_supplicant
    // manages.
    const auto interfaces = query.Property(kWpaPath, kWpa, QStringLiteral("Interfaces"));
    if (!interfaces)
        return std::nullopt;
    // Each interface costs up to three property calls, so the shared budget may run out part-way
    // through the list.
    for (const QDBusObjectPath& interface : ToPaths(*interfaces)) {
        const auto state = query.Property(interface.path(), kWpaInterface, QStringLiteral("State"));
        // "completed" is the state of an interface whose association has finished.
        if (!state || state->toString() != QLatin1String("completed"))
            continue;
        const auto current = query.Property(interface.path(), kWpaInterface, QStringLiteral("CurrentBSS"));
        const auto bss = current ? ToPath(*current) : std::nullopt;
        if (!bss || IsNoObject(*bss))
            continue;
        const auto ssid = query.Property(bss->path(), kWpaBss, QStringLiteral("SSID"));
        // The SSID arrives as bytes and is read as UTF-8; an empty one moves the search on to the
        // next interface.
        const QString name = ssid ? QString::fromUtf8(ssid->toByteArray()) : QString();
        if (!name.isEmpty())
            return name;
    }
    // Running out of time is a failure: the name may be in what was not read.
    if (query.Expired())
        return std::nullopt;
    return QString();
}

void TWpaSupplicantConnectivity::OnPropertiesChanged(const QString&, const QVariantMap& changed,
                                                     const QStringList& invalidated)
{
    // When only invalidated names arrive, the first of them becomes a key with no value. For
    // example, invalidated ["State"] becomes {"State": invalid}, which still reaches OnChanged.
    OnInterfaceSignal(changed.isEmpty() && !invalidated.isEmpty() ? QVariantMap{{invalidated.first(), {}}} : changed);
}

void TWpaSupplicantConnectivity::OnInterfaceSignal(const QVariantMap& changed)
{
    // Scans and signal levels change all the time; only these move the computer.
    if (changed.contains(QStringLiteral("State")) || changed.contains(QStringLiteral("CurrentBSS")))
        OnChanged();
}

// The order matters: NetworkManager wins even when iwd or wpa_supplicant is also on the bus.
std::unique_ptr<IConnectivityPlatform> ChooseConnectivityPlatform(const QDBusConnection& bus,
                                                                  const std::function<void(const QString&)>& warn)
{
    // Listing the bus's names is itself bounded by QueryBudget.
    const QStringList services = BusServices(bus, TDBusWifiConnectivity::QueryBudget);
    if (services.contains(kNetworkManager))
        return std::make_unique<TNetworkManagerConnectivity>(bus);
    if (services.contains(kIwd))
        return std::make_unique<TIwdConnectivity>(bus);
    if (services.contains(kWpa))
        return std::make_unique<TWpaSupplicantConnectivity>(bus);
    if (warn)
        warn(QStringLiteral("nenhum serviço de Wi-Fi encontrado no barramento do sistema (NetworkManager, iwd ou "
                            "wpa_supplicant): o Zelvora não tem como saber a rede Wi-Fi e mostra Desconectado."));
    // NetworkManager's platform is the fallback, used whether or not warn was given.
    return std::make_unique<TNetworkManagerConnectivity>(bus);
}
