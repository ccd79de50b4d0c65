// Kit network detection: the name rule, and TZelConnectivity over the real
// NetworkManager client, talking to python3-dbusmock on a private bus.
#include "app/connectivity.h"
#include "app/nmconnectivity.h"
#include "app/wificonnectivity.h"
#include "nmmock.h"
#include "wifimock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {
// Two network names shared by the tests: kKit starts with the kit prefix and kHome does not, so
// each row can expect a known answer from the name rule.
const QString kHome = QStringLiteral("Casa da Ana");
const QString kKit = QStringLiteral("ZVORA-1234");
// Generous: notifications normally arrive within milliseconds.
constexpr int kNotifyTimeoutMs = 5000;

// Builds a TZelConnectivity whose platform is the NetworkManager client on the given bus. Each
// test calls it only after the mock has its starting state.
std::unique_ptr<TZelConnectivity> Over(const QDBusConnection& bus)
{
    return std::make_unique<TZelConnectivity>(std::make_unique<TNetworkManagerConnectivity>(bus));
}

// One table serves two tests, so the pure name rule and the NetworkManager path are held to the
// same answers. The rows show the rule: a case-sensitive "ZVORA" at the very start, followed by
// anything, including nothing, letters or accented characters. A leading space, lower case or the
// shorter "ZVOR" all fail.
void NetworkNameRows()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<bool>("onKit");
    QTest::newRow("prefix and number") << QStringLiteral("ZVORA-1234") << true;
    QTest::newRow("prefix alone") << QStringLiteral("ZVORA") << true;
    QTest::newRow("prefix and letter") << QStringLiteral("ZVORAx") << true;
    QTest::newRow("prefix and accents") << QStringLiteral("ZVORA-Ação") << true;
    QTest::newRow("lower case") << QStringLiteral("zvora-1234") << false;
    QTest::newRow("space before prefix") << QStringLiteral(" ZVORA-1") << false;
    QTest::newRow("shorter than prefix") << QStringLiteral("ZVOR") << false;
    QTest::newRow("home network") << kHome << false;
    // A null QString must give false from the rule. Through NetworkManager it stands for a hidden
    // access point.
    QTest::newRow("empty") << QString() << false;
}

// The three ways NetworkManager can be missing. They are stored as int because the data column is
// declared int.
enum TAbsence { NM_STOPPED, NM_NOT_ANSWERING, NO_BUS };
} // namespace

// Runs a mock call that returns bool inside QVERIFY2, so a failed call reports the mock's own
// ErrorString instead of a bare expression.
#define QVERIFY_MOCK(mock, call) QVERIFY2((mock).call, qPrintable((mock).ErrorString()))

class TstConnectivity : public QObject {
    Q_OBJECT

private slots:
    void kitNetworkName_data() { NetworkNameRows(); }
    void kitNetworkName();
    void kitNetworkThroughNetworkManager_data() { NetworkNameRows(); }
    void kitNetworkThroughNetworkManager();
    void wifiAmongOtherConnections();
    void joiningAndLeavingKitIsNotified_data();
    void joiningAndLeavingKitIsNotified();
    void connectivityChangeIsNotified_data();
    void connectivityChangeIsNotified();
    void networkManagerAbsent_data();
    void networkManagerAbsent();
    void hasInternet_data();
    void hasInternet();
    void wifiServiceNetworkName_data();
    void wifiServiceNetworkName();
    void wifiServiceChangesAreNotified_data();
    void wifiServiceChangesAreNotified();
    void wifiServiceAbsent_data();
    void wifiServiceAbsent();
    void platformChoice_data();
    void platformChoice();
    void defaultRoute_data();
    void defaultRoute();
};

// Checks the static name rule on its own, with no bus or platform involved.
void TstConnectivity::kitNetworkName()
{
    QFETCH(QString, ssid);
    QFETCH(bool, onKit);
    QCOMPARE(TZelConnectivity::IsKitNetworkName(ssid), onKit);
}

