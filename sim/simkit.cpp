/*
 * Gives a kit's behaviour as pure state driven by the caller's clock. Receive moves time on to the
 * arrival moment first, checks the frame, hands a good one to the Apply function for its command,
 * and appends a log line. AdvanceTo drives the car in short slices, turns the lab motor and walks
 * the lab program, so a frame's effect starts exactly when it arrives. Led, BuzzerHz and
 * NextChange are all worked out from the program step under way (FStep, FStepStart) and FNow, so
 * nothing needs a timer inside the model.
 */
#include "sim/simkit.h"

#include "labs/labs.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
// Long steps are driven in slices this long, so the car meets a wall where it should.
constexpr double kDriveSlice = 0.02;
// The car's reach from its centre whichever way it faces.
const double kCarReach = std::hypot(kSimCarLength / 2, kSimCarWidth / 2);

const QLocale& TextLocale()
{
    // The kit's words are Portuguese whatever the desktop's language.
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// Uses the Brazilian locale's decimal comma with one decimal: 2.5 gives "2,5 Hz".
QString Hz(double hz)
{
    return TextLocale().toString(hz, 'f', 1) + QStringLiteral(" Hz");
}

// Uppercase pairs separated by spaces: bytes 0x0a, 0xff give "0A FF".
QString HexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Always two uppercase digits, zero padded: 10 gives "0A".
QString HexByte(std::uint8_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Decimal numbers with a trailing space, so the text appended after it reads on: command 3, sub 1
// gives "3/1 ".
QString Head(std::uint8_t command, std::uint8_t sub)
{
    return QStringLiteral("%1/%2 ").arg(command).arg(sub);
}

bool IsLed(std::uint8_t device)
{
    return device == KitDevice::LED_RED || device == KitDevice::LED_YELLOW || device == KitDevice::LED_GREEN;
}

// Forward +1, backward -1; left +1, right -1.
struct TMotion {
    int way = 0;
    int turn = 0;
};

// PARADO, and any value the switch does not name, gives {0, 0}, which makes Drive's speed zero.
TMotion MotionOf(TCarMove move)
{
    switch (move) {
    case TCarMove::FRENTE:
        return {1, 0};
    case TCarMove::TRAS:
        return {-1, 0};
    case TCarMove::FRENTE_ESQUERDA:
        return {1, 1};
    case TCarMove::FRENTE_DIREITA:
        return {1, -1};
    case TCarMove::TRAS_ESQUERDA:
        return {-1, 1};
    case TCarMove::TRAS_DIREITA:
        return {-1, -1};
    case TCarMove::PARADO:
        break;
    }
    return {};
}

// A blinking LED turns this many times a second; every blink value makes it a
// whole number, so its edges fall on exact milliseconds. 0 when it does not blink.
int BlinkHalvesPerSecond(const TLabEvent& evt)
{
    // LedBlinkHz is empty for a steady light, giving 0 here; a rate of 0 also rounds to 0, so it
    // does not blink either. A 2.5 Hz blink gives 5.
    if (!IsLed(evt.device))
        return 0;
    const auto hz = LedBlinkHz(evt.frequency);
    return hz ? int(std::lround(*hz * 2)) : 0;
}

// fmod keeps the sign, so one correction lands the result in (-π, π]: 3π/2 becomes -π/2, and -π
// becomes π.
double NormalAngle(double a)
{
    a = std::fmod(a, 2 * kPi);
    if (a <= -kPi)
        a += 2 * kPi;
    else if (a > kPi)
        a -= 2 * kPi;
    return a;
}
} // namespace

// Time moves first so motion up to the arrival uses the settings from before this frame. The line
// is stamped with FNow rather than `now`, because AdvanceTo ignores a `now` that is earlier than
// the model's clock.
const TSimLogLine& TSimKit::Receive(const QByteArray& datagram, TMs now)
{
    AdvanceTo(now);
    TSimLogLine line;
    line.at = FNow;
    line.bytes = datagram;
    // Every datagram counts, faulty or not; FFaults counts the refused ones.
    ++FFrames;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.constData());
    switch (CheckKitFrame(datagram)) {
    case TKitFrameFault::WRONG_LENGTH:
        line.fault = TSimFault::WRONG_LENGTH;
        line.text = QStringLiteral("Tamanho errado: %1 bytes, o quadro tem 12").arg(datagram.size());
        break;
    case TKitFrameFault::BAD_CHECK:
        line.fault = TSimFault::BAD_CHECK;
        // The check byte is worked out again over all bytes but the last, so the log shows both
        // the one received and the right one.
        line.text = QStringLiteral("Check byte errado: veio %1, o certo é %2")
                        .arg(HexByte(bytes[KIT_FRAME_SIZE - 1]), HexByte(Crc8(bytes, KIT_FRAME_SIZE - 1)));
        break;
    case TKitFrameFault::UNKNOWN_COMMAND:
        line.fault = TSimFault::UNKNOWN_COMMAND;
        line.text = QStringLiteral("Comando desconhecido %1/%2").arg(bytes[0]).arg(bytes[1]);
        break;
    case TKitFrameFault::NONE:
        line.fault = Apply(bytes, line.text);
        break;
    }
    // A refused frame changes no state; its raw bytes are appended so the log shows exactly what
    // came.
    if (line.fault != TSimFault::NONE) {
        ++FFaults;
        line.text += QStringLiteral(" (ignorado): ") + HexOf(datagram);
    }
    FLog.push_back(std::move(line));
    // Oldest lines go first once the log holds more than kSimLogSize (200).
    while (FLog.size() > std::size_t(kSimLogSize))
        FLog.pop_front();
    return FLog.back();
}

