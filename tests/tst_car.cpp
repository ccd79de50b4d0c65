// The car model and the drive step, without the update loop's thread.
#include "base/handover.h"
#include "car/car.h"
#include "car/driving.h"
#include "kitreceiver.h"
#include "link/linkservice.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
// Tests the car model and the drive step against a loopback kit receiver that captures every frame
// sent to it. TCarRig joins a TCar to a TKitSocket on a TKitReceiver and records each mode the car
// reports and each drive request it makes. TDriveRig joins a TDriving to a TLinkService and a
// THandOver owned by a plain QObject, and its Step runs one drive pass on a worker thread while
// the test thread serves hand-overs. Car tests call Update and compare the reported modes and
// captured frames. Drive tests check whether a pass raised a car settings frame and which command
// the link's car record holds. The three enums are registered as metatypes so data rows can carry
// them.
Q_DECLARE_METATYPE(TCarTaskMode)
Q_DECLARE_METATYPE(TSenseCarType)
Q_DECLARE_METATYPE(TCarMove)

namespace {
// A car on a loopback kit, recording what it reports and asks for.
struct TCarRig {
    // Declared before the socket because members are built in declaration order and the socket
    // reads this receiver's endpoint.
    TKitReceiver kit;
    TKitSocket socket{kit.Endpoint()};
    // Each mode the car reports, in order; tests compare the whole list, so a repeated report of
    // an unchanged mode would show up as an extra entry.
    QList<TCarTaskMode> reported;
    int driveCalls = 0;
    // Declared last so the socket, the list and the counter exist before the car's callbacks can
    // touch them.
    TCar car{socket, ZCAR_TYPE_2_WHEEL, [this](TCarTaskMode m) { reported.append(m); },
             [this](bool mirror) {
                 // Every drive request in these tests must ask for the mirrored drive; QVERIFY
                 // failing inside this void lambda records the failure and returns before the
                 // count is raised.
                 QVERIFY(mirror);
                 ++driveCalls;
             }};
    TCarRig()
    {
        // The pacer is given a callable that ignores the duration it is handed, so any pacing the
        // socket does costs no time in tests.
        socket.SetPacer([](std::chrono::milliseconds) {});
    }
};

// The drive step's world: the link, the window's hand-overs.
struct TDriveRig {
    // Declared first so it is destroyed last, after the hand-over that is tied to it.
    QObject ui;
    THandOver handover{&ui};
    TKitReceiver kit;
    // Built from the receiver's endpoint and the hand-over, so both must be declared above it.
    TLinkService link{kit.Endpoint(), handover};
    TDriving drive{link, handover};
    // Counts calls to the touch-switch callback; tests compare it with the number of hand-overs
    // expected.
    int touchSwitchOn = 0;
    // Counts how often the drive step asks for the motion command when touch control is off.
    int motionReads = 0;
    TDriveRig()
    {
        drive.FTouchSwitchOn = [this] { ++touchSwitchOn; };
        drive.FMotionCommand = [this] {
            ++motionReads;
            // The window's answer is always PARADO, so any other stored command must come from
            // pads or keys.
            return TCarMove::PARADO;
        };
        // Same zero-wait pacer as the car rig, here on the link's UDP server.
        link.UDPSrv().SetPacer([](std::chrono::milliseconds) {});
        link.IFaceEnable(true);
        link.EnterActivity(ZVORA_EXPLORADOR);
        // Every drive rig starts in the explorer activity with the start switch on; tests that
        // need otherwise change these fields before stepping.
        drive.FStartOn = true;
    }
    // One drive step on a thread of its own, as the loop runs it (this thread serves
    // its hand-overs); returns whether it raised a settings frame.
    bool Step()
    {
        // Written by the worker and read here only after join, so it needs no atomic.
        bool raised = false;
        // Atomic because WaitUntil's predicate reads it on this thread while the worker writes it.
        std::atomic<bool> done{false};
        // Captures by reference; the join below keeps every captured local alive until the worker
        // ends.
        std::thread step([&] {
            // Clearing a settings frame left pending by an earlier step means the value read after
            // CarDriveManual reflects only this pass.
            if (link.CarSettingsPending())
                link.SendCarSettings(); // what the pass before would have sent
            drive.CarDriveManual(true);
            raised = link.CarSettingsPending();
            done = true;
        });
        // This thread serves hand-overs until the flag is set or five seconds pass; joining at
        // once would leave any hand-over the step waits for unserved.
        handover.WaitUntil([&] { return done.load(); }, 5s);
        step.join();
        QCoreApplication::processEvents(); // what it handed over without waiting
        return raised;
    }
};
} // namespace

