// The car activities: which car mode and frames each switch and slider gives.
#include "windowrig.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QStackedWidget>

using namespace std::chrono_literals;

namespace {
// The expected mode frame for a mode number: the middle byte is 2 for CAR_MODE_STOP and 1 for any
// other, so Mode(CAR_MODE_STOP) equals ExpectByteFrame(2, 2, CAR_MODE_STOP).
QByteArray Mode(int mode)
{
    return ExpectByteFrame(2, mode == CAR_MODE_STOP ? 2 : 1, mode);
}

// Waits until the frames other than the repeated stop code have settled.
QList<QByteArray> Settle(const TWindowRig& rig, int from)
{
    // Only frames from index from onward count, with the repeated stop frames removed, so the
    // steady stop stream never counts as a change.
    QList<QByteArray> last = WithoutStopStream(rig.kit.Bytes().mid(from));
    // Restarted on each change; the loop ends once the filtered list has held still for
    // kQuietPasses, its tick count measured against elapsed milliseconds.
    QElapsedTimer quiet;
    quiet.start();
    // Caps the whole wait at 5000 ms even if frames keep changing.
    QElapsedTimer total;
    total.start();
    while (quiet.elapsed() < kQuietPasses.count() && total.elapsed() < 5000) {
        // Polls every 20 ms; qWait processes events meanwhile, so queued sends and UI updates go
        // on.
        QTest::qWait(20);
        const auto now = WithoutStopStream(rig.kit.Bytes().mid(from));
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
    // Returns the last list even when the cap ran out; callers that only need the wait ignore it.
    return last;
}

// A step: a widget name to click, or "Name=value" to move a slider.
void Do(TWindowRig& rig, const QString& step)
{
    // Exactly two parts means a slider name and its value, so "TrackBarSD=50" sets slider
    // TrackBarSD to 50; anything else, such as "SwCarGarra", is clicked as a whole name.
    const auto parts = step.split(QLatin1Char('='));
    if (parts.size() == 2)
        rig.Find<QSlider>(qPrintable(parts[0]))->setValue(parts[1].toInt());
    else
        rig.Click(qPrintable(step));
}
} // namespace

// Window-level tests: each builds a TWindowRig, chooses a menu entry and drives the car screens
// through clicks, slider moves and key presses, then checks the frames the kit received and the
// car's mode.
class TstCarScreens : public QObject {
    Q_OBJECT

private slots:
    void startFrames_data();
    void startFrames();
    void modesAndFrames_data();
    void modesAndFrames();
    void refusedWithoutKitNetwork();
    void motorDirectionBeforeStart();
    void followSettingWhileSensorOff();
    void sumoHasNoSmartRow();
    void smartDrivingSetsFullSpeed();
    void startSwitchGatesTheRows();
    void lightSensorsCombined();
    void lingeringClawIsTurnedOffOnEntry();
    void padButtons_data();
    void padButtons();
    void speedSliderClickSendsTheSpeed();
    void texts_data();
    void texts();
    void piesPointToTheCentre();
    void switchFramesExactlyOnce_data();
    void switchFramesExactlyOnce();
    void modeChangeOffTheKitNetworkSendsNothing_data();
    void modeChangeOffTheKitNetworkSendsNothing();
};

// Each start sends an activity frame with a per-entry value, then Mode(2), then the settings: the
// smart and sumo entries share 2, the line and light followers share 3, and the motor lab uses 4.
void TstCarScreens::startFrames_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QList<QByteArray>>("expected");
    const auto drive = ExpectCarSettings(0, 100, 100);
    QTest::newRow("explorer") << int(enListBoxMenu::EXPLORADOR)
                              << QList<QByteArray>{ExpectByteFrame(0, 1, 1), Mode(2), drive};
    QTest::newRow("smart") << int(enListBoxMenu::INTELIGENTE)
                           << QList<QByteArray>{ExpectByteFrame(0, 1, 2), Mode(2), drive};
    QTest::newRow("sumo") << int(enListBoxMenu::SUMO) << QList<QByteArray>{ExpectByteFrame(0, 1, 2), Mode(2), drive};
    QTest::newRow("line follower") << int(enListBoxMenu::INFRARED)
                                   << QList<QByteArray>{ExpectByteFrame(0, 1, 3), Mode(2), drive};
    QTest::newRow("light follower") << int(enListBoxMenu::LDR)
                                    << QList<QByteArray>{ExpectByteFrame(0, 1, 3), Mode(2), drive};
    // The motor lab sends its direction and its own speed; the curve is not its business.
    QTest::newRow("lab motor") << int(enListBoxMenu::LAB_MOTOR)
                               << QList<QByteArray>{ExpectByteFrame(0, 1, 4), Mode(2), ExpectCarSettings(2, 50, 0)};
}