// Byte 0 is the command, byte 1 the sub-command and the payload starts at byte 2. Each Apply
// function appends its description to the "command/sub " head.
TSimFault TSimKit::Apply(const std::uint8_t* frame, QString& text)
{
    const std::uint8_t command = frame[0];
    const std::uint8_t sub = frame[1];
    const std::uint8_t* payload = frame + 2;
    text = Head(command, sub);
    switch (command) {
    case KitCmd::CONTEXT:
        return ApplyContext(payload[0], text);
    case KitCmd::SERVO:
        return ApplyServo(sub, payload, text);
    case KitCmd::CAR:
        return ApplyCar(sub, payload, text);
    case KitCmd::LAB:
        return ApplyLab(sub, payload, text);
    default:
        return TSimFault::UNKNOWN_COMMAND;
    }
}

TSimFault TSimKit::ApplyContext(std::uint8_t value, QString& text)
{
    // A refused context leaves the current one in place.
    if (value > ZVORA_LABPROG) {
        text += QStringLiteral("contexto %1 não existe").arg(value);
        return TSimFault::BAD_VALUE;
    }
    FContext = enZvoraContext(value);
    text += QStringLiteral("contexto %1 %2").arg(value).arg(ContextName(FContext));
    return TSimFault::NONE;
}

TSimFault TSimKit::ApplyServo(std::uint8_t sub, const std::uint8_t* payload, QString& text)
{
    TPackServo servo;
    servo.FromBytes(payload);
    // Each frame names the servo that moved; the other slot may hold a position not sent yet.
    const bool claw = sub == KitCmd::SERVO_CLAW;
    // The claw is read from val1 and the arm from val2. The range check uses 85..140 for the claw
    // and 15..90 for the arm; a claw at 150 is refused and its old position kept.
    const int value = claw ? servo.val1.load() : servo.val2.load();
    const int low = claw ? kSimClawMin : kSimArmMin;
    const int high = claw ? kSimClawMax : kSimArmMax;
    text += (claw ? QStringLiteral("garra %1") : QStringLiteral("braço %1")).arg(value);
    if (value < low || value > high) {
        text += QStringLiteral(", fora da faixa %1 a %2").arg(low).arg(high);
        return TSimFault::BAD_VALUE;
    }
    (claw ? FClaw : FArm) = value;
    return TSimFault::NONE;
}

