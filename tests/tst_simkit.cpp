// The Kit virtual's model: frames in, kit state out; its time stepping; the
// buzzer's tone; and its loopback port fed by the link's own socket.
#include "kitreceiver.h"
#include "link/kitframe.h"
#include "link/kitsocket.h"
#include "sim/kitvirtual.h"
#include "sim/simkit.h"
#include "sim/tonegenerator.h"

#include <QTest>
#include <cmath>
#include <vector>

using namespace std::chrono_literals;

namespace {
// A frame and the model time it arrives at.
struct TTimed {
    // The model time, in milliseconds, passed to Receive with this frame.
    qint64 at = 0;
    QByteArray bytes;
};
using TTimedList = QList<TTimed>;

TTimed At(qint64 at, const QByteArray& bytes)
{
    return {at, bytes};
}

QByteArray WithBadCheck(QByteArray frame)
{
    // Byte 11 is the last of the 12-byte frame. XOR with a nonzero constant always changes it, so
    // the check byte no longer matches. The frame is taken by value, so the caller's copy is
    // untouched.
    frame[11] = char(frame[11] ^ 0x5A);
    return frame;
}

void Feed(TSimKit& kit, const TTimedList& frames)
{
    // Frames are delivered in list order with their own times; model time moves only through these
    // timestamps.
    for (const TTimed& f : frames)
        kit.Receive(f.bytes, f.at);
}

// The LED file of the lab engine's example: red 500 ms blinking at 1 Hz, then green 1000 ms off.
TTimedList LedFile(int mode)
{
    // Four frames: the LED context, event 1 (red, 500 ms, value 2, which blinks at 1 Hz), event 2
    // (green, 1000 ms, value 0, off), and at 200 ms a sub-command 2 frame carrying mode. The tests
    // use 2 to play once, 3 to loop and 4 to end the loop after its pass.
    return {At(0, ExpectByteFrame(0, 1, ZVORA_LABLED)), At(0, ExpectLabEvent(1, KitDevice::LED_RED, 500, 2)),
            At(100, ExpectLabEvent(2, KitDevice::LED_GREEN, 1000, 0)), At(200, ExpectByteFrame(3, 2, mode))};
}

int ZeroCrossings(const std::vector<std::int16_t>& samples)
{
    int crossings = 0;
    int last = 0;
    for (std::int16_t s : samples) {
        // sign is -1, 0 or 1.
        const int sign = (s > 0) - (s < 0);
        // Zero samples are skipped and last keeps the last nonzero sign. So 5, 0, -3 counts one
        // crossing, and a run of zeros counts none.
        if (sign != 0 && last != 0 && sign != last)
            ++crossings;
        if (sign != 0)
            last = sign;
    }
    return crossings;
}
} // namespace

// Needed so TTimedList can be used as a QTest data column.
Q_DECLARE_METATYPE(TTimed)
Q_DECLARE_METATYPE(TCarMove)

class TstSimKit : public QObject {
    Q_OBJECT
private slots:
    void decodesFrames_data();
    void decodesFrames();
    void logsInWords_data();
    void logsInWords();
    void keepsTheLastFrames();
    void drives_data();
    void drives();
    void staysOnTheFloor();
    void turnsTheLabMotor_data();
    void turnsTheLabMotor();
    void playsLabFiles_data();
    void playsLabFiles();
    void blinksAtTheEventsFrequency();
    void restsWithoutWakeUps();
    void toneHasTheAskedFrequency_data();
    void toneHasTheAskedFrequency();
    void toneChangesNoteWithoutAJump();
    void receivesTheLinksDatagramsOnLoopback();
    void timesOnlyWhatMoves();
};

