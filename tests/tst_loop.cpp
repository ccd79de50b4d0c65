// The update loop on its own thread, frames captured on a loopback kit.

#include "fakelab.h"
#include "looprig.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr auto kFrameWait = 3s;
// Far below the stop's last-resort bound: a stop that returns within it did not hang.
constexpr qint64 kPromptStopMs = 1500;

struct TLoopTestRig : TLoopRig {
    TFakeLab lab;

    TLoopTestRig() { link.SetLab(Unowned(lab)); }
    ~TLoopTestRig() { link.EndLoop(); }

    // What the start switch does with the link up.
    void StartCar(enZvoraContext context)
    {
        link.EnterActivity(context);
        drive.FStartOn = true;
        link.RequestCarMode(CAR_MODE_MANUAL, TCarMove::FRENTE);
        link.ThESPCtlAction(true);
    }
    void StopCar()
    {
        drive.FStartOn = false;
        link.RequestCarMode(CAR_MODE_STOP, TCarMove::FRENTE);
        link.ThESPCtlAction(false);
    }
    // A stopped loop sends what was pending, then ends by itself.
    bool Ended() const
    {
        QDeadlineTimer limit(5000);
        while (link.LoopThreadAlive() && !limit.hasExpired())
            QTest::qWait(5);
        return !link.LoopThreadAlive();
    }
    QList<QByteArray> Since(int from) const { return kit.Bytes().mid(from); }
};
} // namespace

class TstLoop : public QObject {
    Q_OBJECT

private slots:
    void startSendsContextModeAndSettings();
    void heldMovementIsSentOnce();
    void stopDrainsModeThenSettings();
    void contextFrameOnlyWhenItChanged();
    void idleLoopWakesOnChange();
    void linkDownKeepsOnlyServoFrames();
    void stopWithLinkDownAndFlagsPending();
    void stopWithCarFlagInLab();
    void stopWhileLoopWaitsForHandOver();
    void labModeFrames_data();
    void labModeFrames();
    void labModeEndsTheLoopByItself();
    void labModeUnsentWithLinkDownIsDropped();
    void finishingLoopNeverStopsTheNextOne();
    void secondStartKeepsOneLoop();
    void reservedContextSendsZeroOnce();
    void failingPassEndsTheLoop();
    void stopWithoutStartReturns();
    void serviceGoesWhileItsLoopEnds();
    void lastChangeOfABurstIsSent_data();
    void lastChangeOfABurstIsSent();
    void kitEndpointChangesAfterWhatWasAsked_data();
    void kitEndpointChangesAfterWhatWasAsked();
    void kitsPassedOverHearNothing();
};

void TstLoop::startSendsContextModeAndSettings()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(5, kFrameWait));
    const auto frames = rig.kit.Bytes();
    const auto stop = ExpectCarSettings(0, 100, 100);
    QCOMPARE(Describe(frames.mid(0, 5)),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2), stop, stop, stop}));
    rig.StopCar();
}

void TstLoop::heldMovementIsSentOnce()
{
    TLoopTestRig rig;
    rig.link.SetDriveSliders(40, 150);
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));

    rig.drive.FPadHeld[PAD_FRENTE] = true;
    const auto forward = ExpectCarSettings(2, 40, 150);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(forward), 3000);
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    QCOMPARE(rig.kit.Bytes().count(forward), 1);
    QCOMPARE(rig.kit.Bytes().last(), forward);

    const int before = rig.kit.Count();
    rig.drive.FPadHeld[PAD_FRENTE] = false;
    QVERIFY(rig.kit.WaitForCount(before + 2, kFrameWait));
    const auto stop = ExpectCarSettings(0, 40, 150);
    QCOMPARE(Describe(rig.Since(before).mid(0, 2)), Describe({stop, stop}));
    rig.StopCar();
}

void TstLoop::stopDrainsModeThenSettings()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_SENSECAR);
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    const int before = rig.kit.Count();
    rig.StopCar();
    // The stopped loop sends the pending frames, once each and the mode first, then
    // ends: no pass follows them.
    QVERIFY(rig.Ended());
    const auto frames = rig.kit.Bytes();
    QCOMPARE(Describe(AfterStopStream(frames.mid(before))),
             Describe({ExpectByteFrame(2, 2, 1), ExpectCarSettings(2, 100, 100)}));
    QVERIFY(!rig.link.CarModePending() && !rig.link.CarSettingsPending());
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    QCOMPARE(rig.kit.Count(), frames.size());
}