TSimFault TSimKit::ApplyCar(std::uint8_t sub, const std::uint8_t* payload, QString& text)
{
    if (sub == KitCmd::CAR_SETTINGS) {
        TPackCar car;
        car.FromBytes(payload);
        const int move = car.Fcommand;
        // The text is built before the check so the log shows the refused values too.
        text += QStringLiteral("%1 vel %2 curva %3").arg(MoveName(move)).arg(car.Fspeed.load()).arg(car.Fcurve.load());
        if (move > int(TCarMove::FRENTE_DIREITA))
            return TSimFault::BAD_VALUE;
        FMove = TCarMove(move);
        FSpeed = car.Fspeed;
        FCurve = car.Fcurve;
        // Any new setting clears the wall block, so the car may try to move again on the next
        // AdvanceTo.
        FBlocked = false;
        return TSimFault::NONE;
    }
    const int mode = payload[0];
    text += QStringLiteral("modo %1 %2").arg(mode).arg(CarModeName(mode));
    // The stop has a sub-command of its own; the other carries any mode but the stop.
    const bool halt = sub == KitCmd::CAR_MODE_HALT;
    const bool known = mode <= CAR_MODE_INTELIGENTE;
    // The two sub-commands must match the mode: CAR_MODE_STOP on the other sub-command is refused,
    // and so is any other mode on the halt sub-command.
    if (!known || halt != (mode == CAR_MODE_STOP))
        return TSimFault::BAD_VALUE;
    FCarMode = TCarTaskMode(mode);
    FBlocked = false;
    return TSimFault::NONE;
}

TSimFault TSimKit::ApplyLab(std::uint8_t sub, const std::uint8_t* payload, QString& text)
{
    if (sub == KitCmd::LAB_EVENT) {
        const TLabEvent evt = TLabEvent::FromBytes(payload);
        text += EventText(evt);
        // Only the buzzer and the three LEDs are accepted. Events pile up in FUpload, not in the
        // program that may be playing.
        if (evt.device != KitDevice::BUZZER && !IsLed(evt.device))
            return TSimFault::BAD_VALUE;
        FUpload.push_back(evt);
        return TSimFault::NONE;
    }
    const int mode = payload[0];
    const bool halt = sub == KitCmd::LAB_MODE_HALT;
    switch (mode) {
    case ZLAB_MODE_STOP:
        text += QStringLiteral("parar");
        break;
    case ZLAB_MODE_PLAY_ONCE:
        text += QStringLiteral("tocar uma vez");
        break;
    case ZLAB_MODE_PLAY_LOOP:
        text += QStringLiteral("tocar em loop");
        break;
    case ZLAB_MODE_STANDBY:
        text += QStringLiteral("espera");
        break;
    case ZLAB_MODE_LOOP_STOP:
        text += QStringLiteral("fim do loop");
        break;
    default:
        text += QStringLiteral("modo de lab %1 não existe").arg(mode);
        return TSimFault::BAD_VALUE;
    }
    // Same pairing rule as the car: only the halt sub-command carries ZLAB_MODE_STOP.
    if (halt != (mode == ZLAB_MODE_STOP))
        return TSimFault::BAD_VALUE;
    // Whatever the kit was sent before a mode frame is the list it now holds.
    if (!FUpload.empty()) {
        FProgram = std::move(FUpload);
        FUpload.clear();
    }
    // During LOOP_STOP the run keeps going with a mode other than PLAY_LOOP, so StepLab ends it at
    // the end of the pass. STANDBY stops the run and then records its own mode.
    if (mode == ZLAB_MODE_PLAY_ONCE || mode == ZLAB_MODE_PLAY_LOOP)
        StartRun(TLabTaskMode(mode));
    else if (mode == ZLAB_MODE_LOOP_STOP && FStep >= 0)
        FLabMode = ZLAB_MODE_LOOP_STOP; // the pass under way is the last one
    else
        StopRun();
    if (mode == ZLAB_MODE_STANDBY)
        FLabMode = ZLAB_MODE_STANDBY;
    return TSimFault::NONE;
}