void TstCarScreens::startFrames()
{
    QFETCH(int, entry);
    QFETCH(QList<QByteArray>, expected);
    TWindowRig rig;
    rig.Choose(enListBoxMenu(entry));
    rig.Click("SwCarStart");
    // Only the first expected.size() frames are compared; frames that follow, such as a repeated
    // stop, are ignored.
    QVERIFY(rig.kit.WaitForCount(int(expected.size()), 3s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(0, expected.size())), Describe(expected));
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_MANUAL);
}

// steps are Do strings; expected lists the frames after start, with Informative applied to the
// captured bytes; mode is the car's final FMode.
void TstCarScreens::modesAndFrames_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<int>("mode");

    QTest::newRow("explorer, claw on") << int(enListBoxMenu::EXPLORADOR) << QStringList{"SwCarGarra"}
                                       << QList<QByteArray>{Mode(0), ExpectServo(0, 90, 200), ExpectServo(1, 90, 90)}
                                       << int(CAR_MODE_SERVO);
    // Moving TrackBarSD to 50 resends servo 1 as (90, 50); moving TrackBarAF to 120 then sends
    // servo 0 as (120, 50).
    QTest::newRow("explorer, arm and claw moved")
        << int(enListBoxMenu::EXPLORADOR) << QStringList{"SwCarGarra", "TrackBarSD=50", "TrackBarAF=120"}
        << QList<QByteArray>{Mode(0), ExpectServo(0, 90, 200), ExpectServo(1, 90, 90), ExpectServo(1, 90, 50),
                             ExpectServo(0, 120, 50)}
        << int(CAR_MODE_SERVO);
    // Turning the claw off sends Mode(2) and drives by hand again.
    QTest::newRow("explorer, claw off") << int(enListBoxMenu::EXPLORADOR) << QStringList{"SwCarGarra", "SwCarGarra"}
                                        << QList<QByteArray>{Mode(0), ExpectServo(0, 90, 200), ExpectServo(1, 90, 90),
                                                             Mode(2)}
                                        << int(CAR_MODE_MANUAL);
    QTest::newRow("smart on") << int(enListBoxMenu::INTELIGENTE) << QStringList{"SwInteliMode"}
                              << QList<QByteArray>{Mode(9)} << int(CAR_MODE_INTELIGENTE);
    QTest::newRow("smart on, off") << int(enListBoxMenu::INTELIGENTE) << QStringList{"SwInteliMode", "SwInteliMode"}
                                   << QList<QByteArray>{Mode(9), Mode(2)} << int(CAR_MODE_MANUAL);
    QTest::newRow("line, sensor on") << int(enListBoxMenu::INFRARED) << QStringList{"SwSenseEnable"}
                                     << QList<QByteArray>{Mode(3)} << int(CAR_MODE_IRD_SEGUE);
    QTest::newRow("line, sensor on, reject")
        << int(enListBoxMenu::INFRARED) << QStringList{"SwSenseEnable", "SwSenseMode"}
        << QList<QByteArray>{Mode(3), Mode(4)} << int(CAR_MODE_IRD_REJEITA);
    QTest::newRow("light, sensor on") << int(enListBoxMenu::LDR) << QStringList{"SwSenseEnable"}
                                      << QList<QByteArray>{Mode(5)} << int(CAR_MODE_LDR1_SEGUE);
    QTest::newRow("light, double") << int(enListBoxMenu::LDR) << QStringList{"SwSenseEnable", "SwSenseType"}
                                   << QList<QByteArray>{Mode(5), Mode(7)} << int(CAR_MODE_LDR2_SEGUE);
    QTest::newRow("light, reject, double")
        << int(enListBoxMenu::LDR) << QStringList{"SwSenseEnable", "SwSenseMode", "SwSenseType"}
        << QList<QByteArray>{Mode(5), Mode(6), Mode(8)} << int(CAR_MODE_LDR2_REJEITA);
    QTest::newRow("sensor off") << int(enListBoxMenu::INFRARED) << QStringList{"SwSenseEnable", "SwSenseEnable"}
                                << QList<QByteArray>{Mode(3), Mode(2)} << int(CAR_MODE_MANUAL);
    QTest::newRow("lab motor, direction") << int(enListBoxMenu::LAB_MOTOR) << QStringList{"SwLabMotSentido"}
                                          << QList<QByteArray>{ExpectCarSettings(1, 50, 0)} << int(CAR_MODE_MANUAL);
    QTest::newRow("lab motor, speed") << int(enListBoxMenu::LAB_MOTOR) << QStringList{"TrackBarVel=75"}
                                      << QList<QByteArray>{ExpectCarSettings(2, 75, 0)} << int(CAR_MODE_MANUAL);
    QTest::newRow("lab motor, direction and back")
        << int(enListBoxMenu::LAB_MOTOR) << QStringList{"SwLabMotSentido", "SwLabMotSentido"}
        << QList<QByteArray>{ExpectCarSettings(1, 50, 0), ExpectCarSettings(2, 50, 0)} << int(CAR_MODE_MANUAL);
    // Starting and then clicking start again: the stop mode frame comes first, then the settings,
    // and the mode ends at CAR_MODE_STOP.
    QTest::newRow("start off") << int(enListBoxMenu::SUMO) << QStringList{"SwCarStart"}
                               << QList<QByteArray>{Mode(1), ExpectCarSettings(2, 100, 100)} << int(CAR_MODE_STOP);
    // The direction chosen before stopping, 1 here, is kept in the settings that follow the stop
    // frame.
    QTest::newRow("start off, direction on")
        << int(enListBoxMenu::LAB_MOTOR) << QStringList{"SwLabMotSentido", "SwCarStart"}
        << QList<QByteArray>{ExpectCarSettings(1, 50, 0), Mode(1), ExpectCarSettings(1, 50, 0)} << int(CAR_MODE_STOP);
}