// Each slot builds its own rig, so no state carries between cases; a slot with a _data twin runs
// once per row the twin adds.
class TstCar : public QObject {
    Q_OBJECT

private slots:
    void freshModelReportsStopOnce();
    void syncPassReportsNothing();
    void servoModeSendsChangedPositions();
    void onlyServoAndManualModesAct_data();
    void onlyServoAndManualModesAct();
    void senseModes_data();
    void senseModes();
    void senseSwitchesReturnTheirFlag();
    void oldStyleSenseToggle();
    void exitStopsAndForgetsType();

    void heldKeyCodes_data();
    void heldKeyCodes();
    void touchCommandPriority_data();
    void touchCommandPriority();
    void movementSentOnceStopRepeats();
    void touchSwitchHandedOverOnlyWhenItChanged();
    void labMotorSendsOnlyOnDirectionOrSpeedChange();
    void programmedCarStoresWithoutRaising();
    void motionDrivingAsksTheWindow();
};

// A new model reports CAR_MODE_STOP on its first Update and nothing on the second, because the
// mode did not change; FlastMode keeps that stop.
void TstCar::freshModelReportsStopOnce()
{
    TCarRig rig;
    rig.car.Update(false);
    rig.car.Update(false);
    QCOMPARE(rig.reported, QList<TCarTaskMode>{CAR_MODE_STOP});
    QCOMPARE(rig.car.FlastMode.load(), CAR_MODE_STOP);
}

// Update(true) is a sync pass: although the mode moved to INTELIGENTE it reports nothing, and it
// leaves the local servo value set just before it untouched.
void TstCar::syncPassReportsNothing()
{
    TCarRig rig;
    rig.car.Update(false);
    rig.car.FlocalServo.val1 = 33;
    rig.car.FMode = CAR_MODE_INTELIGENTE;
    rig.car.Update(true);
    QCOMPARE(rig.reported, QList<TCarTaskMode>{CAR_MODE_STOP});
    QCOMPARE(rig.car.FlocalServo.val1.load(), 33);
}

// Entering servo mode sends both servo frames; afterwards only the servo whose position changed is
// resent, and only once over two Updates.
void TstCar::servoModeSendsChangedPositions()
{
    TCarRig rig;
    rig.car.FMode = CAR_MODE_MANUAL;
    rig.car.Update(false);
    rig.car.UpdateServo(90, 90);
    rig.car.FMode = CAR_MODE_SERVO;
    rig.car.Update(false);
    // The claw frame right after a mode change still carries the unsent arm marker.
    QVERIFY(rig.kit.WaitForCount(2, 2s));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectServo(0, 90, 200), ExpectServo(1, 90, 90)}));

    rig.kit.Clear();
    rig.car.UpdateServo(90, 45);
    rig.car.Update(false);
    rig.car.Update(false);
    QVERIFY(rig.kit.WaitForCount(1, 2s));
    // The second Update must add nothing: no new frame may arrive for 100 ms.
    QVERIFY(rig.kit.WaitQuiet(100ms, 2s));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectServo(1, 90, 45)}));
    // Each mode is reported once, in the order it was entered.
    QCOMPARE(rig.reported, (QList<TCarTaskMode>{CAR_MODE_MANUAL, CAR_MODE_SERVO}));
}

// Manual mode asks for a drive on each of the two Updates, hence 2; every other mode listed asks
// for none.
void TstCar::onlyServoAndManualModesAct_data()
{
    QTest::addColumn<TCarTaskMode>("mode");
    QTest::addColumn<int>("driveCalls");
    QTest::newRow("manual drives") << CAR_MODE_MANUAL << 2;
    QTest::newRow("stop") << CAR_MODE_STOP << 0;
    QTest::newRow("smart") << CAR_MODE_INTELIGENTE << 0;
    QTest::newRow("line follow") << CAR_MODE_IRD_SEGUE << 0;
    QTest::newRow("two light sensors reject") << CAR_MODE_LDR2_REJEITA << 0;
}