void TstSimKit::decodesFrames_data()
{
    QTest::addColumn<TTimedList>("frames");
    QTest::addColumn<int>("context");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("curve");
    QTest::addColumn<int>("claw");
    QTest::addColumn<int>("arm");
    QTest::addColumn<int>("faults");

    // A fresh kit: no activity, stopped, servos at the sliders' defaults.
    QTest::newRow("nothing") << TTimedList{} << 0 << 1 << 0 << 0 << 100 << 90 << 90 << 0;
    // Movements 0 to 6 are all accepted; speed and curve are offset by the movement number so each
    // row checks its own values.
    for (int move = 0; move <= 6; ++move)
        QTest::addRow("movement %d", move) << TTimedList{At(0, ExpectCarSettings(move, 40 + move, 60 + move))} << 0 << 1
                                           << move << 40 + move << 60 + move << 90 << 90 << 0;
    // The faulty second frame changes nothing: the first frame's values stay, two frames are
    // counted and one is faulty.
    QTest::newRow("movement 7 is no movement")
        << TTimedList{At(0, ExpectCarSettings(2, 50, 80)), At(1, ExpectCarSettings(7, 10, 10))} << 0 << 1 << 2 << 50
        << 80 << 90 << 90 << 1;
    for (int context = 0; context <= 7; ++context)
        QTest::addRow("context %d", context)
            << TTimedList{At(0, ExpectByteFrame(0, 1, context))} << context << 1 << 0 << 0 << 100 << 90 << 90 << 0;
    QTest::newRow("context 8 does not exist")
        << TTimedList{At(0, ExpectByteFrame(0, 1, 1)), At(1, ExpectByteFrame(0, 1, 8))} << 1 << 1 << 0 << 0 << 100 << 90
        << 90 << 1;
    // Mode 1 is left out because it is only accepted on sub-command 2, as the rows below show.
    for (int mode : {0, 2, 3, 4, 5, 6, 7, 8, 9})
        QTest::addRow("mode %d", mode) << TTimedList{At(0, ExpectByteFrame(2, 1, mode))} << 0 << mode << 0 << 0 << 100
                                       << 90 << 90 << 0;
    QTest::newRow("stop") << TTimedList{At(0, ExpectByteFrame(2, 1, 2)), At(1, ExpectByteFrame(2, 2, 1))} << 0 << 1 << 0
                          << 0 << 100 << 90 << 90 << 0;
    // Mode 1 sent on sub-command 1 is refused, and the earlier mode 2 stays.
    QTest::newRow("stop on the run sub-command")
        << TTimedList{At(0, ExpectByteFrame(2, 1, 2)), At(1, ExpectByteFrame(2, 1, 1))} << 0 << 2 << 0 << 0 << 100 << 90
        << 90 << 1;
    // Sub-command 2 accepts only mode 1.
    QTest::newRow("run mode on the stop sub-command")
        << TTimedList{At(1, ExpectByteFrame(2, 2, 2))} << 0 << 1 << 0 << 0 << 100 << 90 << 90 << 1;
    QTest::newRow("mode 10") << TTimedList{At(1, ExpectByteFrame(2, 1, 10))} << 0 << 1 << 0 << 0 << 100 << 90 << 90
                             << 1;
    // Right after a mode change the claw frame carries the not-yet-sent marker in the arm's slot.
    QTest::newRow("claw with the arm not sent yet")
        << TTimedList{At(0, ExpectServo(0, 120, 200))} << 0 << 1 << 0 << 0 << 100 << 120 << 90 << 0;
    QTest::newRow("claw then arm") << TTimedList{At(0, ExpectServo(0, 120, 200)), At(100, ExpectServo(1, 120, 30))} << 0
                                   << 1 << 0 << 0 << 100 << 120 << 30 << 0;
    // Claw 85 and arm 15 are accepted as the ends of their ranges. A claw of 300 and an arm of 14
    // are refused as faults and leave the 90 defaults.
    QTest::newRow("claw at its ends") << TTimedList{At(0, ExpectServo(0, 85, 0)), At(1, ExpectServo(1, 0, 15))} << 0
                                      << 1 << 0 << 0 << 100 << 85 << 15 << 0;
    QTest::newRow("claw beyond its range")
        << TTimedList{At(0, ExpectServo(0, 300, 90))} << 0 << 1 << 0 << 0 << 100 << 90 << 90 << 1;
    QTest::newRow("arm below its range") << TTimedList{At(0, ExpectServo(1, 90, 14))} << 0 << 1 << 0 << 0 << 100 << 90
                                         << 90 << 1;
    QTest::newRow("bad check byte") << TTimedList{At(0, WithBadCheck(ExpectCarSettings(2, 100, 100)))} << 0 << 1 << 0
                                    << 0 << 100 << 90 << 90 << 1;
    QTest::newRow("bad check byte on a context")
        << TTimedList{At(0, WithBadCheck(ExpectByteFrame(0, 1, 3)))} << 0 << 1 << 0 << 0 << 100 << 90 << 90 << 1;
    // 11 bytes is one short of the 12-byte frame; the next row sends 13.
    QTest::newRow("short datagram") << TTimedList{At(0, ExpectCarSettings(2, 100, 100).left(11))} << 0 << 1 << 0 << 0
                                    << 100 << 90 << 90 << 1;
    QTest::newRow("long datagram") << TTimedList{At(0, ExpectByteFrame(2, 1, 2) + '\0')} << 0 << 1 << 0 << 0 << 100
                                   << 90 << 90 << 1;
    QTest::newRow("empty datagram") << TTimedList{At(0, QByteArray())} << 0 << 1 << 0 << 0 << 100 << 90 << 90 << 1;
    QTest::newRow("unknown command") << TTimedList{At(0, ExpectByteFrame(4, 0, 2))} << 0 << 1 << 0 << 0 << 100 << 90
                                     << 90 << 1;
    QTest::newRow("unknown sub-command") << TTimedList{At(0, ExpectByteFrame(2, 3, 2))} << 0 << 1 << 0 << 0 << 100 << 90
                                         << 90 << 1;
    // Context 1, mode 2, then movement 0 and then movement 2: only the last settings frame counts.
    QTest::newRow("explorer started") << TTimedList{At(0, ExpectByteFrame(0, 1, 1)), At(100, ExpectByteFrame(2, 1, 2)),
                                                    At(200, ExpectCarSettings(0, 100, 100)),
                                                    At(300, ExpectCarSettings(2, 100, 100))}
                                      << 1 << 2 << 2 << 100 << 100 << 90 << 90 << 0;
}