void TstCarScreens::modesAndFrames()
{
    QFETCH(int, entry);
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(int, mode);
    TWindowRig rig;
    rig.Choose(enListBoxMenu(entry));
    rig.Start();
    // Waits out the start frames so that from counts only what the steps send.
    Settle(rig, 0);
    const int from = rig.kit.Count();
    for (const QString& step : steps) {
        Do(rig, step);
        // Each step settles against the same from, so frames add up across steps instead of being
        // reset.
        Settle(rig, from);
    }
    QCOMPARE(Describe(Informative(rig.kit.Bytes().mid(from))), Describe(expected));
    QCOMPARE(int(rig.window->Car().FMode.load()), mode);
}

void TstCarScreens::refusedWithoutKitNetwork()
{
    // A network name other than the kit's, so starting must be refused.
    TWindowRig rig(QStringLiteral("EscolaWiFi"));
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Click("SwCarStart");
    QCOMPARE(rig.messages.FTexts, QStringList{"Conecte-se em seu Zelvora primeiro!"});
    QCOMPARE(rig.Text("LbCarStart"), QStringLiteral("Desativado"));
    QVERIFY(rig.Checked("SwCarStart"));
    // The refusal never starts the link's loop thread.
    QVERIFY(!rig.window->Link().LoopThreadAlive());
    // Back off half a second after the message was closed.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Checked("SwCarStart"), 3000);
    // Still one message after the switch went back: the automatic uncheck does not refuse again.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    // A refused start sends no frame at all.
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
}

