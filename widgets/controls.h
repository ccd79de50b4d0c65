#pragma once
// Small controls the screens need beyond Qt's own.
#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

// A toggle. Like every checkable button it reports each change of its value,
// whether the user or code made it.
class TSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A pie slice or a full circle used as a direction indicator.
class TIndicator : public QWidget {
    Q_OBJECT
public:
    // Angles in degrees, counter-clockwise from three o'clock; a full circle when equal.
    TIndicator(double startAngle, double endAngle, QWidget* parent = nullptr);
    void SetFill(const QColor& color);
    QColor Fill() const { return FFill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double FStart;
    double FEnd;
    QColor FFill;
};

// A one-line label that ends in "…" when its text is wider than the label; text()
// stays the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label drawn turned 90 degrees, reading bottom to top.
class TTurnedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