void TstLoop::contextFrameOnlyWhenItChanged()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    rig.StopCar();

    int before = rig.kit.Count();
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(before + 1, kFrameWait));
    QCOMPARE(Hex(rig.kit.Bytes().at(before)), Hex(ExpectByteFrame(2, 1, 2)));
    rig.StopCar();

    before = rig.kit.Count();
    rig.StartCar(ZVORA_SENSECAR);
    QVERIFY(rig.kit.WaitForCount(before + 1, kFrameWait));
    QCOMPARE(Hex(rig.kit.Bytes().at(before)), Hex(ExpectByteFrame(0, 1, 3)));
    rig.StopCar();
}

void TstLoop::idleLoopWakesOnChange()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_INTELIGENTE);
    rig.car.FMode = CAR_MODE_INTELIGENTE; // smart driving: nothing to send
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectByteFrame(2, 1, 9)), 3000);
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    QVERIFY(rig.link.LoopThreadAlive());

    // A sleeping loop must see a change made on this thread at once.
    const int before = rig.kit.Count();
    rig.car.FMode = CAR_MODE_MANUAL;
    QVERIFY(rig.kit.WaitForCount(before + 1, kFrameWait));
    QCOMPARE(Hex(rig.kit.Bytes().at(before)), Hex(ExpectByteFrame(2, 1, 2)));
    rig.StopCar();
}

void TstLoop::linkDownKeepsOnlyServoFrames()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_EXPLORADOR);
    rig.car.UpdateServo(90, 90);
    rig.car.FMode = CAR_MODE_SERVO;
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectServo(1, 90, 90)), 3000);
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait)); // servo mode sends nothing more

    rig.link.IFaceEnable(false);
    rig.link.EnterActivity(ZVORA_SENSECAR);
    rig.link.RequestCarSettings();
    int before = rig.kit.Count();
    rig.car.UpdateServo(120, 90);
    QVERIFY(rig.kit.WaitForCount(before + 1, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    QCOMPARE(Describe(rig.Since(before)), Describe({ExpectServo(0, 120, 90)}));

    // Back on the kit network: the changed context and the pending settings go out.
    before = rig.kit.Count();
    rig.link.IFaceEnable(true);
    QVERIFY(rig.kit.WaitForCount(before + 2, kFrameWait));
    QCOMPARE(Describe(rig.Since(before).mid(0, 2)),
             Describe({ExpectByteFrame(0, 1, 3), ExpectCarSettings(2, 100, 100)}));
    rig.StopCar();
}

void TstLoop::stopWithLinkDownAndFlagsPending()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    rig.link.IFaceEnable(false);
    QElapsedTimer timer;
    timer.start();
    rig.StopCar(); // mode and settings can never be sent now
    QVERIFY2(timer.elapsed() < kPromptStopMs, QByteArray::number(timer.elapsed()));
    QVERIFY(rig.Ended());
    QVERIFY(!rig.link.LoopRunning());
    // Frames that could not be sent are dropped, not replayed by a later loop, once
    // the loop's end has reached this thread.
    QTRY_VERIFY(!rig.link.CarModePending() && !rig.link.CarSettingsPending());
    QVERIFY(!rig.kit.Bytes().contains(ExpectByteFrame(2, 2, 1)));
}

void TstLoop::stopWithCarFlagInLab()
{
    TLoopTestRig rig;
    rig.link.EnterActivity(ZVORA_LABLED);
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait)); // the context
    rig.link.RequestCarMode(CAR_MODE_MANUAL, TCarMove::PARADO); // no lab pass ever sends it
    QElapsedTimer timer;
    timer.start();
    rig.link.ThESPCtlAction(false);
    QVERIFY2(timer.elapsed() < kPromptStopMs, QByteArray::number(timer.elapsed()));
    QVERIFY(rig.Ended());
    QTRY_VERIFY(!rig.link.CarModePending()); // dropped when the loop's end reaches this thread
}

void TstLoop::stopWhileLoopWaitsForHandOver()
{
    TLoopTestRig rig;
    QThread* motionThread = nullptr;
    rig.drive.FMotionCommand = [&] {
        motionThread = QThread::currentThread();
        return TCarMove::PARADO;
    };
    rig.drive.CarCtrlTouch = false; // each drive step waits for this thread
    rig.StartCar(ZVORA_EXPLORADOR);
    // No event processing until the stop: after the context frame the first pass
    // blocks in the drive step until this thread serves it.
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    std::this_thread::sleep_for(200ms);
    QElapsedTimer timer;
    timer.start();
    rig.StopCar();
    QVERIFY2(timer.elapsed() < kPromptStopMs, QByteArray::number(timer.elapsed()));
    QVERIFY(rig.Ended());
    QCOMPARE(motionThread, QThread::currentThread());
    // The blocked pass sends the start's mode; the stop's mode and settings follow,
    // with the stop's movement, not the one the drive step computed meanwhile.
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2),
                                                  ExpectByteFrame(2, 2, 1), ExpectCarSettings(2, 100, 100)}));
}