// An empty program gives step -1, so nothing plays. StepLab runs at once so events of zero time
// are passed over right away.
void TSimKit::StartRun(TLabTaskMode mode)
{
    FLabMode = mode;
    FPasses = 0;
    FStep = FProgram.empty() ? -1 : 0;
    FStepStart = FNow;
    StepLab(FNow);
}

void TSimKit::StopRun()
{
    FLabMode = ZLAB_MODE_STOP;
    FStep = -1;
}

std::uint32_t TSimKit::ProgramTime() const
{
    std::uint32_t total = 0;
    for (const TLabEvent& evt : FProgram)
        total += evt.time;
    return total;
}

// Walks each step whose end is not after `now`. With times 100 and 200 (total 300) looping from 0
// and now 1000: step 0 ends at 100, step 1 at 300, then (1000-300)/300 = 2 passes are skipped to
// start 900, the pass count rises by 3, step 0 ends at 1000, and step 1 waits until 1200.
void TSimKit::StepLab(TMs now)
{
    while (FStep >= 0) {
        const TMs end = FStepStart + FProgram[std::size_t(FStep)].time;
        if (now < end)
            return;
        FStepStart = end;
        if (++FStep < int(FProgram.size()))
            continue;
        const std::uint32_t total = ProgramTime();
        // A total of 0 ends the run, which also keeps the division below from dividing by zero.
        if (FLabMode != ZLAB_MODE_PLAY_LOOP || total == 0) {
            FStep = -1; // the run is over; the kit waits for its next mode
            return;
        }
        // Whole passes that fit before `now` are counted, not walked.
        const TMs skipped = (now - FStepStart) / total;
        FStepStart += skipped * total;
        FPasses += int(skipped) + 1;
        FStep = 0;
    }
}

bool TSimKit::CarDriving() const
{
    // In the motor lab the speed turns the motor instead of driving the car.
    return FCarMode == CAR_MODE_MANUAL && FContext != ZVORA_LABMOTOR && FMove != TCarMove::PARADO && FSpeed > 0;
}

bool TSimKit::MotorTurning() const
{
    return MotorDirection() != 0;
}

int TSimKit::MotorDirection() const
{
    if (FContext != ZVORA_LABMOTOR || FCarMode != CAR_MODE_MANUAL || FSpeed <= 0)
        return 0;
    // The motor lab sends TRAS for anticlockwise and FRENTE for clockwise.
    if (FMove == TCarMove::FRENTE)
        return 1;
    if (FMove == TCarMove::TRAS)
        return -1;
    return 0;
}

void TSimKit::ResetCar()
{
    FPose = TSimCarPose{};
    FBlocked = false;
}

// A car blocked by a wall needs no animation frames until a new setting clears the block.
bool TSimKit::Animating() const
{
    return (CarDriving() && !FBlocked) || MotorTurning();
}

// The first call only sets the clock, so no motion is invented for time before the model saw any.
// A `now` equal to or earlier than FNow changes nothing.
void TSimKit::AdvanceTo(TMs now)
{
    if (!FClockSet) {
        FClockSet = true;
        FNow = now;
        return;
    }
    if (now <= FNow)
        return;
    const double seconds = double(now - FNow) / 1000.0;
    if (CarDriving() && !FBlocked)
        Drive(seconds);
    if (const int direction = MotorDirection()) {
        // At speed 50 for 1 s clockwise: 0.5 × 1.5 = 0.75 turn, or 270°. A negative result is
        // folded into [0, 360).
        const double turns = direction * FSpeed / 100.0 * kSimMotorTopTurns * seconds;
        FMotorAngle = std::fmod(FMotorAngle + turns * 360.0, 360.0);
        if (FMotorAngle < 0)
            FMotorAngle += 360.0;
    }
    FNow = now;
    // The lab steps after motion, since motion does not depend on the lab.
    StepLab(now);
}