void TstSimKit::decodesFrames()
{
    QFETCH(TTimedList, frames);
    TSimKit kit;
    Feed(kit, frames);
    QFETCH(int, context);
    QCOMPARE(int(kit.Context()), context);
    QFETCH(int, mode);
    QCOMPARE(int(kit.CarMode()), mode);
    QFETCH(int, move);
    QCOMPARE(int(kit.Movement()), move);
    QFETCH(int, speed);
    QCOMPARE(kit.Speed(), speed);
    QFETCH(int, curve);
    QCOMPARE(kit.Curve(), curve);
    QFETCH(int, claw);
    QCOMPARE(kit.Claw(), claw);
    QFETCH(int, arm);
    QCOMPARE(kit.Arm(), arm);
    QFETCH(int, faults);
    QCOMPARE(int(kit.FramesFaulty()), faults);
    // Every frame is counted as received, faulty or not. In "movement 7 is no movement" that is 2
    // received and 1 faulty.
    QCOMPARE(int(kit.FramesReceived()), int(frames.size()));
}

void TstSimKit::logsInWords_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fault");

    // Each text starts with command/sub-command, then the decoded fields.
    QTest::newRow("settings") << ExpectCarSettings(2, 100, 100) << "2/0 FRENTE vel 100 curva 100" << false;
    QTest::newRow("turn") << ExpectCarSettings(5, 35, 150) << "2/0 FRENTE_ESQUERDA vel 35 curva 150" << false;
    QTest::newRow("context") << ExpectByteFrame(0, 1, 3) << "0/1 contexto 3 Seguidor de linha ou de luz" << false;
    QTest::newRow("mode") << ExpectByteFrame(2, 1, 9) << "2/1 modo 9 Inteligente" << false;
    QTest::newRow("stop") << ExpectByteFrame(2, 2, 1) << "2/2 modo 1 Parado" << false;
    QTest::newRow("claw") << ExpectServo(0, 90, 200) << "1/0 garra 90" << false;
    QTest::newRow("arm") << ExpectServo(1, 90, 45) << "1/1 braço 45" << false;
    // Blink value 2 is shown as 1,0 Hz, half the value, with a decimal comma.
    QTest::newRow("led event") << ExpectLabEvent(1, KitDevice::LED_RED, 500, 2)
                               << "3/0 evento 1: LED vermelho pisca 1,0 Hz, 500 ms" << false;
    // Value 16 gives a steady light instead of blinking.
    QTest::newRow("steady led") << ExpectLabEvent(4, KitDevice::LED_YELLOW, 250, 16)
                                << "3/0 evento 4: LED amarelo aceso, 250 ms" << false;
    QTest::newRow("buzzer event") << ExpectLabEvent(3, KitDevice::BUZZER, 300, 885)
                                  << "3/0 evento 3: Buzzer 885 Hz, 300 ms" << false;
    QTest::newRow("play once") << ExpectByteFrame(3, 2, 2) << "3/2 tocar uma vez" << false;
    QTest::newRow("play loop") << ExpectByteFrame(3, 2, 3) << "3/2 tocar em loop" << false;
    QTest::newRow("lab stop") << ExpectByteFrame(3, 1, 1) << "3/1 parar" << false;
    // The check byte example frame of the protocol, its last byte changed.
    QTest::newRow("bad check") << FromHex("00 01 03 00 00 00 00 00 00 00 00 3C")
                               << "Check byte errado: veio 3C, o certo é 3B (ignorado): "
                                  "00 01 03 00 00 00 00 00 00 00 00 3C"
                               << true;
    QTest::newRow("short") << FromHex("02 00 02") << "Tamanho errado: 3 bytes, o quadro tem 12 (ignorado): 02 00 02"
                           << true;
    QTest::newRow("unknown") << ExpectByteFrame(9, 9, 0)
                             << "Comando desconhecido 9/9 (ignorado): " +
                                    QString::fromLatin1(Hex(ExpectByteFrame(9, 9, 0)))
                             << true;
    // Device 7 is unknown: the event is logged as a fault with its raw bytes.
    QTest::newRow("bad device") << ExpectLabEvent(1, 7, 100, 0)
                                << "3/0 evento 1: dispositivo 7 valor 0, 100 ms (ignorado): " +
                                       QString::fromLatin1(Hex(ExpectLabEvent(1, 7, 100, 0)))
                                << true;
}

void TstSimKit::logsInWords()
{
    QFETCH(QByteArray, frame);
    TSimKit kit;
    // Receive returns the log line for the frame it was given; the reference is read before the
    // kit receives anything else.
    const TSimLogLine& line = kit.Receive(frame, 0);
    QFETCH(QString, text);
    QCOMPARE(line.text, text);
    QFETCH(bool, fault);
    QCOMPARE(line.fault != TSimFault::NONE, fault);
    // The log line keeps the raw frame exactly as received.
    QCOMPARE(line.bytes, frame);
}

