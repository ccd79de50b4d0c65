// Kit network detection: the name rule, and TZelConnectivity over the real
// NetworkManager client, talking to python3-dbusmock on a private bus.
#include "app/connectivity.h"
#include "app/nmconnectivity.h"
#include "nmmock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>

namespace {
const QString kHome = QStringLiteral("Casa da Ana");
const QString kKit = QStringLiteral("ZVORA-1234");
// Generous: notifications normally arrive within milliseconds.
constexpr int kNotifyTimeoutMs = 5000;

std::unique_ptr<TZelConnectivity> Over(const QDBusConnection& bus)
{
    return std::make_unique<TZelConnectivity>(std::make_unique<TNetworkManagerConnectivity>(bus));
}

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
    QTest::newRow("empty") << QString() << false;
}

enum TAbsence { NM_STOPPED, NM_NOT_ANSWERING, NO_BUS };
} // namespace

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
};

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
    auto connectivity = Over(mock.Connection());

    QCOMPARE(connectivity->IsZelvoraConnection(), onKit);
    QCOMPARE(connectivity->SSID(), ssid);
}

void TstConnectivity::wifiAmongOtherConnections()
{
    TNetworkManagerMock mock;
    QVERIFY_MOCK(mock, Started());
    auto connectivity = Over(mock.Connection());
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());

    // Real machines list a wired (or loopback) connection before the Wi-Fi one.
    QVERIFY_MOCK(mock, ActivateWiredConnection());
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());

    QVERIFY_MOCK(mock, JoinNetwork(kKit));
    QVERIFY(connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), kKit);

    QVERIFY_MOCK(mock, LeaveNetwork());
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());
}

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
    connectivity->SetChangeCallback([&](bool) { seen << connectivity->IsZelvoraConnection(); });
    const auto move = [&](const QString& ssid) {
        return sameConnection ? mock.SwitchAccessPoint(ssid) : mock.JoinNetwork(ssid);
    };

    QVERIFY2(move(kKit), qPrintable(mock.ErrorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last(), kNotifyTimeoutMs);

    // Notifications of the first move still queued must not count for the second.
    QCoreApplication::processEvents();
    seen.clear();
    QVERIFY2(move(kHome), qPrintable(mock.ErrorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !seen.last(), kNotifyTimeoutMs);
}

void TstConnectivity::connectivityChangeIsNotified_data()
{
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::newRow("internet lost") << uint(NM_CONNECTIVITY_FULL) << uint(NM_CONNECTIVITY_NONE);
    QTest::newRow("internet back") << uint(NM_CONNECTIVITY_NONE) << uint(NM_CONNECTIVITY_FULL);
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
        throw std::runtime_error("owner failed");
    });

    QVERIFY_MOCK(mock, SetConnectivity(to));
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kNotifyTimeoutMs);
    QCOMPARE(told.last(), to == NM_CONNECTIVITY_FULL);

    QCoreApplication::processEvents();
    told.clear();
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
    QTemporaryDir dir;
    const QString noBusName = QStringLiteral("zelvora-no-bus");
    const QDBusConnection bus =
        absence == NO_BUS ? QDBusConnection::connectToBus(
                                QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")), noBusName)
                          : mock.Connection();
    auto connectivity = Over(bus);
    QList<bool> told;
    connectivity->SetChangeCallback([&](bool AIsConnected) { told << AIsConnected; });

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
        QVERIFY_MOCK(mock, FreezeNetworkManager());
        break;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!connectivity->IsZelvoraConnection());
    QCOMPARE(connectivity->SSID(), QString());
    QVERIFY(!connectivity->IsConnectedToInternet());
    QVERIFY(!connectivity->HasInternet());
    // Only a hang check: the bus's own default would wait 25 s per call.
    QVERIFY2(elapsed.elapsed() < 10000, "the queries waited for NetworkManager without bound");

    connectivity.reset();
    if (absence == NO_BUS)
        QDBusConnection::disconnectFromBus(noBusName);
}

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
    if (ssid.isEmpty())
        QVERIFY_MOCK(mock, ActivateWiredConnection());
    else
        QVERIFY_MOCK(mock, JoinNetwork(ssid));
    QVERIFY_MOCK(mock, SetConnectivity(connectivity));
    auto zel = Over(mock.Connection());

    QCOMPARE(zel->IsConnectedToInternet(), connectivity == NM_CONNECTIVITY_FULL);
    QCOMPARE(zel->HasInternet(), hasInternet);
}

QTEST_GUILESS_MAIN(TstConnectivity)
#include "tst_connectivity.moc"
