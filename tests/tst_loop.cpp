// The update loop on its own thread, frames captured on a loopback kit.

#include "looprig.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr auto kFrameWait = 3s;
// Far below the stop's last-resort bound: a stop that returns within it did not hang.
constexpr qint64 kPromptStopMs = 1500;

class TFakeLab : public ILabLoopBranch {
public:
    TLabTaskMode Mode() const override { return FMode; }
    void SetMode(TLabTaskMode mode) override { FMode = mode; }
    std::optional<TLoopWake::TClock::time_point> Update() override
    {
        ++FUpdates;
        return std::nullopt;
    }
    std::atomic<TLabTaskMode> FMode{ZLAB_MODE_STOP};
    std::atomic<int> FUpdates{0};
};

struct TLoopTestRig : TLoopRig {
    TFakeLab lab;

    TLoopTestRig() { link.SetLab(&lab); }
    ~TLoopTestRig() { link.ThESPCtlAction(false); }

    // What the start switch does with the link up.
    void StartCar(enZvoraContext context)
    {
        link.moduloAtivo = context;
        drive.FStartOn = true;
        car.FMode = CAR_MODE_MANUAL;
        link.FUpdateCarMode = true;
        link.FUpdateCarSettings = true;
        link.FpktCar.Fcommand = std::uint16_t(TCarMove::FRENTE);
        link.ThESPCtlAction(true);
    }
    void StopCar()
    {
        drive.FStartOn = false;
        car.FMode = CAR_MODE_STOP;
        link.FUpdateCarMode = true;
        link.FUpdateCarSettings = true;
        link.FpktCar.Fcommand = std::uint16_t(TCarMove::FRENTE);
        link.ThESPCtlAction(false);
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
    void labModeEndsTheLoopByItself();
    void labModeUnsentWithLinkDownIsDropped();
    void finishingLoopNeverStopsTheNextOne();
    void secondStartKeepsOneLoop();
    void reservedContextSendsZeroOnce();
    void failingPassEndsTheLoop();
    void stopWithoutStartReturns();
};

void TstLoop::startSendsContextModeAndSettings()
{
    TLoopTestRig rig;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(5, kFrameWait));
    const auto frames = rig.kit.Bytes();
    const auto stop = ExpectCarSettings(0, 100, 100);
    QCOMPARE(Describe(frames.mid(0, 5)), Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2), stop, stop, stop}));
    rig.StopCar();
}

void TstLoop::heldMovementIsSentOnce()
{
    TLoopTestRig rig;
    rig.link.TrackBarSpeedValue = 40;
    rig.link.TrackBarCurveValue = 150;
    rig.StartCar(ZVORA_EXPLORADOR);
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));

    rig.drive.FPadHeld[PAD_FRENTE] = true;
    const auto forward = ExpectCarSettings(2, 40, 150);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(forward), 3000);
    QVERIFY(rig.kit.WaitQuiet(400ms, kFrameWait));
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
    // The stop returns only after the pending frames left, and no pass follows it.
    QVERIFY(!rig.link.LoopThreadAlive());
    const auto frames = rig.kit.Bytes();
    QCOMPARE(Describe(Informative(frames.mid(before))),
             Describe({ExpectByteFrame(2, 2, 1), ExpectCarSettings(2, 100, 100)}));
    QVERIFY(!rig.link.FUpdateCarMode && !rig.link.FUpdateCarSettings);
    QVERIFY(rig.kit.WaitQuiet(300ms, kFrameWait));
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
    QVERIFY(rig.kit.WaitQuiet(400ms, kFrameWait));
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
    QVERIFY(rig.kit.WaitQuiet(300ms, kFrameWait)); // servo mode sends nothing more

    rig.link.IFaceEnable(false);
    rig.link.moduloAtivo = ZVORA_SENSECAR;
    rig.link.FUpdateCarSettings = true;
    int before = rig.kit.Count();
    rig.car.UpdateServo(120, 90);
    QVERIFY(rig.kit.WaitForCount(before + 1, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(300ms, kFrameWait));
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
    QVERIFY(!rig.link.LoopThreadAlive());
    QVERIFY(!rig.link.ThESPCtlRun);
    // Frames that could not be sent are dropped, not replayed by a later loop.
    QVERIFY(!rig.link.FUpdateCarMode && !rig.link.FUpdateCarSettings);
    QVERIFY(!rig.kit.Bytes().contains(ExpectByteFrame(2, 2, 1)));
}