void TstLoop::labModeFrames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("frame");
    // Command 3; sub-command 1 with 1 stops, sub-command 2 carries any other mode.
    QTest::newRow("stop") << int(ZLAB_MODE_STOP) << FromHex("03 01 01 00 00 00 00 00 00 00 00 0C");
    QTest::newRow("play once") << int(ZLAB_MODE_PLAY_ONCE) << ExpectFrame(3, 2, FromHex("02"));
    QTest::newRow("play in a loop") << int(ZLAB_MODE_PLAY_LOOP) << ExpectFrame(3, 2, FromHex("03"));
    QTest::newRow("loop stop") << int(ZLAB_MODE_LOOP_STOP) << ExpectFrame(3, 2, FromHex("04"));
    QTest::newRow("standby") << int(ZLAB_MODE_STANDBY) << ExpectFrame(3, 2, FromHex("00"));
}

void TstLoop::labModeFrames()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, frame);
    TLoopTestRig rig;
    rig.lab.FMode = TLabTaskMode(mode);
    rig.link.EnterActivity(ZVORA_LABLED);
    rig.link.ThESPCtlAction(true);
    rig.link.RequestLabMode();
    QVERIFY(rig.Ended());
    QVERIFY(rig.kit.Flush(kFrameWait));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, ZVORA_LABLED), frame}));
    QCOMPARE(int(rig.lab.FMode.load()), mode);
}

void TstLoop::labModeEndsTheLoopByItself()
{
    TLoopTestRig rig;
    rig.link.EnterActivity(ZVORA_LABBUZZER);
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    rig.lab.FMode = ZLAB_MODE_STOP;
    rig.link.RequestLabMode();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.LoopRunning());
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, 5), ExpectByteFrame(3, 1, 1)}));
    QCOMPARE(rig.lab.FMode.load(), ZLAB_MODE_STOP);
    QVERIFY(rig.lab.FUpdates > 0);
}

void TstLoop::labModeUnsentWithLinkDownIsDropped()
{
    TLoopTestRig rig;
    rig.link.EnterActivity(ZVORA_LABLED);
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    rig.link.IFaceEnable(false);
    rig.link.RequestLabMode();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.LoopRunning());
    // A stale lab flag would end the next run after its first pass.
    QVERIFY(!rig.link.LabModePending());
    QCOMPARE(rig.kit.Count(), 1);
}

void TstLoop::finishingLoopNeverStopsTheNextOne()
{
    TLoopTestRig rig;
    rig.link.EnterActivity(ZVORA_LABLED);
    rig.link.ThESPCtlAction(true);
    rig.link.RequestLabMode();
    // The first loop ends by itself after one pass; start the next at once, before
    // the first one's end reaches this thread.
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    rig.link.EnterActivity(ZVORA_EXPLORADOR);
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.ThESPCtlAction(true);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QVERIFY(rig.link.LoopRunning());
    QVERIFY(rig.link.LoopThreadAlive());
    QTRY_VERIFY2_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectByteFrame(2, 1, 9)), Describe(rig.kit.Bytes()), 3000);
    rig.link.ThESPCtlAction(false);
}

void TstLoop::secondStartKeepsOneLoop()
{
    TLoopTestRig rig;
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.EnterActivity(ZVORA_INTELIGENTE);
    rig.link.ThESPCtlAction(true);
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    // Two loops would both send the context and the mode.
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, 2), ExpectByteFrame(2, 1, 9)}));
    rig.link.ThESPCtlAction(false);
}

void TstLoop::reservedContextSendsZeroOnce()
{
    TLoopTestRig rig;
    rig.link.EnterActivity(ZVORA_EXPLORADOR);
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    rig.link.ReturnToMenu();
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, kFrameWait));
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 9), ExpectByteFrame(0, 1, 0)}));
    rig.link.ThESPCtlAction(false);
}

void TstLoop::failingPassEndsTheLoop()
{
    TLoopTestRig rig;
    rig.car.FCarModeChange = [](TCarTaskMode) { throw std::runtime_error("kit gone"); };
    rig.link.EnterActivity(ZVORA_EXPLORADOR);
    rig.link.ThESPCtlAction(true);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.LoopRunning());
}