void TstSimKit::keepsTheLastFrames()
{
    TSimKit kit;
    // Speeds cycle from 1 to 100, so each logged text can be told from its neighbours.
    for (int i = 0; i < kSimLogSize + 50; ++i)
        kit.Receive(ExpectCarSettings(2, i % 100 + 1, 100), i * 100);
    // An unknown command, logged as the newest line and as a fault.
    kit.Receive(ExpectByteFrame(7, 0, 0), 30000);
    QCOMPARE(int(kit.Log().size()), kSimLogSize);
    QCOMPARE(kit.Log().back().at, 30000);
    QVERIFY(kit.Log().back().fault != TSimFault::NONE);
    // The oldest kept is the 52nd sent; the counts cover every frame.
    QCOMPARE(kit.Log().front().text, QStringLiteral("2/0 FRENTE vel 52 curva 100"));
    QCOMPARE(int(kit.FramesReceived()), kSimLogSize + 51);
    QCOMPARE(int(kit.FramesFaulty()), 1);
}

void TstSimKit::drives_data()
{
    QTest::addColumn<int>("context");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("curve");
    QTest::addColumn<int>("ms");
    // Expected change from the centre, facing the far wall (heading 90 degrees).
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("turnDegrees");

    // Speed 100 gives 0.5 m/s, as the forward row shows. Divided by the turn radius this gives
    // radians per second, converted to degrees.
    const double turn = 0.5 / kSimTurnRadius * 180 / M_PI; // degrees in a second at speed 100, curve 100
    QTest::newRow("forward") << 1 << 2 << 2 << 100 << 100 << 1000 << 0.0 << 0.5 << 0.0;
    QTest::newRow("backward") << 1 << 2 << 1 << 100 << 100 << 1000 << 0.0 << -0.5 << 0.0;
    QTest::newRow("half speed") << 1 << 2 << 2 << 50 << 100 << 1000 << 0.0 << 0.25 << 0.0;
    QTest::newRow("curve ignored going straight") << 1 << 2 << 2 << 100 << 200 << 1000 << 0.0 << 0.5 << 0.0;
    // Movement 0 means stopped.
    QTest::newRow("stopped") << 1 << 2 << 0 << 100 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    QTest::newRow("speed 0") << 1 << 2 << 2 << 0 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    QTest::newRow("car mode stop") << 1 << 1 << 2 << 100 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    QTest::newRow("servo mode") << 1 << 0 << 2 << 100 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    // In these contexts and modes the model does not move the car from the movement frames.
    QTest::newRow("smart mode drives itself") << 2 << 9 << 2 << 100 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    QTest::newRow("line mode drives itself") << 3 << 3 << 2 << 100 << 100 << 1000 << 0.0 << 0.0 << 0.0;
    // 400 ms at 0.5 m/s is 0.2 m.
    QTest::newRow("programmed car") << 7 << 2 << 2 << 100 << 100 << 400 << 0.0 << 0.2 << 0.0;
    // A quarter circle to the left of radius 0.35 m: ends 0.35 m left and 0.35 m ahead.
    const int quarterMs = int(std::lround(90 / turn * 1000));
    QTest::newRow("forward left") << 1 << 2 << 5 << 100 << 100 << quarterMs << -0.35 << 0.35 << 90.0;
    QTest::newRow("forward right") << 1 << 2 << 6 << 100 << 100 << quarterMs << 0.35 << 0.35 << -90.0;
    // Backing up with a turn retraces the forward arc.
    QTest::newRow("backward left") << 1 << 2 << 3 << 100 << 100 << quarterMs << -0.35 << -0.35 << -90.0;
    QTest::newRow("backward right") << 1 << 2 << 4 << 100 << 100 << quarterMs << 0.35 << -0.35 << 90.0;
    // Curve 200 halves the radius to 0.175 m, so the quarter circle takes half the time.
    QTest::newRow("curve 200 turns twice as fast")
        << 1 << 2 << 5 << 100 << 200 << quarterMs / 2 << -0.175 << 0.175 << 90.0;
    // Speed 50 and curve 50: 0.25 m/s on a radius of 0.7 m.
    const double angle = 0.25 / 0.7;
    QTest::newRow("curve 50 turns half as fast") << 1 << 2 << 5 << 50 << 50 << 1000 << -0.7 * (1 - std::cos(angle))
                                                 << 0.7 * std::sin(angle) << angle * 180 / M_PI;
}

void TstSimKit::drives()
{
    QFETCH(int, context);
    QFETCH(int, mode);
    QFETCH(int, move);
    QFETCH(int, speed);
    QFETCH(int, curve);
    QFETCH(int, ms);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, turnDegrees);

    TSimKit kit;
    kit.Receive(ExpectByteFrame(0, 1, context), 0);
    // Mode 1 (stop) goes on sub-command 2 and every other mode on sub-command 1, the only pairs
    // the decoder accepts.
    kit.Receive(ExpectByteFrame(2, mode == 1 ? 2 : 1, mode), 0);
    kit.Receive(ExpectCarSettings(move, speed, curve), 0);
    const TSimCarPose start = kit.Car();
    // Every frame arrived at time 0, so AdvanceTo(ms) runs exactly ms of driving.
    kit.AdvanceTo(ms);
    const TSimCarPose& end = kit.Car();
    QVERIFY2(std::abs(end.x - start.x - dx) < 0.005, qPrintable(QString::number(end.x - start.x)));
    QVERIFY2(std::abs(end.y - start.y - dy) < 0.005, qPrintable(QString::number(end.y - start.y)));
    // std::remainder wraps the angle into -180..180, so a turn of 270 degrees reads as -90.
    const double turned = std::remainder((end.heading - start.heading) * 180 / M_PI, 360.0);
    QVERIFY2(std::abs(turned - turnDegrees) < 0.5, qPrintable(QString::number(turned)));
    // The kit animates exactly when the car is moving.
    QCOMPARE(kit.Animating(), dx != 0 || dy != 0);
}