// Before start the speed slider is disabled and the direction switch sends nothing; start then
// sends the direction the switch shows, 1, instead of the default 2.
void TstCarScreens::motorDirectionBeforeStart()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::LAB_MOTOR);
    QVERIFY(rig.Shown("LytLabMotorVel"));
    QVERIFY(!rig.Shown("LayoutAcel"));
    QVERIFY(!rig.Find<QSlider>("TrackBarVel")->isEnabled());
    rig.Click("SwLabMotSentido");
    QCOMPARE(rig.Text("LbLabMotSentido"), QStringLiteral("Sentido anti-horário"));
    // A direction change before start stays local: no frame within kQuietPasses.
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
    rig.Click("SwCarStart");
    QVERIFY(rig.Find<QSlider>("TrackBarVel")->isEnabled());
    QVERIFY(rig.kit.WaitForCount(3, 3s));
    // Settle from 0 gives every frame since entry, with the stop stream removed.
    QCOMPARE(Describe(Settle(rig, 0)), Describe({ExpectByteFrame(0, 1, 4), Mode(2), ExpectCarSettings(1, 50, 0)}));
    rig.Click("SwCarStart");

    // Back again: the switch keeps its place, but the motor starts clockwise until moved.
    rig.Click("BtBack");
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000); // the leave frames are out
    rig.Choose(enListBoxMenu::LAB_MOTOR);
    QVERIFY(rig.Checked("SwLabMotSentido"));
    // Frames from the first visit are left out of the comparison.
    const int from = rig.kit.Count();
    rig.Click("SwCarStart");
    QVERIFY(rig.kit.WaitForCount(from + 2, 3s));
    // The second start sends no activity frame, only the mode and the settings with direction 2,
    // even though the switch is checked.
    QCOMPARE(Describe(Settle(rig, from)), Describe({Mode(2), ExpectCarSettings(2, 50, 0)}));
    rig.Click("SwCarStart");
}

// The line follower hides the sensor-type row; changing follow and reject while the sensor is off
// only renames the label, and enabling sends the reject mode 4 directly.
void TstCarScreens::followSettingWhileSensorOff()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::INFRARED);
    QVERIFY(!rig.Shown("LytSenseType"));
    QCOMPARE(rig.Text("LbSenseMode"), QStringLiteral("Segue linha"));
    rig.Start();
    const int from = rig.kit.Count();
    rig.Click("SwSenseMode");
    QCOMPARE(rig.Text("LbSenseMode"), QStringLiteral("Rejeita linha"));
    // Nothing beyond the stop stream was sent for the mode switch.
    QVERIFY(Settle(rig, from).isEmpty());
    rig.Click("SwSenseEnable");
    QCOMPARE(Describe(Settle(rig, from)), Describe({Mode(4)}));
    // With the sensor on, both the acceleration and the touch rows are disabled.
    QVERIFY(!rig.Find<QWidget>("LayoutAcel")->isEnabled());
    QVERIFY(!rig.Find<QWidget>("LytTouch")->isEnabled());
}

// Sumo hides the smart row yet keeps the touch row and the ZVORA_INTELIGENTE module; choosing the
// smart entry again after going back shows the row once more.
void TstCarScreens::sumoHasNoSmartRow()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::SUMO);
    QVERIFY(!rig.Shown("LytInteliMode"));
    QVERIFY(rig.Shown("LytTouch"));
    QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_INTELIGENTE);
    rig.Choose(enListBoxMenu::INTELIGENTE);
    rig.Click("BtBack2");
    rig.Choose(enListBoxMenu::INTELIGENTE);
    QVERIFY(rig.Shown("LytInteliMode"));
}

// Turning smart mode on forces the speed slider to 100 and disables the acceleration row; turning
// it off enables the row again but leaves 100 in place.
void TstCarScreens::smartDrivingSetsFullSpeed()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::INTELIGENTE);
    rig.Find<QSlider>("TrackBarSpeed")->setValue(30);
    rig.Start();
    rig.Click("SwInteliMode");
    QCOMPARE(rig.Text("LbInteliMode"), QStringLiteral("Modo inteligente"));
    QCOMPARE(rig.Find<QSlider>("TrackBarSpeed")->value(), 100);
    QVERIFY(!rig.Find<QWidget>("LayoutAcel")->isEnabled());
    rig.Click("SwInteliMode");
    QCOMPARE(rig.Text("LbInteliMode"), QStringLiteral("Modo manual"));
    QCOMPARE(rig.Find<QSlider>("TrackBarSpeed")->value(), 100);
    QVERIFY(rig.Find<QWidget>("LayoutAcel")->isEnabled());
    // Start goes off so the loop stops before the rig is destroyed.
    rig.Click("SwCarStart");
}