void TstConnectivity::kitNetworkThroughNetworkManager()
{
    QFETCH(QString, ssid);
    QFETCH(bool, onKit);
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    // An empty name is a hidden access point.
    QVERIFY_MOCK(mock, JoinNetwork(ssid));
    // Built after the join, so the answers below come from querying the current state rather than
    // from any notification.
    auto connectivity = Over(mock.Connection());

    QCOMPARE(connectivity->IsZelvoraConnection(), onKit);
    // SSID() must return the name exactly as joined, including the empty one.
    QCOMPARE(connectivity->SSID(), ssid);
}

// Uses one TZelConnectivity through wired, Wi-Fi and back, so it must follow each change without
// being rebuilt.
void TstConnectivity::wifiAmongOtherConnections()
{
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    auto connectivity = Over(mock.Connection());
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());

    // Real machines list a wired (or loopback) connection before the Wi-Fi one.
    QVERIFY_MOCK(mock, ActivateWiredConnection());
    // A wired connection alone gives neither the kit state nor a name.
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());

    QVERIFY_MOCK(mock, JoinNetwork(kKit));
    QVERIFY(connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), kKit);

    // After leaving Wi-Fi, both the kit state and the name must clear again.
    QVERIFY_MOCK(mock, LeaveNetwork());
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());
}

// Two ways the mock moves between networks. The second keeps the same connection and only changes
// the access point, so a bare access point switch must be noticed too.
void TstConnectivity::joiningAndLeavingKitIsNotified_data()
{
    QTest::addColumn<bool>("sameConnection");
    QTest::newRow("another connection") << false;
    QTest::newRow("same connection, another access point") << true;
}

void TstConnectivity::joiningAndLeavingKitIsNotified()
{
    QFETCH(bool, sameConnection);
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    QVERIFY_MOCK(mock, JoinNetwork(kHome));
    auto connectivity = Over(mock.Connection());
    // As the main window does: when told, ask again.
    QList<bool> seen;
    // The callback ignores its argument and asks IsZelvoraConnection, recording what a query
    // returns at the moment of the notification.
    connectivity->SetChangeCallback([&](bool) { seen << connectivity->IsZelvoraConnection(); });
    // Picks the mock method for the row: SwitchAccessPoint keeps the connection, JoinNetwork makes
    // another.
    const auto move = [&](const QString& ssid) {
        return sameConnection ? mock.SwitchAccessPoint(ssid) : mock.JoinNetwork(ssid);
    };

    QVERIFY2(move(kKit), qPrintable(mock.ErrorString()));
    // Only the latest answer matters; earlier notifications from the same move may report false
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last(), kNotifyTimeoutMs);

    // Notifications of the first move still queued must not count for the second.
    QCoreApplication::processEvents();
    seen.clear();
    QVERIFY2(move(kHome), qPrintable(mock.ErrorString()));
    // The second move must end with a notification whose query says "not on the kit".
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !seen.last(), kNotifyTimeoutMs);
}

void TstConnectivity::connectivityChangeIsNotified_data()
{
    // NetworkManager connectivity values, passed as uint because that is what SetConnectivity
    // takes.
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::newRow("internet lost") << uint(NM_CONNECTIVITY_FULL) << uint(NM_CONNECTIVITY_NONE);
    QTest::newRow("internet back") << uint(NM_CONNECTIVITY_NONE) << uint(NM_CONNECTIVITY_FULL);
    // Portal and limited count as not connected, because the check below accepts only
    // NM_CONNECTIVITY_FULL.
    QTest::newRow("captive portal") << uint(NM_CONNECTIVITY_FULL) << uint(NM_CONNECTIVITY_PORTAL);
    QTest::newRow("limited") << uint(NM_CONNECTIVITY_FULL) << uint(NM_CONNECTIVITY_LIMITED);
}