void TstSimKit::staysOnTheFloor()
{
    TSimKit kit;
    kit.Receive(ExpectByteFrame(2, 1, CAR_MODE_MANUAL), 0);
    kit.Receive(ExpectCarSettings(2, 100, 100), 0);
    // Ten seconds at 0.5 m/s is 5 m, which is used here only to make sure the car reaches the
    // wall.
    kit.AdvanceTo(10000);
    // Against the far wall, short of it by the car's reach.
    const double reach = std::hypot(kSimCarLength / 2, kSimCarWidth / 2);
    QCOMPARE(kit.Car().y, kSimFloorHeight - reach);
    QCOMPARE(kit.Car().x, kSimFloorWidth / 2);
    QVERIFY(kit.CarBlocked());
    QVERIFY(!kit.Animating());

    // Turning at the wall it slides along it and never leaves the floor.
    kit.Receive(ExpectCarSettings(6, 100, 100), 10000);
    QVERIFY(kit.Animating());
    for (int t = 10000; t <= 40000; t += 250) {
        kit.AdvanceTo(t);
        QVERIFY(kit.Car().x >= reach && kit.Car().x <= kSimFloorWidth - reach);
        QVERIFY(kit.Car().y >= reach && kit.Car().y <= kSimFloorHeight - reach);
    }
    // Backing away frees it.
    kit.Receive(ExpectCarSettings(1, 100, 100), 40000);
    QVERIFY(!kit.CarBlocked());
    kit.ResetCar();
    QCOMPARE(kit.Car().x, kSimFloorWidth / 2);
    QCOMPARE(kit.Car().y, kSimFloorHeight / 2);
}

void TstSimKit::turnsTheLabMotor_data()
{
    QTest::addColumn<TTimedList>("frames");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("angle"); // after one second
    // Builds the motor lab context, a mode frame, and settings with the given movement and speed.
    const auto motor = [](int mode, int move, int speed) {
        return TTimedList{At(0, ExpectByteFrame(0, 1, ZVORA_LABMOTOR)), At(0, ExpectByteFrame(2, 1, mode)),
                          At(0, ExpectCarSettings(move, speed, 100))};
    };
    // 1.5 turns a second at speed 100, so speed 50 turns 270 degrees in a second.
    QTest::newRow("clockwise") << motor(2, 2, 50) << 1 << 270.0;
    QTest::newRow("anticlockwise") << motor(2, 1, 50) << -1 << 90.0;
    QTest::newRow("full speed") << motor(2, 2, 100) << 1 << 180.0;
    // Mode 1 on sub-command 2 stops the motor even though the settings ask it to turn.
    QTest::newRow("start switch off") << TTimedList{At(0, ExpectByteFrame(0, 1, ZVORA_LABMOTOR)),
                                                    At(0, ExpectByteFrame(2, 2, 1)),
                                                    At(0, ExpectCarSettings(2, 50, 100))}
                                      << 0 << 0.0;
    QTest::newRow("left: stop code") << motor(2, 0, 50) << 0 << 0.0;
}

void TstSimKit::turnsTheLabMotor()
{
    QFETCH(TTimedList, frames);
    QFETCH(int, direction);
    QFETCH(double, angle);
    TSimKit kit;
    Feed(kit, frames);
    const TSimCarPose car = kit.Car();
    kit.AdvanceTo(1000);
    QCOMPARE(kit.MotorDirection(), direction);
    QVERIFY2(std::abs(kit.MotorAngle() - angle) < 0.01, qPrintable(QString::number(kit.MotorAngle())));
    // The motor lab moves no car.
    QCOMPARE(kit.Car().y, car.y);
    // The motor lab animates only while the motor turns.
    QCOMPARE(kit.Animating(), direction != 0);
}

