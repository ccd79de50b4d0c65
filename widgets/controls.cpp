/*
 * Paints four small controls by hand with QPainter: a switch whose track and knob follow its
 * checked and enabled state, a pie-slice indicator with a settable fill, a label that elides its
 * text, and a label turned on its side. Each paintEvent reads only the widget's own state, so a
 * state change needs a repaint, which SetFill requests with update().
 */
#include "widgets/controls.h"

#include "widgets/stylecolors.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

TSwitch::TSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // Each click then toggles isChecked(), which paintEvent reads to pick the colours and the
    // knob's side.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize TSwitch::sizeHint() const
{
    return {52, 28};
}

bool TSwitch::hitButton(const QPoint& pos) const
{
    // The whole widget, margins included, takes clicks, not just the drawn track.
    return rect().contains(pos);
}

void TSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the 52x28 hint the track is 48x20, so the radius is 10.
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const double radius = track.height() / 2;
    const bool on = isChecked();
    QColor trackColor = on ? StyleColor::Blue : QColor(0xC4, 0xCB, 0xD4);
    if (!isEnabled())
        trackColor = on ? QColor(0x9C, 0xC9, 0xF7) : QColor(0xE3, 0xE7, 0xEC);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, radius, radius);

    // The knob is 24 at that size and overhangs the track by 2 at whichever end it sits.
    const double knob = track.height() + 4;
    const double x = on ? track.right() - knob + 2 : track.left() - 2;
    const QRectF knobRect(x, track.center().y() - knob / 2, knob, knob);
    p.setBrush(isEnabled() ? Qt::white : QColor(0xF5, 0xF6, 0xF8));
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.drawEllipse(knobRect);
    if (hasFocus()) {
        // Where the keyboard is, for a switch that takes it.
        p.setPen(QPen(QColor(0x0F, 0x5F, 0xAF), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 3, radius + 3);
    }
}

TIndicator::TIndicator(double startAngle, double endAngle, QWidget* parent)
    : QWidget(parent), FStart(startAngle), FEnd(endAngle), FFill(241, 8, 8)
{
    setMinimumSize(24, 24);
}

void TIndicator::SetFill(const QColor& color)
{
    FFill = color;
    update();
}

void TIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(FFill);
    const int side = qMin(width(), height()) - 4;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    if (FStart == FEnd) {
        p.drawEllipse(box);
        return;
    }
    double span = FEnd - FStart;
    // A wrapped range still turns counter-clockwise: start 300 and end 60 give -240, then 120.
    if (span < 0)
        span += 360;
    // drawPie takes sixteenths of a degree.
    p.drawPie(box, int(FStart * 16), int(span * 16));
}

QSize TTurnedLabel::sizeHint() const
{
    const QSize s = QLabel::sizeHint();
    // Width and height swap because the text is drawn turned.
    return {s.height(), s.width()};
}

QSize TTurnedLabel::minimumSizeHint() const
{
    const QSize s = QLabel::minimumSizeHint();
    return {s.height(), s.width()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    // Zero width lets layouts shrink the label; paintEvent elides the text to fit.
    return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&p, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void TTurnedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // After moving the origin to the bottom-left corner and turning, the text's box is height wide
    // and width tall.
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text());
}