void TstCar::onlyServoAndManualModesAct()
{
    QFETCH(TCarTaskMode, mode);
    QFETCH(int, driveCalls);
    TCarRig rig;
    rig.car.UpdateServo(100, 50);
    rig.car.FMode = mode;
    // Two Updates with servo positions set: only manual drives, and nothing reaches the kit.
    rig.car.Update(false);
    rig.car.Update(false);
    QCOMPARE(rig.driveCalls, driveCalls);
    // The mode is reported once however many Updates follow.
    QCOMPARE(rig.reported, QList<TCarTaskMode>{mode});
    // Servo positions were set, but outside servo mode no frame goes out within 150 ms.
    QVERIFY(!rig.kit.WaitForCount(1, 150ms));
}

// segue picks following over rejecting; single picks one light sensor over two, and the line
// sensor ignores it, as the "double ignored" row shows.
void TstCar::senseModes_data()
{
    QTest::addColumn<TSenseCarType>("kind");
    QTest::addColumn<bool>("segue");
    QTest::addColumn<bool>("single");
    QTest::addColumn<TCarTaskMode>("mode");
    QTest::newRow("line follow") << SENSE_CAR_IRD << true << true << CAR_MODE_IRD_SEGUE;
    QTest::newRow("line follow, double ignored") << SENSE_CAR_IRD << true << false << CAR_MODE_IRD_SEGUE;
    QTest::newRow("line reject") << SENSE_CAR_IRD << false << false << CAR_MODE_IRD_REJEITA;
    QTest::newRow("one light follow") << SENSE_CAR_LDR << true << true << CAR_MODE_LDR1_SEGUE;
    QTest::newRow("one light reject") << SENSE_CAR_LDR << false << true << CAR_MODE_LDR1_REJEITA;
    QTest::newRow("two lights follow") << SENSE_CAR_LDR << true << false << CAR_MODE_LDR2_SEGUE;
    QTest::newRow("two lights reject") << SENSE_CAR_LDR << false << false << CAR_MODE_LDR2_REJEITA;
}

void TstCar::senseModes()
{
    QFETCH(TSenseCarType, kind);
    QFETCH(bool, segue);
    QFETCH(bool, single);
    QFETCH(TCarTaskMode, mode);
    TCarRig rig;
    rig.car.SenseInit(kind);
    rig.car.EnableSenseMode(true);
    // Enabling straight after SenseInit gives the follow mode of the sensor kind, single for
    // light.
    QCOMPARE(rig.car.FMode.load(), kind == SENSE_CAR_IRD ? CAR_MODE_IRD_SEGUE : CAR_MODE_LDR1_SEGUE);

    // Settings alone never move the mode; enabling the sensor applies them.
    rig.car.FMode = CAR_MODE_MANUAL;
    rig.car.SetSenseModeSegue(segue);
    rig.car.SetSenseTypeSingle(single);
    QCOMPARE(rig.car.FMode.load(), CAR_MODE_MANUAL);
    rig.car.EnableSenseMode(true);
    QCOMPARE(rig.car.FMode.load(), mode);
    // Turning the sensor off goes back to MANUAL, not to whatever mode came before the enable.
    rig.car.EnableSenseMode(false);
    QCOMPARE(rig.car.FMode.load(), CAR_MODE_MANUAL);
}

// Each switch returns its new flag; SwitchSenseMode flips follow and reject for both sensor kinds
// together, while SwitchSenseModeSingle changes only the light sensor's mode.
void TstCar::senseSwitchesReturnTheirFlag()
{
    TCarRig rig;
    rig.car.SenseInit(SENSE_CAR_LDR);
    QCOMPARE(rig.car.SwitchSenseMode(), false);
    QCOMPARE(rig.car.FLDRMode, CAR_MODE_LDR1_REJEITA);
    QCOMPARE(rig.car.FIRDMode, CAR_MODE_IRD_REJEITA);
    QCOMPARE(rig.car.SwitchSenseModeSingle(), false);
    QCOMPARE(rig.car.FLDRMode, CAR_MODE_LDR2_REJEITA);
    QCOMPARE(rig.car.FIRDMode, CAR_MODE_IRD_REJEITA);
    QCOMPARE(rig.car.SwitchSenseMode(), true);
    QCOMPARE(rig.car.FLDRMode, CAR_MODE_LDR2_SEGUE);
}