void TstSimKit::playsLabFiles_data()
{
    QTest::addColumn<TTimedList>("frames");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("step"); // -1: nothing plays
    QTest::addColumn<int>("programSize");
    QTest::addColumn<int>("red"); // TSimLedState
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("buzzerHz");
    QTest::addColumn<int>("labMode");

    const int off = int(TSimLedState::OFF);
    const int on = int(TSimLedState::ON);
    const int blink = int(TSimLedState::BLINKING);
    // The mode frame came at 200 ms: the first event lasts until 700, the second until 1700.
    QTest::newRow("uploading") << LedFile(2).mid(0, 3) << 150 << -1 << 0 << off << off << 0 << 1;
    // At 200 ms the mode frame starts the run.
    QTest::newRow("once, first event") << LedFile(2) << 200 << 0 << 2 << blink << off << 0 << 2;
    // 699 ms is still inside event 0 (200 to 700).
    QTest::newRow("once, end of first") << LedFile(2) << 699 << 0 << 2 << blink << off << 0 << 2;
    QTest::newRow("once, second event") << LedFile(2) << 700 << 1 << 2 << off << off << 0 << 2;
    QTest::newRow("once, over") << LedFile(2) << 1700 << -1 << 2 << off << off << 0 << 2;
    QTest::newRow("loop, second pass") << LedFile(3) << 1700 << 0 << 2 << blink << off << 0 << 3;
    // A loop pass lasts 1500 ms. 200 + 9 × 1500 is the start of the tenth pass, and 600 ms into it
    // lies in event 1.
    QTest::newRow("loop, tenth pass") << LedFile(3) << 200 + 9 * 1500 + 600 << 1 << 2 << off << off << 0 << 3;
    // A second stop while already stopped changes nothing; labMode is 1 again.
    QTest::newRow("stopped") << LedFile(3) +
                                    TTimedList{At(900, ExpectByteFrame(3, 1, 1)), At(1000, ExpectByteFrame(3, 1, 1))}
                             << 1100 << -1 << 2 << off << off << 0 << 1;
    // Play once at 2000 reuses the stored program: 2600 is 600 ms in, so event 1 is playing.
    QTest::newRow("played again from memory")
        << LedFile(2) + TTimedList{At(1800, ExpectByteFrame(3, 1, 1)), At(2000, ExpectByteFrame(3, 2, 2))} << 2600 << 1
        << 2 << off << off << 0 << 2;
    // Mode 4 at 300 lets the current pass end at 1700 and then nothing plays.
    QTest::newRow("loop ends its pass") << LedFile(3) + TTimedList{At(300, ExpectByteFrame(3, 2, 4))} << 1700 << -1 << 2
                                        << off << off << 0 << 4;
    // 399 is one millisecond before the 400 ms event ends.
    QTest::newRow("steady light") << TTimedList{At(0, ExpectLabEvent(1, KitDevice::LED_GREEN, 400, 16)),
                                                At(0, ExpectByteFrame(3, 2, 2))}
                                  << 399 << 0 << 1 << off << on << 0 << 2;
    // A single event from the list: the one event, then play once, and it plays at once.
    QTest::newRow("single event") << LedFile(3) + TTimedList{At(800, ExpectLabEvent(7, KitDevice::BUZZER, 300, 885)),
                                                             At(900, ExpectByteFrame(3, 2, 2))}
                                  << 1000 << 0 << 1 << off << off << 885 << 2;
    // 900 + 300 = 1200, the moment the only event ends.
    QTest::newRow("single event over") << TTimedList{At(800, ExpectLabEvent(7, KitDevice::BUZZER, 300, 885)),
                                                     At(900, ExpectByteFrame(3, 2, 2))}
                                       << 1200 << -1 << 1 << off << off << 0 << 2;
    // Every event lasts 0 ms, so even loop mode ends at once.
    QTest::newRow("a file without time ends at once")
        << TTimedList{At(0, ExpectLabEvent(1, KitDevice::LED_RED, 0, 16)), At(0, ExpectByteFrame(3, 2, 3))} << 5000
        << -1 << 1 << off << off << 0 << 3;
    QTest::newRow("an empty once run") << TTimedList{At(0, ExpectByteFrame(3, 2, 2))} << 10 << -1 << 0 << off << off
                                       << 0 << 2;
    // The event with a bad check byte is not stored, so play once has nothing to play.
    QTest::newRow("faulty event not kept")
        << TTimedList{At(0, WithBadCheck(ExpectLabEvent(1, KitDevice::LED_RED, 500, 16))),
                      At(0, ExpectByteFrame(3, 2, 2))}
        << 10 << -1 << 0 << off << off << 0 << 2;
}

void TstSimKit::playsLabFiles()
{
    QFETCH(TTimedList, frames);
    QFETCH(int, at);
    TSimKit kit;
    Feed(kit, frames);
    kit.AdvanceTo(at);
    QFETCH(int, step);
    QCOMPARE(kit.Step(), step);
    QFETCH(int, programSize);
    QCOMPARE(int(kit.Program().size()), programSize);
    QFETCH(int, red);
    QCOMPARE(int(kit.Led(KitDevice::LED_RED).state), red);
    QFETCH(int, green);
    QCOMPARE(int(kit.Led(KitDevice::LED_GREEN).state), green);
    // The yellow LED is not used by any row, so it must stay off.
    QCOMPARE(int(kit.Led(KitDevice::LED_YELLOW).state), int(TSimLedState::OFF));
    QFETCH(int, buzzerHz);
    QCOMPARE(kit.BuzzerHz(), buzzerHz);
    QFETCH(int, labMode);
    QCOMPARE(int(kit.LabMode()), labMode);
}