void TstLoop::stopWithoutStartReturns()
{
    TLoopTestRig rig;
    rig.link.RequestCarMode(CAR_MODE_MANUAL, TCarMove::PARADO);
    rig.link.ThESPCtlAction(false);
    QVERIFY(!rig.link.LoopThreadAlive());
    QCOMPARE(rig.kit.Count(), 0);
}

void TstLoop::serviceGoesWhileItsLoopEnds()
{
    // A lab's loop ends by itself, and the service goes without a stop first: its end
    // must neither race with the teardown nor reach the service once it is gone.
    for (int round = 0; round < 20; ++round) {
        QObject ui;
        THandOver handover(&ui);
        TKitReceiver kit;
        TFakeLab lab;
        auto link = std::make_unique<TLinkService>(kit.Endpoint(), handover);
        link->UDPSrv().SetPacer([](std::chrono::milliseconds) {});
        link->SetLab(Unowned(lab));
        link->IFaceEnable(true);
        link->EnterActivity(ZVORA_LABLED);
        link->ThESPCtlAction(true);
        link->RequestLabMode();
        QVERIFY(kit.WaitForCount(2, kFrameWait));
        if (round % 2)
            std::this_thread::sleep_for(1ms);
        link.reset();
        QCoreApplication::processEvents(); // the loop's end-of-run call, queued before
        QCOMPARE(Describe(kit.Bytes()), Describe({ExpectByteFrame(0, 1, 6), ExpectByteFrame(3, 1, 1)}));
    }
}

void TstLoop::lastChangeOfABurstIsSent_data()
{
    QTest::addColumn<bool>("motor");
    QTest::addColumn<int>("bursts");
    // The drive step's window is the narrower one: it takes more bursts to hit.
    QTest::newRow("curve slider") << false << 40000;
    QTest::newRow("lab motor direction") << true << 120000;
}

void TstLoop::lastChangeOfABurstIsSent()
{
    // Bursts of changes while the loop sends: wherever in a pass the last change of
    // a burst lands, it must end up in the record the kit gets. A change taken
    // between a pass's reading and its clearing of the flag would be lost, with the
    // loop asleep and the kit behind for good.
    QFETCH(bool, motor);
    QFETCH(int, bursts);
    QObject ui;
    THandOver handover(&ui);
    TPortHolder sink; // takes the frames unread: passes stay short, no receiver competes
    TKitEndpoint endpoint;
    endpoint.address = TIPv4Address::LocalHost();
    endpoint.port = sink.Port();
    endpoint.localPort = 0;
    TLinkService link(endpoint, handover);
    TDriving drive(link, handover);
    TCar car(
        link.UDPSrv(), ZCAR_TYPE_2_WHEEL, [&](TCarTaskMode m) { link.SendCarMode(m); },
        [&](bool mirror) { drive.CarDriveManual(mirror); }, &link.Wake());
    link.SetCar(&car);
    link.IFaceEnable(true);
    link.UDPSrv().SetPacer([](std::chrono::milliseconds) {});
    drive.FPadHeld[PAD_FRENTE] = true; // a held movement: no stop stream hides a loss
    drive.FStartOn = true;
    link.EnterActivity(motor ? ZVORA_LABMOTOR : ZVORA_EXPLORADOR);
    link.RequestCarMode(CAR_MODE_MANUAL, TCarMove::FRENTE);
    link.ThESPCtlAction(true);

    // The pass that takes the last change has ended once the flag is down and the
    // record holds it; a lost change leaves the flag down and the record behind.
    const auto arrives = [&](auto holds) {
        QDeadlineTimer limit(1000);
        while (!limit.hasExpired()) {
            if (holds() && !(motor ? drive.LabMotUpdate.load() : link.CarSettingsPending()) && holds())
                return true;
            std::this_thread::yield();
        }
        return false;
    };
    for (int burst = 0; burst < bursts; ++burst) {
        // Writes for up to some tens of microseconds, so the last one lands at
        // every point of a pass in turn.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(burst % 40);
        const auto writing = [&] { return std::chrono::steady_clock::now() < until; };
        bool ok;
        if (motor) {
            // The direction alternates from burst to burst; inside a burst the other one is written.
            const bool anticlockwise = burst % 2;
            const auto wanted = std::uint16_t(anticlockwise ? TCarMove::TRAS : TCarMove::FRENTE);
            do {
                drive.LabMotSentido = !anticlockwise;
                drive.LabMotUpdate = true;
            } while (writing());
            drive.LabMotSentido = anticlockwise;
            drive.LabMotUpdate = true;
            ok = arrives([&] { return link.CarRecord().Fcommand.load() == wanted; });
        } else {
            for (int i = 0; writing(); ++i) {
                link.SetDriveSliders(100, 50 + i % 2);
                link.RequestCarSettings();
            }
            const int curve = 60 + burst % 100;
            link.SetDriveSliders(100, curve);
            link.RequestCarSettings();
            ok = arrives([&] { return link.CarRecord().Fcurve.load() == curve; });
        }
        QVERIFY2(ok, qPrintable(QStringLiteral("burst %1: the last change was lost").arg(burst)));
    }
    link.EndLoop();
}

