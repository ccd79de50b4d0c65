// The main window's link state, told by NetworkManager (a mock on a private bus).
#include "app/nmconnectivity.h"
#include "nmmock.h"
#include "windowrig.h"

#include <QElapsedTimer>

namespace {
constexpr int kNoticeMs = 3000;

TWindowRigOptions OnBus(const QDBusConnection& bus)
{
    TWindowRigOptions options;
    options.platform = [bus] { return std::make_unique<TNetworkManagerConnectivity>(bus); };
    return options;
}
} // namespace

class TstKitNetwork : public QObject {
    Q_OBJECT

private slots:
    void statusAtFirstShow_data();
    void statusAtFirstShow();
    void statusFollowsTheAccessPoint();
    void statusFollowsAnotherActivation();
    void networkManagerAbsent();
};

void TstKitNetwork::statusAtFirstShow_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("status");
    QTest::newRow("kit") << QStringLiteral("ZVORA-TEST") << QStringLiteral("Conectado");
    QTest::newRow("home") << QStringLiteral("CasaWiFi") << QStringLiteral("Desconectado");
    QTest::newRow("lower-case prefix") << QStringLiteral("zvora-1234") << QStringLiteral("Desconectado");
}

void TstKitNetwork::statusAtFirstShow()
{
    QFETCH(QString, ssid);
    QFETCH(QString, status);
    TNetworkManagerMock mock;
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(ssid));
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    QCOMPARE(rig.Text("LabelStatus"), status);
    QVERIFY(rig.messages.FTexts.isEmpty());
}

void TstKitNetwork::statusFollowsTheAccessPoint()
{
    TNetworkManagerMock mock;
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(QStringLiteral("CasaWiFi")));
    QVERIFY(mock.SetConnectivity(NM_CONNECTIVITY_FULL));
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));

    // No click anywhere: the window follows NetworkManager by itself.
    QVERIFY(mock.SwitchAccessPoint(QStringLiteral("ZVORA-TEST")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Text("LabelStatus"), QStringLiteral("Conectado"), kNoticeMs);
    QVERIFY(rig.window->Link().KitReachable());
    QVERIFY(mock.SwitchAccessPoint(QStringLiteral("CasaWiFi")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Text("LabelStatus"), QStringLiteral("Desconectado"), kNoticeMs);
    QVERIFY(!rig.window->Link().KitReachable());
}

void TstKitNetwork::statusFollowsAnotherActivation()
{
    TNetworkManagerMock mock;
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(QStringLiteral("ZVORA-TEST")));
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    QVERIFY(mock.ActivateWithoutLeaving(QStringLiteral("CasaWiFi")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Text("LabelStatus"), QStringLiteral("Desconectado"), kNoticeMs);
    QVERIFY(mock.ActivateWithoutLeaving(QStringLiteral("ZVORA-TEST")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Text("LabelStatus"), QStringLiteral("Conectado"), kNoticeMs);
}

void TstKitNetwork::networkManagerAbsent()
{
    TNetworkManagerMock mock;
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(QStringLiteral("ZVORA-TEST")));
    QVERIFY(mock.StopNetworkManager());
    QElapsedTimer timer;
    timer.start();
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    rig.Choose(enListBoxMenu::SUMO); // asks again
    // Bounded calls: far from D-Bus's own 25 s default.
    QVERIFY2(timer.elapsed() < 10000, QByteArray::number(timer.elapsed()));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(rig.messages.FTexts.isEmpty());
}

QTEST_MAIN(TstKitNetwork)
#include "tst_kitnetwork.moc"