void TstSimKit::blinksAtTheEventsFrequency()
{
    // Blink value 9 is 4.5 Hz: lit for 111.1 ms, dark for 111.1 ms, from the event's start.
    TSimKit kit;
    // The event is 2000 ms long, and playing starts at 1000, so it ends at 3000.
    kit.Receive(ExpectLabEvent(1, KitDevice::LED_YELLOW, 2000, 9), 0);
    kit.Receive(ExpectByteFrame(3, 2, 2), 1000);
    QCOMPARE(kit.Led(KitDevice::LED_YELLOW).hz, 4.5);
    int edges = 0;
    bool lit = kit.Led(KitDevice::LED_YELLOW).lit;
    QVERIFY(lit);
    // Walking from one announced change to the next meets every edge and nothing else.
    while (const auto next = kit.NextChange()) {
        kit.AdvanceTo(*next);
        // The last change is the event's end. At that point Step is negative and the loop breaks
        // before counting it, so 17 edges are counted rather than 18.
        if (kit.Step() < 0)
            break;
        const bool now = kit.Led(KitDevice::LED_YELLOW).lit;
        QVERIFY2(now != lit, qPrintable(QString::number(*next)));
        lit = now;
        ++edges;
    }
    QCOMPARE(kit.Now(), 3000);
    // 2 s at 4.5 Hz: 9 periods, 18 edges, the last one the event's end.
    QCOMPARE(edges, 17);
}

void TstSimKit::restsWithoutWakeUps()
{
    TSimKit kit;
    QVERIFY(!kit.Animating());
    // A fresh kit has nothing timed and needs no wake-up.
    QVERIFY(!kit.NextChange());
    Feed(kit, LedFile(3));
    QVERIFY(kit.NextChange());
    // Stopping the lab at 5000 ends the looping program, leaving nothing to wake for.
    kit.Receive(ExpectByteFrame(3, 1, 1), 5000);
    QVERIFY(!kit.NextChange());
    kit.Receive(ExpectByteFrame(2, 1, CAR_MODE_MANUAL), 5000);
    // Movement 0 in manual mode leaves the car still, so nothing animates.
    kit.Receive(ExpectCarSettings(0, 100, 100), 5000);
    QVERIFY(!kit.Animating());
    // A steady light needs no wake-up until its event ends.
    kit.Receive(ExpectLabEvent(1, KitDevice::LED_RED, 700, 16), 6000);
    kit.Receive(ExpectByteFrame(3, 2, 2), 6000);
    // The steady light's only change is its end at 6000 + 700.
    QCOMPARE(kit.NextChange().value_or(-1), 6700);
}

void TstSimKit::toneHasTheAskedFrequency_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("hz");
    // The buzzer's lowest and highest notes and one between, at the usual rates.
    QTest::newRow("535 Hz") << 48000 << 1 << 535;
    QTest::newRow("885 Hz") << 48000 << 1 << 885;
    QTest::newRow("1970 Hz") << 48000 << 1 << 1970;
    QTest::newRow("885 Hz at 44.1 kHz, stereo") << 44100 << 2 << 885;
    QTest::newRow("silence") << 48000 << 1 << 0;
}

void TstSimKit::toneHasTheAskedFrequency()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, hz);
    TToneGenerator tone(rate, channels);
    tone.open(QIODevice::ReadOnly);
    tone.SetFrequency(hz);
    // One second read the way the sound output reads: bytes, in uneven pieces.
    QByteArray bytes;
    // One second of 16-bit samples: rate × channels × 2 bytes.
    const qint64 total = qint64(rate) * channels * 2;
    // Piece sizes run 1001, 2916, … in samples. Doubling keeps each read a whole number of
    // samples, and the last read is cut to the bytes still missing.
    for (qint64 piece = 1001; bytes.size() < total; piece = piece * 7 % 4093 + 2) {
        const QByteArray part = tone.read(std::min<qint64>(piece * 2, total - bytes.size()));
        // A read must never come back empty while the generator is open.
        QVERIFY(!part.isEmpty());
        bytes += part;
    }
    std::vector<std::int16_t> left;
    // i counts 16-bit samples and steps over whole frames, so only the first channel is kept.
    for (qint64 i = 0; i < bytes.size() / 2; i += channels) {
        std::int16_t s;
        std::memcpy(&s, bytes.constData() + i * 2, 2);
        left.push_back(s);
    }
    QCOMPARE(int(left.size()), rate);
    // A sine crosses zero twice a period.
    const int crossings = ZeroCrossings(left);
    // Up to 2 crossings off is allowed for where the second starts and ends.
    QVERIFY2(std::abs(crossings - 2 * hz) <= 2, qPrintable(QString::number(crossings)));
    const auto loudest = *std::max_element(left.begin(), left.end());
    // Silence is all zeros; any tone must peak above 4000.
    QVERIFY(hz == 0 ? loudest == 0 : loudest > 4000);
}

