// The Kit virtual in the main window: turned on from the status bar, the real link
// feeds it over loopback whatever the Wi-Fi, nothing reaches the kit's endpoint, and
// turning it off mid-run stops the run with the stop frames of a leave, once.
#include "labwindowrig.h"
#include "sim/kitvirtualsession.h"

#include <QPointer>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {
const QString kHome = QStringLiteral("CasaWiFi");

// The lines the Kit virtual logs from now on, as long as it lives.
struct TSimWatch {
    QPointer<TKitVirtual> kit;
    QStringList lines;

    explicit TSimWatch(TKitVirtual* watched) : kit(watched)
    {
        QObject::connect(watched, &TKitVirtual::FrameLogged, watched,
                         [this](const TSimLogLine& line) { lines.append(line.text); });
    }
    int CountOf(const QString& text) const { return int(lines.count(text)); }
};

TKitVirtual* TurnOn(TWindowRig& rig)
{
    rig.Click("BtKitVirtual");
    return rig.window->KitVirtual().Kit();
}

// The real kit's endpoint got nothing at all.
void VerifyNothingReachedTheKit(TWindowRig& rig)
{
    QVERIFY(rig.kit.Flush(3s));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({}));
}

void DriveForward(TWindowRig& rig, const TKitVirtual& sim)
{
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Click("SwCarStart");
    QTRY_COMPARE(sim.Model().Context(), ZVORA_EXPLORADOR);
    QTRY_COMPARE(sim.Model().CarMode(), CAR_MODE_MANUAL);
    const double y = sim.Model().Car().y;
    QTest::keyPress(rig.window.get(), Qt::Key_Up);
    QTRY_COMPARE(sim.Model().Movement(), TCarMove::FRENTE);
    QTRY_VERIFY(sim.Model().Car().y > y + 0.05);
}
} // namespace

class TstKitVirtual : public QObject {
    Q_OBJECT
private slots:
    void upWhateverTheWifi();
    void drivesOnlyTheKitVirtual();
    void playsALedFileOnlyOnTheKitVirtual();
    void offDuringARunStopsItOnce_data();
    void offDuringARunStopsItOnce();
    void offReturnsToTheRealKit();
    void flippedQuicklyEndsAsLeft();
};