// Before start the claw and arm rows are disabled while touch stays enabled; the claw shows the
// arm panel and hides acceleration and the touch switch.
void TstCarScreens::startSwitchGatesTheRows()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    QVERIFY(!rig.Find<QWidget>("LytCarGarra")->isEnabled());
    QVERIFY(!rig.Find<QWidget>("LytCarExp")->isEnabled());
    QVERIFY(rig.Find<QWidget>("LytTouch")->isEnabled());
    QCOMPARE(rig.Text("LbTouch"), QStringLiteral("Teclado"));
    rig.Start();
    QVERIFY(rig.Find<QWidget>("LytCarGarra")->isEnabled());
    rig.Click("SwCarGarra");
    QVERIFY(rig.Shown("LytCarExp"));
    QVERIFY(!rig.Shown("LayoutAcel"));
    QVERIFY(!rig.Find<QWidget>("SwTouch")->isEnabled());
    // Off again: the claw keeps its place, and a new start drives by hand.
    rig.Click("SwCarStart");
    QVERIFY(rig.Checked("SwCarGarra"));
    rig.Click("SwCarStart");
    // Yet the next start is MANUAL, not SERVO; QTRY waits for the loop to apply it.
    QTRY_COMPARE(rig.window->Car().FMode.load(), CAR_MODE_MANUAL);
    rig.Click("SwCarStart");
}

// Reject and double chosen before enabling combine into LDR2_REJEITA once the sensor goes on.
void TstCarScreens::lightSensorsCombined()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::LDR);
    rig.Start();
    rig.Click("SwSenseMode");
    rig.Click("SwSenseType");
    QCOMPARE(rig.Text("LbSenseMode"), QStringLiteral("Rejeita luz"));
    QCOMPARE(rig.Text("LbSenseType"), QStringLiteral("Duplo"));
    rig.Click("SwSenseEnable");
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_LDR2_REJEITA);
    QCOMPARE(rig.Text("LbSenseEnable"), QStringLiteral("Sensor ON"));
    rig.Click("SwSenseEnable");
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_MANUAL);
    QVERIFY(rig.Find<QWidget>("LayoutAcel")->isEnabled());
    // Start goes off with the sensor still on.
    rig.Click("SwCarStart");
    // Start off turns the sensor off with it.
    QVERIFY(!rig.Checked("SwSenseEnable"));
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_STOP);
}

// A claw left on when going back is turned off when the motor lab is entered, which also hides the
// arm panel and enables the touch switch again.
void TstCarScreens::lingeringClawIsTurnedOffOnEntry()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    rig.Click("SwCarGarra");
    rig.Click("BtBack2");
    QVERIFY(rig.Checked("SwCarGarra"));
    rig.Choose(enListBoxMenu::LAB_MOTOR);
    QVERIFY(!rig.Checked("SwCarGarra"));
    QVERIFY(!rig.Shown("LayoutAcel"));
    QVERIFY(!rig.Shown("LytCarExp"));
    QVERIFY(rig.Find<QWidget>("SwTouch")->isEnabled());
}

// Each pad's button name, its caption and the movement code sent while it is held.
void TstCarScreens::padButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("move");
    // The movement codes as the kit knows them, written out: FRENTE 2, FRENTE_ESQUERDA 5,
    // FRENTE_DIREITA 6, TRAS 1, TRAS_ESQUERDA 3, TRAS_DIREITA 4.
    QTest::newRow("F") << QStringLiteral("BtFrente") << "F" << 2;
    QTest::newRow("FE") << QStringLiteral("BtFreEsq") << "FE" << 5;
    QTest::newRow("FD") << QStringLiteral("BtFreDir") << "FD" << 6;
    QTest::newRow("T") << QStringLiteral("BtTras") << "T" << 1;
    QTest::newRow("TE") << QStringLiteral("BtTrasEsq") << "TE" << 3;
    QTest::newRow("TD") << QStringLiteral("BtTrasDir") << "TD" << 4;
}