// Each call alternates: after SenseInit(SENSE_CAR_IRD) the first gives MANUAL and the second
// IRD_SEGUE.
void TstCar::oldStyleSenseToggle()
{
    TCarRig rig;
    rig.car.SenseInit(SENSE_CAR_IRD);
    rig.car.SetCarModeSenseOld();
    QCOMPARE(rig.car.FMode.load(), CAR_MODE_MANUAL);
    rig.car.SetCarModeSenseOld();
    QCOMPARE(rig.car.FMode.load(), CAR_MODE_IRD_SEGUE);
}

// Exit forces STOP and resets the car type to ZCAR_TYPE_RESERVED without sending any frame within
// 100 ms.
void TstCar::exitStopsAndForgetsType()
{
    TCarRig rig;
    rig.car.FMode = CAR_MODE_SERVO;
    rig.car.Exit();
    QCOMPARE(rig.car.FMode.load(), CAR_MODE_STOP);
    QCOMPARE(rig.car.FTipo.load(), ZCAR_TYPE_RESERVED);
    QVERIFY(!rig.kit.WaitForCount(1, 100ms));
}

// Plain arrows give 1 to 4; with the modifier, right and left become 5 and 6, down stays 2 and up
// gives 0; any other key gives 0.
void TstCar::heldKeyCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("code");
    QTest::newRow("up") << VKey::UP << false << 1;
    QTest::newRow("down") << VKey::DOWN << false << 2;
    QTest::newRow("right") << VKey::RIGHT << false << 3;
    QTest::newRow("left") << VKey::LEFT << false << 4;
    QTest::newRow("modified right") << VKey::RIGHT << true << 5;
    QTest::newRow("modified left") << VKey::LEFT << true << 6;
    QTest::newRow("modified down") << VKey::DOWN << true << 2;
    QTest::newRow("modified up is nothing") << VKey::UP << true << 0;
    QTest::newRow("other key") << int('A') << false << 0;
}

void TstCar::heldKeyCodes()
{
    QFETCH(int, key);
    QFETCH(bool, modified);
    QFETCH(int, code);
    QCOMPARE(int(TDriving::HeldKeyCode(key, modified)), code);
}

// With start off nothing moves, whatever is held. Pads are tested in a fixed order, so forward
// beats back. A held key code outranks a held pad: code 4 with TD held gives FRENTE_ESQUERDA.
void TstCar::touchCommandPriority_data()
{
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("started");
    QTest::addColumn<TCarMove>("move");
    QTest::newRow("nothing") << QList<int>{} << 0 << true << TCarMove::PARADO;
    QTest::newRow("start switch off") << QList<int>{PAD_FRENTE} << 1 << false << TCarMove::PARADO;
    QTest::newRow("F and T: first test wins") << QList<int>{PAD_FRENTE, PAD_TRAS} << 0 << true << TCarMove::FRENTE;
    QTest::newRow("TD with left key") << QList<int>{PAD_TRAS_DIR} << 4 << true << TCarMove::FRENTE_ESQUERDA;
    QTest::newRow("FD") << QList<int>{PAD_FRE_DIR} << 0 << true << TCarMove::FRENTE_DIREITA;
    QTest::newRow("TE") << QList<int>{PAD_TRAS_ESQ} << 0 << true << TCarMove::TRAS_ESQUERDA;
    QTest::newRow("ctrl left") << QList<int>{} << 6 << true << TCarMove::TRAS_ESQUERDA;
    QTest::newRow("ctrl right") << QList<int>{} << 5 << true << TCarMove::TRAS_DIREITA;
    QTest::newRow("down key") << QList<int>{} << 2 << true << TCarMove::TRAS;
}