void TstConnectivity::connectivityChangeIsNotified()
{
    QFETCH(uint, from);
    QFETCH(uint, to);
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    QVERIFY_MOCK(mock, JoinNetwork(kHome));
    QVERIFY_MOCK(mock, SetConnectivity(from));
    auto connectivity = Over(mock.Connection());
    QList<bool> told;
    // An owner that fails must not stop later notifications.
    connectivity->SetChangeCallback([&](bool AIsConnected) {
        told << AIsConnected;
        // The callback throws on every call, so the second change below tests that a throwing
        // owner does not stop delivery.
        throw std::runtime_error("owner failed");
    });

    QVERIFY_MOCK(mock, SetConnectivity(to));
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kNotifyTimeoutMs);
    // For example, the "limited" row goes from FULL to LIMITED and so expects false here, then
    // true after switching back.
    QCOMPARE(told.last(), to == NM_CONNECTIVITY_FULL);

    QCoreApplication::processEvents();
    told.clear();
    // Reverting to the starting value must produce a fresh notification even though the previous
    // callback threw.
    QVERIFY_MOCK(mock, SetConnectivity(from));
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kNotifyTimeoutMs);
    QCOMPARE(told.last(), from == NM_CONNECTIVITY_FULL);
}

void TstConnectivity::networkManagerAbsent_data()
{
    QTest::addColumn<int>("absence");
    QTest::newRow("left the bus") << int(NM_STOPPED);
    QTest::newRow("not answering") << int(NM_NOT_ANSWERING);
    QTest::newRow("no bus") << int(NO_BUS);
}

void TstConnectivity::networkManagerAbsent()
{
    QFETCH(int, absence);
    // On the kit network with full connectivity before it goes, so that an
    // answer kept from before would show.
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    QVERIFY_MOCK(mock, JoinNetwork(kKit));
    // The temporary directory has no socket named "none", so the NO_BUS connection points at a
    // path where no bus listens.
    QTemporaryDir dir;
    // Named so the failed connection can be removed from QDBusConnection's registry at the end.
    const QString noBusName = QStringLiteral("zelvora-no-bus");
    // In the NO_BUS case the mock still runs on its own bus, but the platform never reaches it.
    const QDBusConnection bus =
        absence == NO_BUS ? QDBusConnection::connectToBus(
                                QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")), noBusName)
                          : mock.Connection();
    auto connectivity = Over(bus);
    QList<bool> told;
    connectivity->SetChangeCallback([&](bool AIsConnected) { told << AIsConnected; });

    // NO_BUS has no case: there is no live NetworkManager to see first or take away. The two live
    // cases first confirm the kit state, so a later false can't come from never having seen it.
    switch (absence) {
    case NM_STOPPED:
        QVERIFY(connectivity->IsZelvoraConnection());
        QVERIFY_MOCK(mock, StopNetworkManager());
        // Leaving the bus is a change the owner hears of.
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kNotifyTimeoutMs);
        QCOMPARE(told.last(), false);
        break;
    case NM_NOT_ANSWERING:
        QVERIFY(connectivity->IsZelvoraConnection());
        // No notification is awaited here; the queries below must not hang on a service that is
        // present but not replying.
        QVERIFY_MOCK(mock, FreezeNetworkManager());
        break;
    }

    // One timer covers all four queries together, against a 10 s bound.
    QElapsedTimer elapsed;
    elapsed.start();
    // In every absence all four answers must be negative, although the mock had joined the kit
    // network with full connectivity.
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());
    QVERIFY(!connectivity->IsConnectedToInternet());
    QVERIFY(!connectivity->HasInternet());
    // Only a hang check: the bus's own default would wait 25 s per call.
    QVERIFY2(elapsed.elapsed() < 10000, "the queries waited for NetworkManager without bound");

    // The platform built over the named connection is destroyed before that connection is removed.
    connectivity.reset();
    if (absence == NO_BUS)
        QDBusConnection::disconnectFromBus(noBusName);
}

// HasInternet differs from IsConnectedToInternet: on the kit network it is false even with full
// connectivity. An empty ssid means only a wired connection is active.
void TstConnectivity::hasInternet_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<uint>("connectivity");
    QTest::addColumn<bool>("hasInternet");
    const uint full = NM_CONNECTIVITY_FULL;
    QTest::newRow("kit network, full connectivity") << kKit << full << false;
    QTest::newRow("kit network, none") << kKit << uint(NM_CONNECTIVITY_NONE) << false;
    QTest::newRow("home network, full connectivity") << kHome << full << true;
    QTest::newRow("home network, none") << kHome << uint(NM_CONNECTIVITY_NONE) << false;
    QTest::newRow("home network, captive portal") << kHome << uint(NM_CONNECTIVITY_PORTAL) << false;
    QTest::newRow("wired only, full connectivity") << QString() << full << true;
}