void TstCarScreens::padButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, move);
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    auto* pad = rig.Find<QPushButton>(qPrintable(button));
    QCOMPARE(pad->text(), text);
    const int from = rig.kit.Count();
    // Pressing sends the code with 100 and 100; the wait compares only frames after from, and the
    // failure message lists them.
    QTest::mousePress(pad, Qt::LeftButton);
    const auto held = ExpectCarSettings(move, 100, 100);
    QVERIFY2(rig.kit.WaitForFrame(held, from, 3s), Describe(rig.kit.Bytes().mid(from)));
    // While held, the last frame stays the movement frame: nothing newer arrives within
    // kQuietPasses.
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 3s));
    QCOMPARE(Hex(rig.kit.Bytes().last()), Hex(held)); // held: nothing more
    const int released = rig.kit.Count();
    QTest::mouseRelease(pad, Qt::LeftButton);
    // Releasing sends code 0 with the same two 100s.
    QVERIFY(rig.kit.WaitForFrame(ExpectCarSettings(0, 100, 100), released, 3s));
    rig.Click("SwCarStart");
}

void TstCarScreens::speedSliderClickSendsTheSpeed()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    // The forward frame must settle before the click so the speed frame can only come from the
    // slider.
    rig.Press("BtFrente"); // a held movement: no stop stream carries the speed by chance
    const auto forward = ExpectCarSettings(int(TCarMove::FRENTE), 100, 100);
    QVERIFY(rig.kit.WaitForFrame(forward, 0, 3s));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 3s));
    const int from = rig.kit.Count();

    auto* speed = rig.Find<QSlider>("TrackBarSpeed");
    // A tenth of the width from the left, halfway down, so the click lands left of the handle,
    // which sits at 100.
    const QPoint nearLeft(speed->width() / 10, speed->height() / 2);
    QTest::mouseClick(speed, Qt::LeftButton, {}, nearLeft);
    const int value = speed->value();
    QVERIFY(value < 100);
    // The new frame keeps FRENTE and the third value 100 and carries whatever value the click left
    // on the slider.
    QVERIFY2(rig.kit.WaitForFrame(ExpectCarSettings(int(TCarMove::FRENTE), value, 100), from, 3s),
             Describe(rig.kit.Bytes().mid(from)));
    rig.Release("BtFrente");
    rig.Click("SwCarStart");
}

void TstCarScreens::texts_data()
{
    // A label by name, or a panel by name that shows the text as a title.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    // Menu entries and step lists shared by the rows below.
    const int explorer = int(enListBoxMenu::EXPLORADOR);
    const int smart = int(enListBoxMenu::INTELIGENTE);
    const int line = int(enListBoxMenu::INFRARED);
    const int light = int(enListBoxMenu::LDR);
    const int motor = int(enListBoxMenu::LAB_MOTOR);
    const QStringList none;
    const QStringList start{"SwCarStart"};
    QTest::newRow("start off") << explorer << none << "LbCarStart"
                               << "Desativado";
    QTest::newRow("start on") << explorer << start << "LbCarStart"
                              << "Ativado";
    QTest::newRow("touch on") << explorer << none << "LbTouch"
                              << "Teclado";
    QTest::newRow("touch off") << explorer << QStringList{"SwTouch"} << "LbTouch"
                               << "Movimento";
    QTest::newRow("claw off") << explorer << start << "LbCarGarra"
                              << "Garra";
    QTest::newRow("claw on") << explorer << QStringList{"SwCarStart", "SwCarGarra"} << "LbCarGarra"
                             << "Garra";
    QTest::newRow("smart off") << smart << none << "LbInteliMode"
                               << "Modo manual";
    QTest::newRow("smart on") << smart << QStringList{"SwCarStart", "SwInteliMode"} << "LbInteliMode"
                              << "Modo inteligente";
    QTest::newRow("sensor off") << line << none << "LbSenseEnable"
                                << "Sensor OFF";
    QTest::newRow("sensor on") << line << QStringList{"SwCarStart", "SwSenseEnable"} << "LbSenseEnable"
                               << "Sensor ON";
    QTest::newRow("follow line") << line << none << "LbSenseMode"
                                 << "Segue linha";
    QTest::newRow("reject line") << line << QStringList{"SwCarStart", "SwSenseMode"} << "LbSenseMode"
                                 << "Rejeita linha";
    QTest::newRow("follow light") << light << none << "LbSenseMode"
                                  << "Segue luz";
    QTest::newRow("reject light") << light << QStringList{"SwCarStart", "SwSenseMode"} << "LbSenseMode"
                                  << "Rejeita luz";
    QTest::newRow("one light sensor") << light << none << "LbSenseType"
                                      << "Simples";
    QTest::newRow("two light sensors") << light << QStringList{"SwCarStart", "SwSenseType"} << "LbSenseType"
                                       << "Duplo";
    QTest::newRow("clockwise") << motor << none << "LbLabMotSentido"
                               << "Sentido horário";
    QTest::newRow("anticlockwise") << motor << QStringList{"SwLabMotSentido"} << "LbLabMotSentido"
                                   << "Sentido anti-horário";
    QTest::newRow("motor speed value") << motor << none << "LabelVelMotor"
                                       << "50";
    // RectSpeed has two titles; each row checks that one of them is present.
    QTest::newRow("curve title") << explorer << none << "RectSpeed"
                                 << "Curva";
    QTest::newRow("speed title") << explorer << none << "RectSpeed"
                                 << "Velocidade";
    QTest::newRow("arm title") << explorer << none << "LytCarExp"
                               << "Controle do Braço";
    QTest::newRow("claw title") << explorer << none << "LytCarExp"
                                << "Controle da Garra";
    QTest::newRow("motor speed title") << motor << none << "LytLabMotorVel"
                                       << "Velocidade do Motor";
}