void TSimKit::Drive(double seconds)
{
    const TMotion motion = MotionOf(FMove);
    // Speed in metres a second. The turn radius is kSimTurnRadius × 100 / curve: curve 50 gives
    // 0.7 m. At speed 100 and curve 100, v = 0.5 and omega ≈ 1.43 rad/s. Backing up makes v, and
    // so omega, negative.
    const double v = motion.way * FSpeed / 100.0 * kSimTopSpeed;
    // A turn follows a circle whose radius shrinks as the curve grows; backing up
    // with a turn retraces the forward arc.
    const double omega = motion.turn != 0 && FCurve > 0 ? motion.turn * v / (kSimTurnRadius * 100.0 / FCurve) : 0.0;
    FBlocked = false;
    // Slices of 20 ms: 0.05 s runs as 0.02, 0.02 and 0.01. The loop ends early once the car is
    // blocked.
    for (double left = seconds; left > 0 && !FBlocked; left -= kDriveSlice) {
        const double h = std::min(left, kDriveSlice);
        const TSimCarPose before = FPose;
        double& x = FPose.x;
        double& y = FPose.y;
        double& th = FPose.heading;
        if (omega != 0.0) {
            // Each slice follows the exact arc for its heading rather than a straight step.
            x += v / omega * (std::sin(th + omega * h) - std::sin(th));
            y -= v / omega * (std::cos(th + omega * h) - std::cos(th));
            th = NormalAngle(th + omega * h);
        } else {
            x += v * h * std::cos(th);
            y += v * h * std::sin(th);
        }
        // The floor has walls: the car stops at them and slides along.
        x = std::clamp(x, kCarReach, kSimFloorWidth - kCarReach);
        y = std::clamp(y, kCarReach, kSimFloorHeight - kCarReach);
        // Going straight into a wall it goes nowhere until told otherwise.
        FBlocked = omega == 0.0 && std::abs(x - before.x) < 1e-9 && std::abs(y - before.y) < 1e-9;
    }
}

// Gives the end of the step, or the next LED edge if that comes sooner. It says nothing about the
// car or motor, whose changes Animating reports.
std::optional<TSimKit::TMs> TSimKit::NextChange() const
{
    if (FStep < 0)
        return std::nullopt;
    const TLabEvent& evt = FProgram[std::size_t(FStep)];
    TMs next = FStepStart + evt.time;
    if (const int halves = BlinkHalvesPerSecond(evt)) {
        // The first whole millisecond in the next half period.
        const TMs elapsed = FNow - FStepStart;
        const TMs half = elapsed * halves / 1000;
        // Ceiling division: with 5 halves, start 0 and now 250, the half index is 1 and the next
        // edge is (2000 + 4) / 5 = 400 ms.
        next = std::min(next, FStepStart + ((half + 1) * 1000 + halves - 1) / halves);
    }
    return next;
}

TSimLed TSimKit::Led(std::uint8_t device) const
{
    TSimLed led;
    // An LED is off unless the step under way is its own event.
    if (FStep < 0 || FProgram[std::size_t(FStep)].device != device || !IsLed(device))
        return led;
    const TLabEvent& evt = FProgram[std::size_t(FStep)];
    const auto hz = LedBlinkHz(evt.frequency);
    if (!hz) {
        led.state = TSimLedState::ON;
        led.lit = true;
    } else if (const int halves = BlinkHalvesPerSecond(evt)) {
        // Lit in the first half of each period, from the event's start.
        led.state = TSimLedState::BLINKING;
        led.hz = *hz;
        // Even half index means lit: with 5 halves, at 250 ms the index is 1, so the LED is dark.
        led.lit = (FNow - FStepStart) * halves / 1000 % 2 == 0;
    }
    return led;
}