void TstLoop::kitEndpointChangesAfterWhatWasAsked_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QList<QByteArray>>("oldKitLast"); // what the old kit hears last
    QTest::newRow("no loop") << QStringLiteral("idle") << QList<QByteArray>{};
    QTest::newRow("leaving") << QStringLiteral("leaving")
                             << QList<QByteArray>{ExpectByteFrame(2, 2, 1), ExpectCarSettings(0, 100, 100)};
    QTest::newRow("start switch off") << QStringLiteral("stopping")
                                      << QList<QByteArray>{ExpectByteFrame(2, 2, 1), ExpectCarSettings(2, 100, 100)};
    QTest::newRow("driving") << QStringLiteral("driving") << QList<QByteArray>{};
}

// The simulated kit and the real one are swapped while the loop runs: what was asked
// before the swap reaches the kit it was meant for, and nothing after it does.
void TstLoop::kitEndpointChangesAfterWhatWasAsked()
{
    QFETCH(QString, when);
    QFETCH(QList<QByteArray>, oldKitLast);
    TLoopTestRig rig;
    TKitReceiver other;
    if (when != QStringLiteral("idle")) {
        rig.StartCar(ZVORA_EXPLORADOR);
        QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    }
    if (when == QStringLiteral("leaving")) {
        rig.link.Leave(true);
        rig.link.ThESPCtlAction(false);
    } else if (when == QStringLiteral("stopping")) {
        rig.StopCar();
    }
    rig.link.SetKitEndpoint(other.Endpoint());

    if (when == QStringLiteral("driving")) {
        // The stop code the drive step repeats moves over to the new kit, the activity first.
        QVERIFY(other.WaitForCount(3, kFrameWait));
        const auto frames = other.Bytes();
        QCOMPARE(Hex(frames.at(0)), Hex(ExpectByteFrame(0, 1, 1)));
        QVERIFY2(WithoutStopStream(frames.mid(1)).isEmpty(), Describe(frames));
        const int old = rig.kit.Count();
        QVERIFY(!rig.kit.WaitForCount(old + 1, kQuietPasses));
        rig.StopCar();
        QVERIFY(rig.Ended());
        return;
    }
    QVERIFY(rig.Ended());
    QVERIFY(rig.kit.Flush(kFrameWait));
    const auto heard = AfterStopStream(rig.kit.Bytes().mid(3));
    QCOMPARE(Describe(heard), Describe(oldKitLast));
    QCOMPARE(other.Count(), 0);

    // The next start goes to the new kit alone, and tells it the activity.
    const int old = rig.kit.Count();
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(other.WaitForCount(3, kFrameWait));
    QCOMPARE(Describe(other.Bytes().mid(0, 3)),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2), ExpectCarSettings(0, 100, 100)}));
    QCOMPARE(rig.kit.Count(), old);
    rig.StopCar();
}

// Kits chosen one after another faster than a pass (a switch flipped quickly): the
// ones passed over hear nothing of the running activity, the last one all of it.
void TstLoop::kitsPassedOverHearNothing()
{
    TLoopTestRig rig;
    TKitReceiver passed[2];
    TKitReceiver last;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    rig.link.SetKitEndpoint(passed[0].Endpoint());
    rig.link.SetKitEndpoint(passed[1].Endpoint());
    rig.link.SetKitEndpoint(last.Endpoint());
    rig.link.SetKitEndpoint(passed[0].Endpoint());
    rig.link.SetKitEndpoint(last.Endpoint());

    QVERIFY(last.WaitForCount(3, kFrameWait));
    const auto frames = last.Bytes();
    QCOMPARE(Hex(frames.at(0)), Hex(ExpectByteFrame(0, 1, 1)));
    QVERIFY2(WithoutStopStream(frames.mid(1)).isEmpty(), Describe(frames));
    rig.StopCar();
    QVERIFY(rig.Ended());
    for (TKitReceiver& kit : passed) {
        QVERIFY(kit.Flush(kFrameWait));
        QCOMPARE(Describe(kit.Bytes()), Describe({}));
    }
}

QTEST_GUILESS_MAIN(TstLoop)
#include "tst_loop.moc"