void TstSimKit::toneChangesNoteWithoutAJump()
{
    TToneGenerator tone(48000, 1);
    tone.SetFrequency(535);
    std::vector<std::int16_t> samples(24000);
    // Generate writes samples straight into the buffer; 12000 samples is a quarter second at 48000
    // Hz.
    tone.Generate(samples.data(), 12000);
    tone.SetFrequency(1970);
    tone.Generate(samples.data() + 12000, 12000);
    // Never a step bigger than the higher note's steepest slope allows.
    const double volume = 0.25 * 32767;
    // The largest change a sine at 1970 Hz makes between two samples: about 8192 × 0.258, close to
    // 2112. A phase jump at the switch would exceed it.
    const double steepest = volume * 2 * M_PI * 1970 / 48000;
    for (std::size_t i = 1; i < samples.size(); ++i)
        QVERIFY2(std::abs(samples[i] - samples[i - 1]) <= steepest + 2, qPrintable(QString::number(i)));
    // A quarter of a second each: half a crossing per hertz.
    QVERIFY(std::abs(ZeroCrossings({samples.begin(), samples.begin() + 12000}) - 535 / 2) <= 2);
    QVERIFY(std::abs(ZeroCrossings({samples.begin() + 12000, samples.end()}) - 1970 / 2) <= 2);
}

void TstSimKit::receivesTheLinksDatagramsOnLoopback()
{
    TKitVirtual kit;
    QVERIFY(kit.IsOpen());
    // The virtual kit listens on loopback, and Endpoint reports the same port as Port.
    QCOMPARE(kit.Endpoint().address, TIPv4Address::LocalHost());
    QCOMPARE(kit.Endpoint().port, kit.Port());

    TKitEndpoint endpoint = kit.Endpoint();
    // The link keeps the kit's address and port as its destination; only the local port field is
    // cleared.
    endpoint.localPort = 0;
    TKitSocket link(endpoint);
    // A pacer that does nothing, so sends are not delayed.
    link.SetPacer([](std::chrono::milliseconds) {});
    QList<TSimLogLine> lines;
    connect(&kit, &TKitVirtual::FrameLogged, this, [&](const TSimLogLine& line) { lines.append(line); });
    QVERIFY(SendKitByte(link, 0, 1, ZVORA_EXPLORADOR));
    QVERIFY(SendKitByte(link, 2, 1, CAR_MODE_MANUAL));
    // mid(2, 6) takes the settings frame's payload after its two command bytes and sends it again
    // as a 2/0 frame.
    QVERIFY(SendKitFrame(link, 2, 0, ExpectCarSettings(2, 100, 100).mid(2, 6), 6));
    const std::uint8_t shortOne[3] = {2, 0, 2};
    // A raw 3-byte datagram that skips the frame building, so the kit logs it as the wrong length.
    QVERIFY(link.Send(shortOne, 3));
    // Datagrams arrive through the event loop, so QTRY_COMPARE keeps it running until all four
    // lines are logged.
    QTRY_COMPARE(lines.size(), 4);
    QCOMPARE(lines[2].text, QStringLiteral("2/0 FRENTE vel 100 curva 100"));
    QCOMPARE(lines[3].fault, TSimFault::WRONG_LENGTH);
    QCOMPARE(kit.Model().Context(), ZVORA_EXPLORADOR);
    QVERIFY(kit.Model().CarDriving());
}

void TstSimKit::timesOnlyWhatMoves()
{
    qint64 now = 0;
    // The second argument is the kit's clock; the test moves time by setting now.
    TKitVirtual kit(nullptr, [&now] { return now; });
    int changes = 0;
    connect(&kit, &TKitVirtual::Changed, this, [&] { ++changes; });
    QVERIFY(!kit.TimerSet());

    kit.Feed(ExpectByteFrame(2, 1, CAR_MODE_MANUAL));
    kit.Feed(ExpectCarSettings(2, 100, 100));
    QVERIFY(kit.Animating());
    // Nobody looks: no animation frames, and the car is where it should be when looked at again.
    kit.SetWatched(false);
    QVERIFY(!kit.TimerSet());
    now = 1000;
    // Watching again brings the model up to now. One second at speed 100 puts the car 0.5 m past
    // the centre.
    kit.SetWatched(true);
    QVERIFY(std::abs(kit.Model().Car().y - (kSimFloorHeight / 2 + 0.5)) < 1e-6);
    QVERIFY(kit.Animating());

    kit.Feed(ExpectCarSettings(0, 100, 100));
    // A stopped car needs no timer.
    QVERIFY(!kit.TimerSet());
    // A lab step's end is timed even while nobody looks: the buzzer must stop on time.
    kit.SetWatched(false);
    kit.Feed(ExpectLabEvent(1, KitDevice::BUZZER, 300, 535));
    kit.Feed(ExpectByteFrame(3, 2, 2));
    // The buzzer event's end is timed even while unwatched.
    QVERIFY(kit.TimerSet());
    QVERIFY(!kit.Animating());
    QCOMPARE(kit.Model().BuzzerHz(), 535);
    // 1300 is 1000 + 300, the end of the buzzer event.
    now = 1300;
    changes = 0;
    // QTRY_COMPARE runs the event loop so the timer can fire; exactly one Changed follows, and the
    // buzzer is then silent.
    QTRY_COMPARE(changes, 1);
    QCOMPARE(kit.Model().BuzzerHz(), 0);
    QVERIFY(!kit.TimerSet());
}

QTEST_GUILESS_MAIN(TstSimKit)
#include "tst_simkit.moc"