void TstConnectivity::hasInternet()
{
    QFETCH(QString, ssid);
    QFETCH(uint, connectivity);
    QFETCH(bool, hasInternet);
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    // An empty name selects a wired connection instead of joining Wi-Fi.
    if (ssid.isEmpty())
        QVERIFY_MOCK(mock, ActivateWiredConnection());
    else
        QVERIFY_MOCK(mock, JoinNetwork(ssid));
    QVERIFY_MOCK(mock, SetConnectivity(connectivity));
    auto zel = Over(mock.Connection());

    // IsConnectedToInternet follows only NetworkManager's value and is true just for FULL.
    // HasInternet also needs the link not to be the kit, e.g. kKit with FULL gives true here but
    // false below.
    QCOMPARE(zel->IsConnectedToInternet(), connectivity == NM_CONNECTIVITY_FULL);
    QCOMPARE(zel->HasInternet(), hasInternet);
}

namespace {
// Maps a mock kind to the matching platform class. Any kind other than IWD gets the wpa_supplicant
// one.
std::unique_ptr<IConnectivityPlatform> WifiPlatform(TWifiServiceMock::TKind kind, const QDBusConnection& bus)
{
    if (kind == TWifiServiceMock::IWD)
        return std::make_unique<TIwdConnectivity>(bus);
    return std::make_unique<TWpaSupplicantConnectivity>(bus);
}

// One row per Wi-Fi service kind, for tests that need no other column.
void WifiServiceRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("iwd") << int(TWifiServiceMock::IWD);
    QTest::newRow("wpa_supplicant") << int(TWifiServiceMock::WPA_SUPPLICANT);
}
} // namespace

// The loop adds four rows for each service kind, with the row names prefixed "iwd" or "wpa"
// through %s.
void TstConnectivity::wifiServiceNetworkName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("ssid"); // empty: not connected
    QTest::addColumn<bool>("onKit");
    for (const auto& [kind, name] :
         {std::pair{TWifiServiceMock::IWD, "iwd"}, {TWifiServiceMock::WPA_SUPPLICANT, "wpa"}}) {
        QTest::addRow("%s, kit network", name) << int(kind) << kKit << true;
        QTest::addRow("%s, home network", name) << int(kind) << kHome << false;
        // The case-sensitive prefix must hold when the name comes from a Wi-Fi service as well.
        QTest::addRow("%s, lower-case prefix", name) << int(kind) << QStringLiteral("zvora-1") << false;
        QTest::addRow("%s, not connected", name) << int(kind) << QString() << false;
    }
}

void TstConnectivity::wifiServiceNetworkName()
{
    QFETCH(int, kind);
    QFETCH(QString, ssid);
    QFETCH(bool, onKit);
    // A private bus with the chosen Wi-Fi service mock on it; both live until the end of the test.
    TMockBus bus;
    TWifiServiceMock service(bus, TWifiServiceMock::TKind(kind));
    QVERIFY2(service.Started(), qPrintable(service.ErrorString()));
    // The "not connected" row joins nothing, so the service reports no network.
    if (!ssid.isEmpty())
        QVERIFY_MOCK(service, Join(ssid));
    TZelConnectivity connectivity(WifiPlatform(TWifiServiceMock::TKind(kind), bus.Connection()));
    QCOMPARE(connectivity.IsZelvoraConnection(), onKit);
    QCOMPARE(connectivity.SSID(), ssid);
    // The link state may be asked from a worker thread too.
    bool fromWorker = !onKit;
    // The lambda captures by reference, and join() finishes before fromWorker is read.
    std::thread([&] { fromWorker = connectivity.IsZelvoraConnection(); }).join();
    QCOMPARE(fromWorker, onKit);
}

void TstConnectivity::wifiServiceChangesAreNotified_data()
{
    WifiServiceRows();
}

