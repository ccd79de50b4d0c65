/*
 * Turns the simulated kit's state into what its window shows. Free functions pick the scene
 * (floor, lab motor or lab events) and build the Portuguese status lines, with SimDetail
 * dispatching to the others. The floor, arm and motor widgets hold the kit by reference and read
 * it afresh on each paint. TSimLightView keeps its own state and repaints when SetState changes
 * it. The two list models keep their own row count or copy of the events, so the owner must call
 * LineAdded after each logged line and Refresh after the program, upload or step changes, or the
 * lists fall out of step with the kit.
 */
#include "sim/simviews.h"

#include "widgets/stylecolors.h"

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
const QColor kGrid(0xEE, 0xF1, 0xF5);
const QColor kFault(0xD3, 0x2F, 0x2F);
const QColor kPlaying(0xEA, 0xF3, 0xFF);
constexpr double kGridStep = 0.2; // metres

const QLocale& Pt()
{
    // The function-local static builds the pt-BR locale once, on first use, so every Metres call
    // formats with a comma as decimal separator: 1.5 becomes "1,50 m".
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString Metres(double m)
{
    return Pt().toString(m, 'f', 2) + QStringLiteral(" m");
}

// Degrees of a heading, 0 to 359, counter-clockwise from the floor's right side.
int HeadingDegrees(double radians)
{
    // lround rounds to the nearest whole degree before the modulo. C++ % keeps the dividend's
    // sign, so a heading of -π/2 gives -90, which the next line lifts to 270. A heading of 2π
    // gives 360 % 360 = 0.
    int degrees = int(std::lround(radians * 180 / kPi)) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

bool IsSensorMode(int mode)
{
    // Any mode whose value lies between the two bounds counts as a sensor mode, here and in
    // SimHeadline and SimDetail.
    return mode >= CAR_MODE_IRD_SEGUE && mode <= CAR_MODE_LDR2_REJEITA;
}

// 0 closed, 1 open.
double ClawOpening(int claw)
{
    // Maps the claw value linearly from kSimClawMin..kSimClawMax onto 0..1. Values outside that
    // range clamp, so the claw draws fully shut or fully open rather than past its limits; the
    // midpoint gives 0.5.
    return std::clamp(double(claw - kSimClawMin) / (kSimClawMax - kSimClawMin), 0.0, 1.0);
}

// Draws a line from `from` to `to` with a two-stroke head at `to`. Each stroke runs back `head`
// pixels along the line's own angle turned 0.5 radian either way. Both callers pass screen
// coordinates.
QPainterPath Arrow(QPointF from, QPointF to, double head)
{
    QPainterPath path(from);
    path.lineTo(to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    path.moveTo(to.x() - head * std::cos(angle - 0.5), to.y() - head * std::sin(angle - 0.5));
    path.lineTo(to);
    path.lineTo(to.x() - head * std::cos(angle + 0.5), to.y() - head * std::sin(angle + 0.5));
    return path;
}
} // namespace

TSimScene SimScene(const TSimKit& kit)
{
    // The scene depends on the context alone, except for ZVORA_RESERVED. Every context not listed,
    // car contexts included, shows the floor.
    switch (kit.Context()) {
    case ZVORA_LABMOTOR:
        return TSimScene::MOTOR;
    case ZVORA_LABBUZZER:
    case ZVORA_LABLED:
        return TSimScene::PROGRAM;
    case ZVORA_RESERVED:
        // Turned on in the middle of a lab: the kit has not been told the activity yet.
        return kit.Program().empty() && kit.Upload().empty() ? TSimScene::FLOOR : TSimScene::PROGRAM;
    default:
        return TSimScene::FLOOR;
    }
}

// The arm panel appears in the explorer context whatever the car mode, and in any context while
// the car is in servo mode.
bool SimShowsArm(const TSimKit& kit)
{
    return kit.Context() == ZVORA_EXPLORADOR || kit.CarMode() == CAR_MODE_SERVO;
}

QString SimHeadline(const TSimKit& kit)
{
    const int mode = kit.CarMode();
    // Only the sense-car context in a sensor mode gets its own headline. Modes up to
    // CAR_MODE_IRD_REJEITA get the line-follower text, the rest of the sensor range the
    // light-follower text. Every other case uses the context's name.
    if (kit.Context() == ZVORA_SENSECAR && IsSensorMode(mode))
        return mode <= CAR_MODE_IRD_REJEITA ? QStringLiteral("Seguidor de linha") : QStringLiteral("Seguidor de luz");
    return TSimKit::ContextName(kit.Context());
}

QString SimModeLine(const TSimKit& kit)
{
    // Program scenes report the lab mode, and any lab mode not listed reads as stopped. Every
    // other scene shows the car mode's name followed by its number in brackets.
    if (SimScene(kit) == TSimScene::PROGRAM) {
        switch (kit.LabMode()) {
        case ZLAB_MODE_PLAY_ONCE:
            return QStringLiteral("Modo do lab: tocar uma vez");
        case ZLAB_MODE_PLAY_LOOP:
            return QStringLiteral("Modo do lab: tocar em loop");
        case ZLAB_MODE_LOOP_STOP:
            return QStringLiteral("Modo do lab: fim do loop");
        case ZLAB_MODE_STANDBY:
            return QStringLiteral("Modo do lab: espera");
        default:
            return QStringLiteral("Modo do lab: parado");
        }
    }
    return QStringLiteral("Modo do carro: %1 (%2)").arg(TSimKit::CarModeName(kit.CarMode())).arg(int(kit.CarMode()));
}

QString SimCarText(const TSimKit& kit)
{
    // No movement and zero speed both count as stopped, so a movement at speed 0 shows neither the
    // move line nor the wall note.
    if (kit.Movement() == TCarMove::PARADO || kit.Speed() == 0)
        return QStringLiteral("Carro parado (PARADO).");
    QString text = QStringLiteral("%1 · vel %2 · curva %3")
                       .arg(TSimKit::MoveName(int(kit.Movement())))
                       .arg(kit.Speed())
                       .arg(kit.Curve());
    if (kit.CarBlocked())
        text += QStringLiteral(" · encostado na parede");
    return text;
}

QString SimCarPlace(const TSimKit& kit)
{
    const TSimCarPose& pose = kit.Car();
    // Position in metres with two decimals in pt-BR form, plus the heading in whole degrees
    // 0..359, e.g. "x 1,20 m · y 0,45 m · 90°".
    return QStringLiteral("x %1 · y %2 · %3°").arg(Metres(pose.x), Metres(pose.y)).arg(HeadingDegrees(pose.heading));
}

QString SimMotorText(const TSimKit& kit)
{
    // Only the sign of MotorDirection is used: positive reads clockwise, negative anticlockwise,
    // zero stopped.
    const int direction = kit.MotorDirection();
    if (direction == 0)
        return QStringLiteral("Motor parado.");
    return QStringLiteral("Motor girando no sentido %1 · vel %2")
        .arg(direction > 0 ? QStringLiteral("horário") : QStringLiteral("anti-horário"))
        .arg(kit.Speed());
}

// Reached from SimDetail only for CAR_MODE_INTELIGENTE or a sensor mode. The default branch treats
// every remaining mode as a light mode.
QString SimSelfDriving(int mode)
{
    QString what;
    switch (mode) {
    case CAR_MODE_INTELIGENTE:
        what = QStringLiteral("O kit dirige sozinho, com os próprios sensores.");
        break;
    case CAR_MODE_IRD_SEGUE:
    case CAR_MODE_IRD_REJEITA:
        what = QStringLiteral("O kit %1 a linha sozinho, com os sensores infravermelhos.")
                   .arg(mode == CAR_MODE_IRD_SEGUE ? QStringLiteral("segue") : QStringLiteral("rejeita"));
        break;
    default: {
        // LDR1 modes read as one light sensor and LDR2 as two; SEGUE modes follow and REJEITA
        // modes reject.
        const bool follow = mode == CAR_MODE_LDR1_SEGUE || mode == CAR_MODE_LDR2_SEGUE;
        const bool single = mode == CAR_MODE_LDR1_SEGUE || mode == CAR_MODE_LDR1_REJEITA;
        what = QStringLiteral("O kit %1 a luz sozinho, com %2.")
                   .arg(follow ? QStringLiteral("segue") : QStringLiteral("rejeita"),
                        single ? QStringLiteral("um sensor de luz") : QStringLiteral("dois sensores de luz"));
        break;
    }
    }
    // Every self-driving description ends with the same note: sensors are not simulated, so the
    // car stays still here.
    return what + QStringLiteral(" O Kit virtual não simula sensores: aqui o carro fica parado.");
}

QString SimDetail(const TSimKit& kit)
{
    const int mode = kit.CarMode();
    // Program and motor scenes answer at once; only the floor scene falls through. The checks
    // below run in order, so self-driving modes win over servo and stop, and anything else
    // describes the car's movement.
    switch (SimScene(kit)) {
    case TSimScene::PROGRAM:
        return SimProgramState(kit);
    case TSimScene::MOTOR:
        return SimMotorText(kit);
    case TSimScene::FLOOR:
        break;
    }
    if (mode == CAR_MODE_INTELIGENTE || IsSensorMode(mode))
        return SimSelfDriving(mode);
    if (mode == CAR_MODE_SERVO)
        return QStringLiteral("Braço em %1°, garra em %2°. O carro não anda neste modo.")
            .arg(kit.Arm())
            .arg(kit.Claw());
    if (mode == CAR_MODE_STOP)
        return QStringLiteral("Carro parado.");
    return SimCarText(kit);
}

QString SimProgramState(const TSimKit& kit)
{
    // An upload in progress takes precedence over the stored program, and the count shown is of
    // events received so far.
    if (!kit.Upload().empty())
        return QStringLiteral("Recebendo eventos: %1 até agora.").arg(kit.Upload().size());
    const int count = int(kit.Program().size());
    // A step of 0 or more means playback is running. It is shown one-based, so step 0 of 5 events
    // reads "evento 1 de 5", and LoopPasses is likewise shown plus one.
    if (kit.Step() >= 0) {
        const QString where = QStringLiteral("evento %1 de %2").arg(kit.Step() + 1).arg(count);
        switch (kit.LabMode()) {
        case ZLAB_MODE_PLAY_LOOP:
            return QStringLiteral("Tocando em loop (volta %1): ").arg(kit.LoopPasses() + 1) + where + QLatin1Char('.');
        case ZLAB_MODE_LOOP_STOP:
            return QStringLiteral("Terminando o loop: ") + where + QLatin1Char('.');
        default:
            return QStringLiteral("Tocando uma vez: ") + where + QLatin1Char('.');
        }
    }
    // With no step, an empty program means nothing has arrived yet. With events present, a
    // play-once or play-loop mode means playback ran to its end, and any other mode means the
    // events wait in memory.
    if (count == 0)
        return QStringLiteral("Nenhum evento de lab recebido.");
    if (kit.LabMode() == ZLAB_MODE_PLAY_ONCE || kit.LabMode() == ZLAB_MODE_PLAY_LOOP)
        return QStringLiteral("Fim: os %1 eventos tocaram.").arg(count);
    return QStringLiteral("Parado, com %1 eventos na memória.").arg(count);
}

TSimFloorView::TSimFloorView(const TSimKit& kit, QWidget* parent) : QWidget(parent), FKit(kit)
{
    // Opaque painting holds because paintEvent fills the whole rect first. FKit is a reference, so
    // the kit must outlive the view.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRectF TSimFloorView::FloorRect(const QRectF& area)
{
    // Fits the floor's aspect ratio inside the area by taking the smaller of the two scales, then
    // centres it. For example, a 400×200 px area and a 2×1.5 m floor give min(200, 133.3) = 133.3
    // px/m: a 266.7×200 px rectangle with 66.7 px on each side.
    const double scale = std::min(area.width() / kSimFloorWidth, area.height() / kSimFloorHeight);
    const QSizeF size(kSimFloorWidth * scale, kSimFloorHeight * scale);
    return {area.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

void TSimFloorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xF4, 0xF7, 0xFB));
    // The 8 px margin keeps the 3 px border stroke inside the widget. The scale is pixels per
    // metre, the same on both axes.
    const QRectF floor = FloorRect(QRectF(rect()).adjusted(8, 8, -8, -8));
    const double scale = floor.width() / kSimFloorWidth;

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(floor);
    p.setPen(QPen(kGrid, 1));
    // Lines fall every 0.2 m from the left and bottom edges, without one at either edge. The 1e-6
    // tolerance stops accumulated rounding from adding a line at the far edge.
    for (double x = kGridStep; x < kSimFloorWidth - 1e-6; x += kGridStep)
        p.drawLine(QPointF(floor.left() + x * scale, floor.top()), QPointF(floor.left() + x * scale, floor.bottom()));
    // y is measured up from the bottom edge because the floor's y axis grows upwards.
    for (double y = kGridStep; y < kSimFloorHeight - 1e-6; y += kGridStep)
        p.drawLine(QPointF(floor.left(), floor.bottom() - y * scale),
                   QPointF(floor.right(), floor.bottom() - y * scale));
    // The border is drawn after the grid so it covers the grid's ends. It takes the fault colour
    // while the car is pressed against a wall.
    p.setPen(QPen(FKit.CarBlocked() ? kFault : QColor(0x9A, 0xA6, 0xB5), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(floor);

    PaintCar(p, floor, scale);
}

void TSimFloorView::PaintCar(QPainter& p, const QRectF& floor, double scale) const
{
    const TSimCarPose& pose = FKit.Car();
    p.save();
    // Puts the origin at the car's centre with floor y flipped to screen y. After the rotation the
    // car's length runs along +x, its front toward positive x.
    p.translate(floor.left() + pose.x * scale, floor.bottom() - pose.y * scale);
    // The floor's y grows upwards, the screen's downwards: the heading turns the other way.
    p.rotate(-pose.heading * 180 / kPi);
    const double length = kSimCarLength * scale;
    const double width = kSimCarWidth * scale;

    // Two driven wheels at the middle, a caster at the back.
    p.setPen(Qt::NoPen);
    p.setBrush(StyleColor::Ink);
    // Each wheel straddles a long side of the body, 60% of its height outside and 40% under. The
    // body is drawn afterwards, so only the outer part shows.
    const QSizeF wheel(length * 0.36, width * 0.18);
    p.drawRoundedRect(QRectF(QPointF(-wheel.width() / 2, -width / 2 - wheel.height() * 0.6), wheel), 2, 2);
    p.drawRoundedRect(QRectF(QPointF(-wheel.width() / 2, width / 2 - wheel.height() * 0.4), wheel), 2, 2);

    // The claw's jaws stick out at the front, opened as the claw is.
    const double open = ClawOpening(FKit.Claw());
    // Jaw tips spread from 0.12 to 0.34 of the width off the centre line as the opening goes from
    // 0 to 1. The roots stay at 0.12, so a shut claw draws two parallel prongs, partly hidden by
    // the body drawn next.
    const double jawBase = width * (0.12 + 0.22 * open);
    p.setPen(QPen(QColor(0x6B, 0x75, 0x82), std::max(2.0, width * 0.08), Qt::SolidLine, Qt::RoundCap));
    for (int side : {-1, 1}) {
        const QPointF root(length / 2 - 2, side * width * 0.12);
        p.drawLine(root, QPointF(length / 2 + length * 0.22, side * jawBase));
    }

    p.setPen(QPen(QColor(0x0F, 0x5F, 0xAF), 1.5));
    p.setBrush(StyleColor::Blue);
    p.drawRoundedRect(QRectF(-length / 2, -width / 2, length, width), width * 0.2, width * 0.2);
    // The front, so the heading reads at a glance.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath nose;
    nose.moveTo(length * 0.42, 0);
    nose.lineTo(length * 0.02, -width * 0.2);
    nose.lineTo(length * 0.1, 0);
    nose.lineTo(length * 0.02, width * 0.2);
    nose.closeSubpath();
    p.drawPath(nose);
    // The arrow is drawn in screen coordinates after restore. It works out its own direction from
    // the heading.
    p.restore();

    if (FKit.CarDriving()) {
        // Where it is going: ahead or astern, bent as it turns.
        const int way = (FKit.Movement() == TCarMove::TRAS || FKit.Movement() == TCarMove::TRAS_ESQUERDA ||
                         FKit.Movement() == TCarMove::TRAS_DIREITA)
                            ? -1
                            : 1;
        const QPointF centre(floor.left() + pose.x * scale, floor.bottom() - pose.y * scale);
        const double reach = length * 0.95;
        // The y term is negated because screen y grows downward; `way` flips the offset to ±1.
        const QPointF tip = centre + QPointF(std::cos(pose.heading), -std::sin(pose.heading)) * (way * reach);
        p.setPen(QPen(QColor(0xF1, 0x08, 0x08), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF start = centre + QPointF(std::cos(pose.heading), -std::sin(pose.heading)) * (way * length * 0.55);
        p.drawPath(Arrow(start, tip, 7));
    }
}

TSimArmView::TSimArmView(const TSimKit& kit, QWidget* parent) : QWidget(parent), FKit(kit)
{
    // The fixed horizontal policy holds the view at its 116 px hint width, while its height
    // follows the layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TSimArmView::paintEvent(QPaintEvent*)
{
    // The explorer's arm from the side: it rises from the car, the claw at its end.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2, 8, -8, -8);
    p.setPen(QPen(StyleColor::Line, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 8, 8);

    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(StyleColor::Ink);
    p.drawText(QRectF(card.left(), card.top() + 6, card.width(), 16), Qt::AlignHCenter,
               QStringLiteral("Braço e garra"));

    // The arm takes whatever fits both the card's width less 40 px and its height less the 100 px
    // kept for the title, base and captions.
    const double armLength = std::min(card.width() - 40, card.height() - 100);
    const QPointF pivot(card.left() + 22, card.bottom() - 52);
    p.setPen(Qt::NoPen);
    p.setBrush(StyleColor::Blue);
    p.drawRoundedRect(QRectF(pivot.x() - 16, pivot.y(), 36, 10), 3, 3);
    const double armAngle = FKit.Arm() * kPi / 180;
    // Arm degrees count counter-clockwise from the right, so with y negated for the screen, 90°
    // points straight up and 0° lies flat.
    const QPointF end = pivot + QPointF(std::cos(armAngle), -std::sin(armAngle)) * armLength;
    p.setPen(QPen(StyleColor::Ink, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pivot, end);
    // Each jaw opens 8° off the arm's line when shut and 40° when fully open.
    const double spread = (8 + 32 * ClawOpening(FKit.Claw())) * kPi / 180;
    p.setPen(QPen(QColor(0x6B, 0x75, 0x82), 3, Qt::SolidLine, Qt::RoundCap));
    for (int side : {-1, 1}) {
        const double a = armAngle + side * spread;
        p.drawLine(end, end + QPointF(std::cos(a), -std::sin(a)) * 16);
    }

    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(card.left(), card.bottom() - 38, card.width(), 16), Qt::AlignHCenter,
               QStringLiteral("Braço %1°").arg(FKit.Arm()));
    p.drawText(QRectF(card.left(), card.bottom() - 22, card.width(), 16), Qt::AlignHCenter,
               QStringLiteral("Garra %1°").arg(FKit.Claw()));
}

TSimMotorView::TSimMotorView(const TSimKit& kit, QWidget* parent) : QWidget(parent), FKit(kit)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TSimMotorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xF4, 0xF7, 0xFB));
    // The radius fits the smaller of width and height less the 40 px caption band, minus 24 px for
    // the arc outside the rotor, and never drops below 20 px. For a 440×260 widget: min(440,
    // 220)/2 − 24 = 86.
    const double radius = std::max(20.0, std::min(width(), height() - 40) / 2.0 - 24);
    const QPointF centre(width() / 2.0, (height() - 30) / 2.0);
    const int direction = FKit.MotorDirection();

    p.setPen(QPen(StyleColor::Line, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
    // The rotor: three spokes at the motor's angle (the screen turns clockwise as the angle grows).
    p.save();
    p.translate(centre);
    p.rotate(FKit.MotorAngle());
    p.setPen(QPen(direction ? StyleColor::Blue : StyleColor::Muted, 8, Qt::SolidLine, Qt::RoundCap));
    // Each spoke is drawn pointing up, then the painter turns 120°, giving three even spokes.
    // restore undoes the accumulated turns.
    for (int i = 0; i < 3; ++i) {
        p.drawLine(QPointF(0, 0), QPointF(0, -radius * 0.8));
        p.rotate(120);
    }
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(StyleColor::Ink);
    p.drawEllipse(centre, radius * 0.14, radius * 0.14);

    if (direction) {
        // An arc around the rotor pointing the way it turns.
        const QRectF ring(centre - QPointF(radius + 10, radius + 10), QSizeF(2 * radius + 20, 2 * radius + 20));
        p.setPen(QPen(QColor(0xF1, 0x08, 0x08), 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const int span = 100;
        const int start = direction > 0 ? 40 : 140;
        // drawArc takes sixteenths of a degree, counter-clockwise positive. Clockwise (direction
        // 1) sweeps from 40° to −60° on the right; anticlockwise sweeps from 140° to 240° on the
        // left.
        p.drawArc(ring, start * 16, -direction * span * 16);
        const double endAngle = (start - direction * span) * kPi / 180;
        const QPointF tip = centre + QPointF(std::cos(endAngle), -std::sin(endAngle)) * (radius + 10);
        // The arc's angle moves by −direction, so the point travels along direction·(sin, cos) on
        // screen. The arrow's tail sits 10 px back along that line, so the head points the way the
        // rotor turns.
        const QPointF tangent(direction * std::sin(endAngle), direction * std::cos(endAngle));
        p.drawPath(Arrow(tip - tangent * 10, tip, 9));
    }
    p.setPen(StyleColor::Ink);
    p.drawText(QRectF(0, height() - 30, width(), 26), Qt::AlignCenter, SimMotorText(FKit));
}

TSimLightView::TSimLightView(const QString& name, const QColor& colour, QWidget* parent)
    : QWidget(parent), FName(name), FColour(colour)
{
    setAccessibleName(name);
    // Records "apagado" as the starting state and accessible description.
    SetState(false, QStringLiteral("apagado"));
}

void TSimLightView::SetState(bool lit, const QString& state)
{
    // Identical updates return early without repainting. A change to either the flag or the text
    // repaints and refreshes the accessible description.
    if (lit == FLit && state == FState)
        return;
    FLit = lit;
    FState = state;
    setAccessibleDescription(state);
    update();
}

QSize TSimLightView::sizeHint() const
{
    return {88, 62};
}

QSize TSimLightView::minimumSizeHint() const
{
    return {64, 58};
}

void TSimLightView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 10;
    const QPointF centre(width() / 2.0, r + 4);
    if (FLit) {
        // A halo, so a lit light reads even in a small window.
        QColor halo = FColour;
        halo.setAlpha(70);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, r + 5, r + 5);
    }
    p.setPen(QPen(FLit ? FColour.darker(130) : QColor(0xB8, 0xC0, 0xCB), 1.5));
    p.setBrush(FLit ? FColour : QColor(0xE6, 0xEA, 0xEF));
    p.drawEllipse(centre, r, r);

    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(StyleColor::Ink);
    // The name sits below the 2r circle and its halo; the state goes under the name, cut with an
    // ellipsis when wider than the widget.
    const QRectF nameBox(0, 2 * r + 10, width(), 16);
    p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop, FName);
    f.setBold(false);
    p.setFont(f);
    p.setPen(FLit ? StyleColor::Ink : StyleColor::Muted);
    const QFontMetrics metrics(f);
    p.drawText(QRectF(0, nameBox.bottom(), width(), 16), Qt::AlignHCenter | Qt::AlignTop,
               metrics.elidedText(FState, Qt::ElideRight, width()));
}

TSimLogModel::TSimLogModel(const TSimKit& kit, QObject* parent) : QAbstractListModel(parent), FKit(kit)
{
    // Starts with as many rows as the log already holds. After this, FRows changes only through
    // LineAdded.
    FRows = int(FKit.Log().size());
}

int TSimLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

QString TSimLogModel::LineText(const TSimLogLine& line)
{
    // line.at is taken as milliseconds: 75250 reads "01:15,250". Minutes never wrap into hours, so
    // 3600000 reads "60:00,000".
    const qint64 ms = line.at % 1000;
    const qint64 s = line.at / 1000;
    return QStringLiteral("%1:%2,%3  %4")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'))
        .arg(line.text);
}

QVariant TSimLogModel::data(const QModelIndex& index, int role) const
{
    // Checks both FRows and the log's own size, because the kit's log can change before the model
    // hears of it through LineAdded.
    if (!index.isValid() || index.row() >= FRows || index.row() >= int(FKit.Log().size()))
        return {};
    const TSimLogLine& line = FKit.Log()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return LineText(line);
    case Qt::ForegroundRole:
        return line.fault != TSimFault::NONE ? QVariant(kFault) : QVariant();
    case Qt::ToolTipRole:
        // The tooltip shows the frame's raw bytes as upper-case hex pairs separated by spaces.
        return QString::fromLatin1(line.bytes.toHex(' ').toUpper());
    default:
        return {};
    }
}

void TSimLogModel::LineAdded()
{
    const int size = int(FKit.Log().size());
    // The log was already full and dropped its oldest line. For example, with a 100-line log: 100
    // ≤ 100 removes row 0 (99 rows), then the insert below adds row 99 and FRows returns to 100.
    if (size <= FRows) {
        // The oldest line went to make room.
        beginRemoveRows({}, 0, 0);
        --FRows;
        endRemoveRows();
    }
    beginInsertRows({}, FRows, FRows);
    FRows = size;
    endInsertRows();
}

// Rows start empty; nothing shows until the first Refresh.
TSimProgramModel::TSimProgramModel(const TSimKit& kit, QObject* parent) : QAbstractListModel(parent), FKit(kit) {}

int TSimProgramModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TSimProgramModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TLabEvent& evt = FRows[std::size_t(index.row())];
    // Only the row at FStep is marked: highlighted background, blue text, bold font, and a note in
    // the accessible text.
    const bool playing = index.row() == FStep;
    QString text = TSimKit::EventText(evt);
    text[0] = text[0].toUpper();
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::AccessibleTextRole:
        return playing ? text + QStringLiteral(" (tocando agora)") : text;
    case Qt::BackgroundRole:
        return playing ? QVariant(kPlaying) : QVariant();
    case Qt::ForegroundRole:
        return playing ? QVariant(StyleColor::Blue) : QVariant();
    case Qt::FontRole:
        if (playing) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

void TSimProgramModel::Refresh()
{
    // During an upload the received events are listed and no row is marked, even if the stored
    // program is playing.
    const auto& shown = FKit.Upload().empty() ? FKit.Program() : FKit.Upload();
    const int step = FKit.Upload().empty() ? FKit.Step() : -1;
    const auto same = [](const TLabEvent& a, const TLabEvent& b) {
        return a.id == b.id && a.device == b.device && a.time == b.time && a.frequency == b.frequency;
    };
    // The four-iterator std::equal also compares lengths. Only id, device, time and frequency
    // decide sameness; any difference replaces rows and step together in one reset.
    if (!std::equal(shown.begin(), shown.end(), FRows.begin(), FRows.end(), same)) {
        beginResetModel();
        FRows = shown;
        FStep = step;
        endResetModel();
        return;
    }
    if (step == FStep)
        return;
    const int old = FStep;
    FStep = step;
    // Only the rows losing and gaining the mark are refreshed. A row of −1 or one beyond the list
    // is skipped.
    for (int row : {old, step})
        if (row >= 0 && row < int(FRows.size()))
            emit dataChanged(index(row), index(row));
}