void TstKitVirtual::upWhateverTheWifi()
{
    TWindowRig rig(kHome);
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(!rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Find<QPushButton>("BtKitVirtual")->accessibleName(), QStringLiteral("Kit virtual"));

    TKitVirtual* sim = TurnOn(rig);
    QVERIFY(sim);
    QVERIFY(rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Kit virtual"));
    QVERIFY(rig.window->Link().KitReachable());
    TFrmKitVirtual* simWindow = rig.window->KitVirtual().Window();
    QVERIFY(simWindow->isVisible());
    QCOMPARE(simWindow->windowTitle(), QStringLiteral("Kit virtual"));
    // The keys stay with the main window, where they drive.
    QVERIFY(simWindow->testAttribute(Qt::WA_ShowWithoutActivating));
    const TKitEndpoint sent = rig.window->Link().UDPSrv().Endpoint();
    QCOMPARE(sent.address, TIPv4Address::LocalHost());
    QCOMPARE(sent.port, sim->Port());

    // The Wi-Fi comes and goes: the Kit virtual stays reachable.
    rig.network->Join(kKitNetwork);
    rig.window->ConnectivityChanged(true);
    QTest::qWait(20);
    rig.WaitLinkChecked();
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Kit virtual"));
    rig.network->Join(QStringLiteral("Biblioteca"));
    rig.window->ConnectivityChanged(true);
    QTest::qWait(20);
    rig.WaitLinkChecked();
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Kit virtual"));
    QVERIFY(rig.window->Link().KitReachable());

    // Off: the real state at once.
    rig.Click("BtKitVirtual");
    QVERIFY(!rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(!rig.window->Link().KitReachable());
    QVERIFY(!rig.window->KitVirtual().IsOn());
}

void TstKitVirtual::drivesOnlyTheKitVirtual()
{
    TWindowRig rig(kHome);
    TKitVirtual* sim = TurnOn(rig);
    DriveForward(rig, *sim);
    TSimWatch watch(sim);
    QTest::keyRelease(rig.window.get(), Qt::Key_Up);
    QTRY_COMPARE(sim->Model().Movement(), TCarMove::PARADO);
    QVERIFY(!sim->Model().CarDriving());

    rig.window->GoBack();
    QTRY_VERIFY(!rig.window->Link().LoopThreadAlive());
    QTRY_COMPARE(sim->Model().CarMode(), CAR_MODE_STOP);
    QCOMPARE(watch.CountOf(QStringLiteral("2/2 modo 1 Parado")), 1);
    QCOMPARE(watch.lines.last(), QStringLiteral("2/0 PARADO vel 100 curva 100"));
    QCOMPARE(sim->Model().FramesFaulty(), std::uint64_t(0));
    VerifyNothingReachedTheKit(rig);
}

void TstKitVirtual::playsALedFileOnlyOnTheKitVirtual()
{
    TLabWindowRig rig(kHome);
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Semáforo"));
    rig.AddLedEvent(file, 1, 0, 300, 16); // red, steady
    rig.AddLedEvent(file, 2, 1, 300, 4); // green, 2 Hz
    TKitVirtual* sim = TurnOn(rig);
    rig.Open(enListBoxMenu::LAB_LED);
    QTRY_COMPARE(sim->Model().Context(), ZVORA_LABLED);

    // Once: both events as the file keeps them, then the two stop frames.
    rig.Click("RctLabPlayOnce");
    QTRY_COMPARE(sim->Model().Led(KitDevice::LED_RED).state, TSimLedState::ON);
    QCOMPARE(int(sim->Model().Program().size()), 2);
    QCOMPARE(int(sim->Model().Program()[1].device), int(KitDevice::LED_GREEN));
    QTRY_COMPARE(sim->Model().Led(KitDevice::LED_GREEN).state, TSimLedState::BLINKING);
    QCOMPARE(sim->Model().Led(KitDevice::LED_GREEN).hz, 2.0);
    QTRY_COMPARE(sim->Model().LabMode(), ZLAB_MODE_STOP);
    QVERIFY(rig.WaitLoopEnd());

    // In a loop: round and round until STOP.
    rig.Click("RctLabPlayLoop");
    rig.Click("RctLabPlayOnce");
    QTRY_COMPARE(sim->Model().LabMode(), ZLAB_MODE_PLAY_LOOP);
    QTRY_VERIFY_WITH_TIMEOUT(sim->Model().LoopPasses() >= 2, 5000);
    rig.Click("RctLabPlayOnce");
    QTRY_COMPARE(sim->Model().LabMode(), ZLAB_MODE_STOP);
    QCOMPARE(sim->Model().Step(), -1);
    QVERIFY(rig.WaitLoopEnd());
    QCOMPARE(sim->Model().FramesFaulty(), std::uint64_t(0));
    VerifyNothingReachedTheKit(rig);
}

void TstKitVirtual::offDuringARunStopsItOnce_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("way");
    for (const char* run : {"driving", "led loop"})
        for (const char* way : {"window closed", "Desligar"})
            QTest::addRow("%s, %s", run, way) << QString::fromLatin1(run) << QString::fromLatin1(way);
}

void TstKitVirtual::offDuringARunStopsItOnce()
{
    QFETCH(QString, run);
    QFETCH(QString, way);
    // At the kit's own pace: the stop frames take a while to go out, and the Kit
    // virtual must still be there to hear them.
    TWindowRigOptions options;
    options.realPace = true;
    TLabWindowRig rig(kHome, options);
    TKitVirtual* sim = TurnOn(rig);
    const bool driving = run == QLatin1String("driving");
    if (driving) {
        DriveForward(rig, *sim);
    } else {
        const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Pisca"));
        rig.AddLedEvent(file, 1, 2, 200, 10);
        rig.Open(enListBoxMenu::LAB_LED);
        rig.Click("RctLabPlayLoop");
        rig.Click("RctLabPlayOnce");
        QTRY_VERIFY(sim->Model().Step() >= 0);
    }
    TSimWatch watch(sim);
    TFrmKitVirtual* simWindow = rig.window->KitVirtual().Window();
    if (way == QLatin1String("Desligar"))
        QTest::mouseClick(simWindow->findChild<QPushButton*>(QStringLiteral("BtSimDesligar")), Qt::LeftButton);
    else
        simWindow->close();

    // At once: the real link state, the switch off, back on the menu.
    QVERIFY(!rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(!rig.window->Link().KitReachable());
    QVERIFY(!simWindow->isVisible());
    QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));

    // The kit that was left hears the run stop and the leave's stop frames, once.
    QTRY_VERIFY(!rig.window->Link().LoopThreadAlive());
    QTRY_VERIFY_WITH_TIMEOUT(watch.kit.isNull(), 5000);
    QCOMPARE(watch.CountOf(QStringLiteral("2/2 modo 1 Parado")), 1);
    QVERIFY2(watch.lines.last().startsWith(QStringLiteral("2/0 PARADO ")), qPrintable(watch.lines.join('\n')));
    QCOMPARE(watch.lines.filter(QStringLiteral("2/0 ")).size(), 1);
    if (!driving)
        QVERIFY(watch.CountOf(QStringLiteral("3/1 parar")) >= 1);
    VerifyNothingReachedTheKit(rig);
}