int TSimKit::BuzzerHz() const
{
    if (FStep < 0 || FProgram[std::size_t(FStep)].device != KitDevice::BUZZER)
        return 0;
    // A buzzer event with frequency 0 is silence, so 0 comes back.
    return FProgram[std::size_t(FStep)].frequency;
}

QString TSimKit::ContextName(enZvoraContext context)
{
    switch (context) {
    case ZVORA_RESERVED:
        return QStringLiteral("Nenhuma atividade");
    case ZVORA_EXPLORADOR:
        return QStringLiteral("Explorador");
    case ZVORA_INTELIGENTE:
        return QStringLiteral("Inteligente ou sumô");
    case ZVORA_SENSECAR:
        return QStringLiteral("Seguidor de linha ou de luz");
    case ZVORA_LABMOTOR:
        return QStringLiteral("Lab motor");
    case ZVORA_LABBUZZER:
        return QStringLiteral("Lab buzzer");
    case ZVORA_LABLED:
        return QStringLiteral("Lab LED");
    case ZVORA_LABPROG:
        return QStringLiteral("Lab carro programado");
    }
    // Reached only for a value outside the named contexts.
    return QStringLiteral("Contexto %1").arg(int(context));
}

QString TSimKit::CarModeName(int mode)
{
    // The array is indexed by mode number, so its order must follow the mode values up to
    // CAR_MODE_INTELIGENTE.
    static const char* const names[] = {"Braço e garra",
                                        "Parado",
                                        "Manual",
                                        "Segue linha",
                                        "Rejeita linha",
                                        "Segue luz (um sensor)",
                                        "Rejeita luz (um sensor)",
                                        "Segue luz (dois sensores)",
                                        "Rejeita luz (dois sensores)",
                                        "Inteligente"};
    if (mode < 0 || mode > CAR_MODE_INTELIGENTE)
        return QStringLiteral("desconhecido");
    return QString::fromUtf8(names[mode]);
}

QString TSimKit::MoveName(int move)
{
    if (move < 0 || move > int(TCarMove::FRENTE_DIREITA))
        return QStringLiteral("movimento %1").arg(move);
    return PgCarMoveName(move);
}

QString TSimKit::DeviceName(std::uint8_t device)
{
    switch (device) {
    case KitDevice::BUZZER:
        return QStringLiteral("Buzzer");
    case KitDevice::LED_RED:
        return QStringLiteral("LED vermelho");
    case KitDevice::LED_YELLOW:
        return QStringLiteral("LED amarelo");
    case KitDevice::LED_GREEN:
        return QStringLiteral("LED verde");
    default:
        return QStringLiteral("dispositivo %1").arg(device);
    }
}

QString TSimKit::LedText(const TSimLed& led)
{
    switch (led.state) {
    case TSimLedState::ON:
        return QStringLiteral("aceso");
    case TSimLedState::BLINKING:
        return QStringLiteral("pisca ") + Hz(led.hz);
    case TSimLedState::OFF:
        break;
    }
    return QStringLiteral("apagado");
}

QString TSimKit::EventText(const TLabEvent& evt)
{
    QString what;
    if (evt.device == KitDevice::BUZZER) {
        what = evt.frequency ? QStringLiteral("%1 Hz").arg(evt.frequency) : QStringLiteral("silêncio");
    } else if (IsLed(evt.device)) {
        const auto hz = LedBlinkHz(evt.frequency);
        what = !hz ? QStringLiteral("aceso") : *hz > 0 ? QStringLiteral("pisca ") + Hz(*hz) : QStringLiteral("apagado");
    } else {
        what = QStringLiteral("valor %1").arg(evt.frequency);
    }
    // For example "evento 3: Buzzer 440 Hz, 500 ms"; the two-string arg fills %2 and %3 together.
    return QStringLiteral("evento %1: %2 %3, %4 ms").arg(evt.id).arg(DeviceName(evt.device), what).arg(evt.time);
}
