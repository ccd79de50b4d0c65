// The main window's link state, told by NetworkManager (a mock on a private bus).
#include "app/nmconnectivity.h"
#include "nmmock.h"
#include "windowrig.h"

#include <QElapsedTimer>
#include <mutex>

using namespace std::chrono_literals;

namespace {
// Time allowed for a NetworkManager change notice to reach the window's label.
constexpr int kNoticeMs = 3000;

// Builds rig options whose platform factory connects to NetworkManager on the given bus; the bus
// is captured by value so the factory can run later.
TWindowRigOptions OnBus(const QDBusConnection& bus)
{
    TWindowRigOptions options;
    options.platform = [bus] { return std::make_unique<TNetworkManagerConnectivity>(bus); };
    return options;
}

// NetworkManager with its change notices held back while the test says so: the
// window has not heard yet of a change the network has already made.
class THeldNotices : public IConnectivityPlatform {
public:
    // Wraps a platform and installs its own change handler on it, which either counts a notice or
    // forwards it to whatever handler is set on this object.
    explicit THeldNotices(std::unique_ptr<IConnectivityPlatform> platform) : FPlatform(std::move(platform))
    {
        FPlatform->SetChangeHandler([this](bool internet) {
            // Copies the handler under the lock and calls it outside it, so a handler that calls
            // SetChangeHandler does not deadlock on the non-recursive mutex.
            std::function<void(bool)> handler;
            {
                std::lock_guard lock(FMutex);
                if (FHolding) {
                    ++FHeld;
                    // A held notice is only counted; it is never delivered later.
                    return;
                }
                handler = FHandler;
            }
            if (handler)
                handler(internet);
        });
    }
    // Clears the wrapped platform's handler, so no notice reaches this object once it is
    // destroyed.
    ~THeldNotices() override { FPlatform->SetChangeHandler({}); }

    // Queries pass straight through and are never held, so a fresh query sees a change the window
    // has not been told of.
    std::optional<QString> ConnectedNetworkName() override { return FPlatform->ConnectedNetworkName(); }
    std::optional<bool> InternetConnected() override { return FPlatform->InternetConnected(); }
    void SetChangeHandler(std::function<void(bool)> handler) override
    {
        std::lock_guard lock(FMutex);
        FHandler = std::move(handler);
    }
    // There is no release: once set, holding lasts as long as this object.
    void Hold()
    {
        std::lock_guard lock(FMutex);
        FHolding = true;
    }
    // Number of notices dropped while holding, read by the test to know NetworkManager has spoken.
    int Held()
    {
        std::lock_guard lock(FMutex);
        return FHeld;
    }

private:
    std::unique_ptr<IConnectivityPlatform> FPlatform;
    std::mutex FMutex;
    std::function<void(bool)> FHandler;
    bool FHolding = false;
    int FHeld = 0;
};
} // namespace

class TstKitNetwork : public QObject {
    Q_OBJECT

private slots:
    void statusAtFirstShow_data();
    void statusAtFirstShow();
    void statusFollowsTheAccessPoint();
    void statusFollowsAnotherActivation();
    void networkManagerAbsent();
    void menuChoiceAsksTheNetworkAgain_data();
    void menuChoiceAsksTheNetworkAgain();
};

void TstKitNetwork::statusAtFirstShow_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("status");
    QTest::newRow("kit") << QStringLiteral("ZVORA-TEST") << QStringLiteral("Conectado");
    QTest::newRow("home") << QStringLiteral("CasaWiFi") << QStringLiteral("Desconectado");
    // The same name in lower case is not taken as the kit network.
    QTest::newRow("lower-case prefix") << QStringLiteral("zvora-1234") << QStringLiteral("Desconectado");
}

void TstKitNetwork::statusAtFirstShow()
{
    QFETCH(QString, ssid);
    QFETCH(QString, status);
    TNetworkManagerMock mock;
    // If the mock bus cannot start, the reason is printed with the failure.
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(ssid));
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    QCOMPARE(rig.Text("LabelStatus"), status);
    // Neither status shows any message at first show.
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
    // Whether the kit is reachable follows the same change as the label.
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
    // The status follows the most recent activation, whether or not the previous connection was
    // left.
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
    // With NetworkManager gone from the bus, every query must fail rather than hang.
    QVERIFY(mock.StopNetworkManager());
    QElapsedTimer timer;
    timer.start();
    TWindowRig rig(kKitNetwork, OnBus(mock.Connection()));
    rig.Choose(enListBoxMenu::SUMO); // asks again
    // Bounded calls: far from D-Bus's own 25 s default.
    QVERIFY2(timer.elapsed() < 10000, QByteArray::number(timer.elapsed()));
    // Without NetworkManager the status falls back to disconnected, and no message is shown.
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(rig.messages.FTexts.isEmpty());
}

void TstKitNetwork::menuChoiceAsksTheNetworkAgain_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("refused");
    // Off the kit network now, but the label still says connected, so only a fresh query can
    // refuse the start.
    QTest::newRow("left the kit a moment ago") << QStringLiteral("ZVORA-TEST") << QStringLiteral("CasaWiFi") << true;
    QTest::newRow("joined the kit a moment ago") << QStringLiteral("CasaWiFi") << QStringLiteral("ZVORA-TEST") << false;
}

// The network changed just before the menu click and no notice has reached the
// window yet: the start switch must still be refused exactly off the kit network.
void TstKitNetwork::menuChoiceAsksTheNetworkAgain()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, refused);
    TNetworkManagerMock mock;
    QVERIFY2(mock.Started(), qPrintable(mock.ErrorString()));
    QVERIFY(mock.JoinNetwork(before));
    // Set by the factory below; the test relies on the rig calling it while it is being built,
    // before notices is used.
    THeldNotices* notices = nullptr;
    TWindowRigOptions options;
    options.platform = [&] {
        auto held = std::make_unique<THeldNotices>(std::make_unique<TNetworkManagerConnectivity>(mock.Connection()));
        notices = held.get();
        return held;
    };
    TWindowRig rig(kKitNetwork, options);
    // The status for the network joined before the change, which the label keeps while notices are
    // held.
    const QString stale = refused ? QStringLiteral("Conectado") : QStringLiteral("Desconectado");
    QCOMPARE(rig.Text("LabelStatus"), stale);

    // Held only after first show, so the initial status is accurate.
    notices->Hold();
    QVERIFY(mock.JoinNetwork(after));
    // NetworkManager has told of the change; the window has not heard of it.
    QTRY_VERIFY_WITH_TIMEOUT(notices->Held() > 0, kNoticeMs);
    QCOMPARE(rig.Text("LabelStatus"), stale);

    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Click("SwCarStart");
    if (refused) {
        QCOMPARE(rig.messages.FTexts, QStringList{QStringLiteral("Conecte-se em seu Zelvora primeiro!")});
        // A refused start creates no loop thread.
        QVERIFY(!rig.window->Link().LoopThreadAlive());
        // Nothing reaches the kit while the quiet period lasts.
        QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
    } else {
        QVERIFY(rig.messages.FTexts.isEmpty());
        // A start sends three frames: the context, the car mode, then the car settings.
        QVERIFY(rig.kit.WaitForCount(3, 3s));
        QCOMPARE(Describe(rig.kit.Bytes().mid(0, 3)),
                 Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2), ExpectCarSettings(0, 100, 100)}));
        rig.Click("SwCarStart");
    }
}

// QTEST_MAIN creates a full application, which the window rig's widgets need.
QTEST_MAIN(TstKitNetwork)
#include "tst_kitnetwork.moc"