void TstCarScreens::texts()
{
    QFETCH(int, entry);
    QFETCH(QStringList, steps);
    QFETCH(QString, where);
    QFETCH(QString, text);
    TWindowRig rig;
    rig.Choose(enListBoxMenu(entry));
    // Plain clicks, not Do: these steps name switches only.
    for (const QString& step : steps)
        rig.Click(qPrintable(step));
    // Names starting with Lb or Label are read as labels; any other name is a panel whose child
    // labels are searched.
    if (where.startsWith(QLatin1String("Lb")) || where.startsWith(QLatin1String("Label"))) {
        QCOMPARE(rig.Text(qPrintable(where)), text);
    } else {
        QStringList titles;
        for (const QLabel* label : rig.Find<QWidget>(qPrintable(where))->findChildren<QLabel*>())
            titles << label->text();
        // On failure the message lists every title found, joined by " | ".
        QVERIFY2(titles.contains(text), qPrintable(titles.join(QLatin1String(" | "))));
    }
    // Any row that started the car stops it before the rig goes.
    if (rig.Checked("SwCarStart"))
        rig.Click("SwCarStart");
}

void TstCarScreens::piesPointToTheCentre()
{
    // Each of the four pies around the centre circle shows its round side to it.
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    // Motion driving is chosen so the grid with the pies is shown and can be grabbed.
    rig.Click("SwTouch"); // motion driving shows the indicator
    auto* grid = rig.Find<QWidget>("GPLAcel");
    QVERIFY(grid->isVisible());
    const QImage image = grid->grab().toImage();
    // The centre is taken from the circle's geometry and compared with pixels of the grid's image,
    // so both are in the same coordinates only when both widgets sit directly in the grid.
    const QPointF centre = rig.Find<QWidget>("CircleCentro")->geometry().center();
    for (const char* name : {"PieEsquerda", "PieTras", "PieFrente", "PieDireita"}) {
        const QRect box = rig.Find<QWidget>(name)->geometry();
        // The painted part's centre of mass, against the pie's own box.
        double sx = 0, sy = 0;
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Strong red with little green and blue counts as painted pie; any other pixel is
                // background.
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    sx += x;
                    sy += y;
                    ++count;
                }
            }
        // A pie with no red pixel fails here before the division by count below.
        QVERIFY2(count > 0, name);
        const QPointF mass(sx / count, sy / count);
        const QPointF toMass = mass - QPointF(box.center());
        const QPointF toCentre = centre - QPointF(box.center());
        // A positive dot product means the painted mass leans towards the centre: a left pie with
        // the centre to its right needs its mass right of its box's middle.
        QVERIFY2(toMass.x() * toCentre.x() + toMass.y() * toCentre.y() > 0, name);
    }
}

