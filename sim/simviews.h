#pragma once
// The pictures of the Kit virtual's window and the models of its two lists. Each
// view draws the model's state as it is; the window tells them when it changed.
#include "sim/simkit.h"

#include <QAbstractListModel>
#include <QColor>
#include <QWidget>
#include <vector>

// The floor seen from above with the car on it, and the arm and claw seen from the side.
class TSimFloorView : public QWidget {
    Q_OBJECT
public:
    explicit TSimFloorView(const TSimKit& kit, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {440, 260}; }
    QSize minimumSizeHint() const override { return {200, 140}; }
    // The floor's rectangle in the widget, for the given widget size.
    static QRectF FloorRect(const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintCar(class QPainter& p, const QRectF& floor, double scale) const;
    const TSimKit& FKit;
};

// The explorer's arm and claw seen from the side.
class TSimArmView : public QWidget {
    Q_OBJECT
public:
    explicit TSimArmView(const TSimKit& kit, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {116, 200}; }
    QSize minimumSizeHint() const override { return {116, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TSimKit& FKit;
};

// The lab motor's rotor, turning.
class TSimMotorView : public QWidget {
    Q_OBJECT
public:
    explicit TSimMotorView(const TSimKit& kit, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {440, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TSimKit& FKit;
};

// One light of the kit: a LED (red, yellow, green) or the buzzer.
class TSimLightView : public QWidget {
    Q_OBJECT
public:
    TSimLightView(const QString& name, const QColor& colour, QWidget* parent = nullptr);
    void SetState(bool lit, const QString& state);
    bool Lit() const { return FLit; }
    QString State() const { return FState; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FName;
    QColor FColour;
    bool FLit = false;
    QString FState;
};

// The frame log: the model's last frames, faults in red.
class TSimLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TSimLogModel(const TSimKit& kit, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The model logged one more line (and may have let its oldest go).
    void LineAdded();
    static QString LineText(const TSimLogLine& line);

private:
    const TSimKit& FKit;
    int FRows = 0;
};

// The lab events the kit holds (or is receiving), the one that plays marked.
class TSimProgramModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TSimProgramModel(const TSimKit& kit, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Looks at the model again; rows change only when the list or the step did.
    void Refresh();
    int PlayingRow() const { return FStep; }

private:
    const TSimKit& FKit;
    std::vector<TLabEvent> FRows;
    int FStep = -1;
};

// What the window shows of the kit: the car's floor, the lab motor or the lab events.
enum class TSimScene { FLOOR, MOTOR, PROGRAM };
TSimScene SimScene(const TSimKit& kit);
bool SimShowsArm(const TSimKit& kit);

// Words for what the kit is doing, shared by the window and its tests.
QString SimHeadline(const TSimKit& kit);
QString SimModeLine(const TSimKit& kit);
QString SimDetail(const TSimKit& kit);
QString SimProgramState(const TSimKit& kit);
QString SimCarText(const TSimKit& kit);
QString SimMotorText(const TSimKit& kit);
QString SimCarPlace(const TSimKit& kit);