void TstLoop::stopWithCarFlagInLab()
{
    TLoopTestRig rig;
    rig.link.moduloAtivo = ZVORA_LABLED;
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait)); // the context
    rig.link.FUpdateCarMode = true; // no lab pass ever sends it
    QElapsedTimer timer;
    timer.start();
    rig.link.ThESPCtlAction(false);
    QVERIFY2(timer.elapsed() < kPromptStopMs, QByteArray::number(timer.elapsed()));
    QVERIFY(!rig.link.LoopThreadAlive());
    QVERIFY(!rig.link.FUpdateCarMode);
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
    // No event processing from here on: after the context frame the first pass
    // blocks in the drive step until this thread serves it, which only the stop does.
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    std::this_thread::sleep_for(200ms);
    QElapsedTimer timer;
    timer.start();
    rig.StopCar();
    QVERIFY2(timer.elapsed() < kPromptStopMs, QByteArray::number(timer.elapsed()));
    QVERIFY(!rig.link.LoopThreadAlive());
    QCOMPARE(motionThread, QThread::currentThread());
    // The drive step finished with the stop already asked for: mode 1, then its stop code.
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 2, 1), ExpectCarSettings(0, 100, 100)}));
}

void TstLoop::labModeEndsTheLoopByItself()
{
    TLoopTestRig rig;
    rig.link.moduloAtivo = ZVORA_LABBUZZER;
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    rig.lab.FMode = ZLAB_MODE_STOP;
    rig.link.FUpdateLabMode = true;
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.ThESPCtlRun);
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, 5), ExpectByteFrame(3, 1, 1)}));
    QCOMPARE(rig.lab.FMode.load(), ZLAB_MODE_STOP);
    QVERIFY(rig.lab.FUpdates > 0);
}

void TstLoop::labModeUnsentWithLinkDownIsDropped()
{
    TLoopTestRig rig;
    rig.link.moduloAtivo = ZVORA_LABLED;
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(1, kFrameWait));
    rig.link.IFaceEnable(false);
    rig.link.FUpdateLabMode = true;
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.ThESPCtlRun);
    // A stale lab flag would end the next run after its first pass.
    QVERIFY(!rig.link.FUpdateLabMode);
    QCOMPARE(rig.kit.Count(), 1);
}

void TstLoop::finishingLoopNeverStopsTheNextOne()
{
    TLoopTestRig rig;
    rig.link.moduloAtivo = ZVORA_LABLED;
    rig.link.FUpdateLabMode = true;
    rig.link.ThESPCtlAction(true);
    // The first loop ends by itself after one pass; start the next at once, before
    // the first one's end reaches this thread.
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    rig.link.moduloAtivo = ZVORA_EXPLORADOR;
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.ThESPCtlAction(true);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QVERIFY(rig.link.ThESPCtlRun);
    QVERIFY(rig.link.LoopThreadAlive());
    QTRY_VERIFY2_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectByteFrame(2, 1, 9)), Describe(rig.kit.Bytes()), 3000);
    rig.link.ThESPCtlAction(false);
}

void TstLoop::secondStartKeepsOneLoop()
{
    TLoopTestRig rig;
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.moduloAtivo = ZVORA_INTELIGENTE;
    rig.link.ThESPCtlAction(true);
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(300ms, kFrameWait));
    // Two loops would both send the context and the mode.
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(0, 1, 2), ExpectByteFrame(2, 1, 9)}));
    rig.link.ThESPCtlAction(false);
}

void TstLoop::reservedContextSendsZeroOnce()
{
    TLoopTestRig rig;
    rig.link.moduloAtivo = ZVORA_EXPLORADOR;
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.link.ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForCount(2, kFrameWait));
    rig.link.moduloAtivo = ZVORA_RESERVED;
    QVERIFY(rig.kit.WaitForCount(3, kFrameWait));
    QVERIFY(rig.kit.WaitQuiet(300ms, kFrameWait));
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 9), ExpectByteFrame(0, 1, 0)}));
    rig.link.ThESPCtlAction(false);
}

void TstLoop::failingPassEndsTheLoop()
{
    TLoopTestRig rig;
    rig.car.FCarModeChange = [](TCarTaskMode) { throw std::runtime_error("kit gone"); };
    rig.link.moduloAtivo = ZVORA_EXPLORADOR;
    rig.link.ThESPCtlAction(true);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.link.LoopThreadAlive(), 3000);
    QTRY_VERIFY(!rig.link.ThESPCtlRun);
}

void TstLoop::stopWithoutStartReturns()
{
    TLoopTestRig rig;
    rig.link.FUpdateCarMode = true;
    rig.link.ThESPCtlAction(false);
    QVERIFY(!rig.link.LoopThreadAlive());
    QCOMPARE(rig.kit.Count(), 0);
}

QTEST_GUILESS_MAIN(TstLoop)
#include "tst_loop.moc"