void TstCarScreens::switchFramesExactlyOnce_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QList<QByteArray>>("on");
    QTest::addColumn<QList<QByteArray>>("off");
    // Neither activity repeats a stop code here (the motor has none, the explorer
    // drives forward with Up held), so every frame counts: nothing is collapsed.
    QTest::newRow("lab motor") << int(enListBoxMenu::LAB_MOTOR)
                               << QList<QByteArray>{Mode(2), ExpectCarSettings(2, 50, 0)}
                               << QList<QByteArray>{Mode(1), ExpectCarSettings(2, 50, 0)};
    QTest::newRow("explorer, Up held") << int(enListBoxMenu::EXPLORADOR)
                                       << QList<QByteArray>{Mode(2), ExpectCarSettings(2, 100, 100)}
                                       << QList<QByteArray>{Mode(1), ExpectCarSettings(2, 100, 100)};
}

void TstCarScreens::switchFramesExactlyOnce()
{
    // On: the mode, then the settings. Off: the stop mode, then the settings, so the
    // kit's last word is the settings. Once each, every time: a loop that learns of
    // the new mode twice (from the change and from the flag) sends it twice, and a
    // mode that overtakes the settings leaves the kit on the mode.
    QFETCH(int, entry);
    QFETCH(QList<QByteArray>, on);
    QFETCH(QList<QByteArray>, off);
    TWindowRig rig;
    // The pacer ignores its duration so the 40 rounds run quickly.
    rig.window->Link().UDPSrv().SetPacer([](std::chrono::milliseconds) {}); // many rounds, quickly
    rig.Choose(enListBoxMenu(entry));
    // Up is pressed once and stays held for every round.
    QTest::keyPress(rig.window.get(), Qt::Key_Up);
    for (int round = 0; round < 40; ++round) {
        const int from = rig.kit.Count();
        // Only the first round expects the activity frame, carrying the link's module; later
        // rounds reuse the activity.
        QList<QByteArray> expected = round == 0
                                         ? QList<QByteArray>{ExpectByteFrame(0, 1, rig.window->Link().moduloAtivo())}
                                         : QList<QByteArray>{};
        expected += on;
        rig.Click("SwCarStart");
        // Waits for the start frames before stopping, so the stop cannot slip in between them.
        QVERIFY(rig.kit.WaitForCount(from + int(expected.size()), 3s));
        expected += off;
        rig.Click("SwCarStart");
        // The loop thread ends only after sending the stop frames; Flush then drains whatever is
        // in transit before the exact comparison.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
        QVERIFY(rig.kit.Flush(3s));
        QCOMPARE(Describe(rig.kit.Bytes().mid(from)), Describe(expected));
    }
}

// Mode-changing switches send nothing once off the kit network; only the claw row expects frames.
void TstCarScreens::modeChangeOffTheKitNetworkSendsNothing_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("smart on") << int(enListBoxMenu::INTELIGENTE) << QStringList{"SwInteliMode"} << QList<QByteArray>{};
    QTest::newRow("line sensor on") << int(enListBoxMenu::INFRARED) << QStringList{"SwSenseEnable"}
                                    << QList<QByteArray>{};
    QTest::newRow("light sensors, reject")
        << int(enListBoxMenu::LDR) << QStringList{"SwSenseEnable", "SwSenseMode"} << QList<QByteArray>{};
    // Servo positions never look at the link; the mode frame does.
    QTest::newRow("claw on") << int(enListBoxMenu::EXPLORADOR) << QStringList{"SwCarGarra"}
                             << QList<QByteArray>{ExpectServo(0, 90, 200), ExpectServo(1, 90, 90)};
}

void TstCarScreens::modeChangeOffTheKitNetworkSendsNothing()
{
    // Driving, the computer leaves the kit network; then a switch changes the car's mode.
    QFETCH(int, entry);
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, expected);
    TWindowRig rig;
    rig.Choose(enListBoxMenu(entry));
    rig.Start();
    // Joining another network leaves the kit network; the status label confirms it before anything
    // is counted.
    rig.network->Join(QStringLiteral("CasaWiFi"), true);
    QTRY_COMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    // Frames sent before leaving are drained so that from counts only what the steps send.
    QVERIFY(rig.kit.Flush(3s));
    const int from = rig.kit.Count();
    for (const QString& step : steps)
        Do(rig, step);
    // Waits until nothing new has arrived for kQuietPasses, up to 5 s, so a late frame would still
    // be caught.
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 5s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(from)), Describe(expected));
    QVERIFY(rig.window->Link().LoopThreadAlive()); // the loop runs on; it only sends nothing
}

QTEST_MAIN(TstCarScreens)
#include "tst_carscreens.moc"