void TstKitVirtual::offReturnsToTheRealKit()
{
    TWindowRig rig;
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    TKitVirtual* sim = TurnOn(rig);
    DriveForward(rig, *sim);
    TSimWatch watch(sim);
    rig.window->SetKitVirtual(false);
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    QTRY_VERIFY_WITH_TIMEOUT(watch.kit.isNull(), 5000);
    QCOMPARE(watch.CountOf(QStringLiteral("2/2 modo 1 Parado")), 1);
    VerifyNothingReachedTheKit(rig);

    // The next activity talks to the kit on its network again.
    rig.Choose(enListBoxMenu::SUMO);
    rig.Start();
    QCOMPARE(rig.kit.Bytes().first(), ExpectByteFrame(0, 1, ZVORA_INTELIGENTE));
}

void TstKitVirtual::flippedQuicklyEndsAsLeft()
{
    TWindowRig rig;
    const auto visibleSimWindows = [] {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            count += qobject_cast<TFrmKitVirtual*>(w) && w->isVisible();
        return count;
    };
    // A double click and then some, with no time for the kit being left to let go.
    for (int i = 0; i < 21; ++i)
        rig.Click("BtKitVirtual");
    QVERIFY(rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Kit virtual"));
    QCOMPARE(visibleSimWindows(), 1);
    TKitVirtual* sim = rig.window->KitVirtual().Kit();
    QVERIFY(sim);
    DriveForward(rig, *sim);
    rig.Click("BtBack2");
    QTRY_VERIFY(rig.Shown("LVMenu"));

    for (int i = 0; i < 20; ++i)
        rig.Click("BtKitVirtual");
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Kit virtual"));
    QCOMPARE(visibleSimWindows(), 1);
    rig.Click("BtKitVirtual");
    QVERIFY(!rig.Checked("BtKitVirtual"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    QCOMPARE(visibleSimWindows(), 0);
    // Every Kit virtual turned off goes, with its socket.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TFrmKitVirtual*>(w))
                    return false;
            return true;
        }(),
        10000);
    VerifyNothingReachedTheKit(rig);
}

QTEST_MAIN(TstKitVirtual)
#include "tst_kitvirtual.moc"