// The Wi-Fi counterpart of the NetworkManager notification test: join the kit, then leave,
// checking the queried answer at each notification.
void TstConnectivity::wifiServiceChangesAreNotified()
{
    QFETCH(int, kind);
    TMockBus bus;
    TWifiServiceMock service(bus, TWifiServiceMock::TKind(kind));
    QVERIFY2(service.Started(), qPrintable(service.ErrorString()));
    QVERIFY_MOCK(service, Join(kHome));
    TZelConnectivity connectivity(WifiPlatform(TWifiServiceMock::TKind(kind), bus.Connection()));
    QList<bool> seen;
    connectivity.SetChangeCallback([&](bool) { seen << connectivity.IsZelvoraConnection(); });

    QVERIFY_MOCK(service, Join(kKit));
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last(), kNotifyTimeoutMs);
    QCoreApplication::processEvents();
    seen.clear();
    QVERIFY_MOCK(service, Leave());
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !seen.last(), kNotifyTimeoutMs);
    // After leaving, the name must also be empty, not the last network seen.
    QCOMPARE(connectivity.SSID(), QString());
}

void TstConnectivity::wifiServiceAbsent_data()
{
    WifiServiceRows();
}

void TstConnectivity::wifiServiceAbsent()
{
    QFETCH(int, kind);
    TMockBus bus;
    TWifiServiceMock service(bus, TWifiServiceMock::TKind(kind));
    QVERIFY2(service.Started(), qPrintable(service.ErrorString()));
    QVERIFY_MOCK(service, Join(kKit));
    TZelConnectivity connectivity(WifiPlatform(TWifiServiceMock::TKind(kind), bus.Connection()));
    QList<bool> told;
    connectivity.SetChangeCallback([&](bool AIsConnected) { told << AIsConnected; });
    QVERIFY(connectivity.IsZelvoraConnection());

    // Removes the service from the bus while the platform is still connected to it.
    QVERIFY(bus.StopService(service.Service()));
    // Leaving the bus is a change the owner hears of; nothing kept from before answers.
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kNotifyTimeoutMs);
    // The answer must be false even though the service had joined the kit network.
    QVERIFY(!connectivity.IsZelvoraConnection());
    QCOMPARE(connectivity.SSID(), QString());
}

// In each pair the preferred service is started last, so the choice cannot simply follow start
// order.
void TstConnectivity::platformChoice_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("NetworkManager") << QStringList{"nm"} << QStringLiteral("nm");
    QTest::newRow("iwd") << QStringList{"iwd"} << QStringLiteral("iwd");
    QTest::newRow("wpa_supplicant") << QStringList{"wpa"} << QStringLiteral("wpa");
    QTest::newRow("NetworkManager over iwd") << QStringList{"iwd", "nm"} << QStringLiteral("nm");
    QTest::newRow("NetworkManager over wpa_supplicant") << QStringList{"wpa", "nm"} << QStringLiteral("nm");
    QTest::newRow("iwd over wpa_supplicant") << QStringList{"wpa", "iwd"} << QStringLiteral("iwd");
    QTest::newRow("none") << QStringList() << QStringLiteral("none");
}