void TstCar::touchCommandPriority()
{
    QFETCH(QList<int>, held);
    QFETCH(int, key);
    QFETCH(bool, started);
    QFETCH(TCarMove, move);
    TDriveRig rig;
    // GetTouchCommand reads only these fields, so the rig is set directly and no Step is needed.
    rig.drive.FStartOn = started;
    for (int button : held)
        rig.drive.FPadHeld[button] = true;
    // The key's code is stored as a THeldKey, as HeldKeyCode would give it.
    rig.drive.KeyCarMove = THeldKey(key);
    QCOMPARE(rig.drive.GetTouchCommand(), move);
}

void TstCar::movementSentOnceStopRepeats()
{
    TDriveRig rig;
    QVERIFY(rig.Step()); // first code always counts (255 before)
    QVERIFY(rig.Step()); // PARADO raises on every step
    rig.drive.KeyDown(VKey::UP, false);
    // Pressing Up changes the code to FRENTE, which raises a frame once.
    QVERIFY(rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::FRENTE));
    QVERIFY(!rig.Step()); // held: nothing more
    rig.drive.KeyUp();
    // Releasing returns to PARADO, which raises again and keeps raising on each step.
    QVERIFY(rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::PARADO));
}

void TstCar::touchSwitchHandedOverOnlyWhenItChanged()
{
    // Locking the touch switch is handed to the user-interface thread once, not on
    // every pass; again only after the window unlocked it.
    TDriveRig rig;
    rig.drive.FTouchSwitchOn = [&] {
        ++rig.touchSwitchOn;
        rig.drive.FTouchSwitchLocked = true; // what the window reports back
    };
    // Only the first pass hands over: the callback marks the switch locked, so the next four see
    // nothing to change.
    for (int pass = 0; pass < 5; ++pass)
        rig.Step();
    QCOMPARE(rig.touchSwitchOn, 1);
    rig.drive.FTouchSwitchLocked = false; // the claw went off: the switch is enabled again
    // Two passes after unlocking give one more hand-over, for a total of 2.
    rig.Step();
    rig.Step();
    QCOMPARE(rig.touchSwitchOn, 2);
}

// In the motor lab a frame is raised only while LabMotUpdate is set, and each pass clears it;
// LabMotSentido picks TRAS over FRENTE.
void TstCar::labMotorSendsOnlyOnDirectionOrSpeedChange()
{
    TDriveRig rig;
    rig.link.EnterActivity(ZVORA_LABMOTOR);
    rig.drive.LabMotUpdate = true;
    QVERIFY(rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::FRENTE));
    // Without a new update flag the same direction raises nothing.
    QVERIFY(!rig.Step());
    // Same direction again (a speed change): still sent.
    rig.drive.LabMotUpdate = true;
    QVERIFY(rig.Step());
    rig.drive.LabMotSentido = true;
    rig.drive.LabMotUpdate = true;
    QVERIFY(rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::TRAS));
    QVERIFY(!rig.drive.LabMotUpdate);
    QCOMPARE(rig.touchSwitchOn, 0); // the lab motor has no touch row
}

// In the programmed-car activity the left key's command is stored in the car record but no
// settings frame is raised.
void TstCar::programmedCarStoresWithoutRaising()
{
    TDriveRig rig;
    rig.link.EnterActivity(ZVORA_LABPROG);
    rig.drive.KeyDown(VKey::LEFT, false);
    QVERIFY(!rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::FRENTE_ESQUERDA));
}

// With touch control off, the drive step reads the window's motion command once and its PARADO
// wins over the held forward pad; the touch switch is still handed over once.
void TstCar::motionDrivingAsksTheWindow()
{
    TDriveRig rig;
    rig.drive.CarCtrlTouch = false;
    rig.drive.FPadHeld[PAD_FRENTE] = true;
    QVERIFY(rig.Step());
    QCOMPARE(rig.link.CarRecord().Fcommand.load(), std::uint16_t(TCarMove::PARADO));
    QCOMPARE(rig.motionReads, 1);
    QCOMPARE(rig.touchSwitchOn, 1);
}

// A GUI-less main: only a QCoreApplication, which is all processEvents in Step needs.
QTEST_GUILESS_MAIN(TstCar)
#include "tst_car.moc"