// Chosen at start by who is on the system bus: NetworkManager first, then iwd,
// then wpa_supplicant; with none, one line says so and the status stays off the kit.
void TstConnectivity::platformChoice()
{
    QFETCH(QStringList, services);
    QFETCH(QString, chosen);
    TMockBus bus;
    QVERIFY2(bus.Started(), qPrintable(bus.ErrorString()));
    // Wi-Fi mocks are kept in a vector so each stays alive until the end of the test.
    std::vector<std::unique_ptr<TWifiServiceMock>> wifi;
    for (const QString& service : services) {
        // NetworkManager is started as a plain bus service, with no network joined.
        if (service == QLatin1String("nm")) {
            QVERIFY2(
                bus.StartService(QStringLiteral("networkmanager"), QStringLiteral("org.freedesktop.NetworkManager")),
                qPrintable(bus.ErrorString()));
        } else {
            wifi.push_back(std::make_unique<TWifiServiceMock>(
                bus, service == QLatin1String("iwd") ? TWifiServiceMock::IWD : TWifiServiceMock::WPA_SUPPLICANT));
            QVERIFY2(wifi.back()->Started(), qPrintable(bus.ErrorString()));
            // Each Wi-Fi mock joins the kit network, so the last check can tell a Wi-Fi platform
            // from the bare NetworkManager one.
            QVERIFY_MOCK(*wifi.back(), Join(kKit));
        }
    }
    QStringList warnings;
    // Every warning the chooser reports is collected, so their number and text can be checked.
    auto platform = ChooseConnectivityPlatform(bus.Connection(), [&](const QString& why) { warnings << why; });
    QVERIFY(platform);
    // dynamic_cast identifies the two Wi-Fi classes. Any other platform counts as NetworkManager
    // when no warning came and "none" otherwise, so those two cases differ only by the warning.
    const QString got = dynamic_cast<TIwdConnectivity*>(platform.get())             ? QStringLiteral("iwd")
                        : dynamic_cast<TWpaSupplicantConnectivity*>(platform.get()) ? QStringLiteral("wpa")
                        : warnings.isEmpty()                                        ? QStringLiteral("nm")
                                                                                    : QStringLiteral("none");
    QCOMPARE(got, chosen);
    // Exactly one warning when nothing was found, none otherwise.
    QCOMPARE(warnings.size(), chosen == QLatin1String("none") ? 1 : 0);
    if (chosen == QLatin1String("none"))
        QVERIFY2(warnings.first().contains(QStringLiteral("nenhum serviço de Wi-Fi")), qPrintable(warnings.first()));
    TZelConnectivity connectivity(std::move(platform));
    // Only the iwd and wpa rows have a joined kit network, so only they expect true. The
    // NetworkManager and none rows expect false.
    QCOMPARE(connectivity.IsZelvoraConnection(), chosen == QLatin1String("iwd") || chosen == QLatin1String("wpa"));
}

// Each row gives the text of an IPv4 route table and an IPv6 route table, written to files named
// route and ipv6_route. An empty text means the file is not written at all.
void TstConnectivity::defaultRoute_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("ipv6Route");
    QTest::addColumn<bool>("online");
    // Column-name line, as the IPv4 table starts with. It must not be read as a route.
    const QString header = QStringLiteral("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\n");
    // This row and "default route down" differ only in the Flags field.
    QTest::newRow("default over Wi-Fi") << header + QStringLiteral(
                                                        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\n")
                                        << QString() << true;
    // A route with a non-zero destination and mask, the only route in the table, so the row
    // expects offline.
    QTest::newRow("local network only") << header + QStringLiteral(
                                                        "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\n")
                                        << QString() << false;
    QTest::newRow("default route down") << header + QStringLiteral(
                                                        "wlan0\t00000000\t0101A8C0\t0002\t0\t0\t600\t00000000\t0\n")
                                        << QString() << false;
    // The IPv4 table holds only the header here, so only the IPv6 line can make this row online.
    QTest::newRow("IPv6 default") << header
                                  << QStringLiteral(
                                         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                         "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n")
                                  << true;
    // The only IPv6 route uses lo, and this row expects offline.
    QTest::newRow("IPv6 loopback only")
        << header
        << QStringLiteral("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n")
        << false;
    // Neither file exists; a missing table must read as offline, not as an error.
    QTest::newRow("no tables") << QString() << QString() << false;
}

// Without NetworkManager nobody tells the internet state: a default route stands for it.
void TstConnectivity::defaultRoute()
{
    QFETCH(QString, route);
    QFETCH(QString, ipv6Route);
    QFETCH(bool, online);
    QTemporaryDir dir;
    // Writes each non-empty text into its own file in the temporary directory.
    for (const auto& [name, text] :
         {std::pair{QStringLiteral("route"), route}, {QStringLiteral("ipv6_route"), ipv6Route}}) {
        if (text.isEmpty())
            continue;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The tables are plain ASCII, so Latin-1 keeps every byte as written.
        file.write(text.toLatin1());
    }
    // HasDefaultRoute is given the directory holding both tables, here the temporary one.
    QCOMPARE(HasDefaultRoute(dir.path()), online);
}

// Runs the tests under a QCoreApplication, whose event loop the QTRY waits and bus notifications
// need. The moc include is required because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstConnectivity)
#include "tst_connectivity.moc"
