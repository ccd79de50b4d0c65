/*
 * Builds the car panels as plain widget trees and returns structs of raw pointers to the parts the
 * screens wire up. Qt parents own every widget, so the structs delete nothing. Each part gets an
 * object name, and WA_StyledBackground lets style sheets paint the backgrounds of plain QWidgets.
 * No signals are connected here; each builder only creates, sizes and lays out.
 */
#include "car/carpanels.h"

#include "widgets/controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// Fixed heights in pixels for a switch row, the speed box and the arm panel. The indicator and
// touch pad stretch instead.
constexpr int kRowHeight = 40;
constexpr int kSpeedBoxHeight = 120;
constexpr int kArmPanelHeight = 300;

// The range is set before the value so the value is not clamped by the default 0–99 range. For
// example, a start of 100 would otherwise become 99.
QSlider* MakeSlider(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    // Arrow keys drive the car; sliders never take them.
    slider->setFocusPolicy(Qt::NoFocus);
    return slider;
}

// Only labels whose text the screens rewrite later are given a name. Static captions pass none.
QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

// One switch row is a fixed-height styled strip with the switch at the left and its label taking
// the remaining width.
TSwitchRow MakeRow(const char* rowName, const char* switchName, const char* labelName, const QString& text,
                   QWidget* parent)
{
    TSwitchRow row;
    row.Layout = new QWidget(parent);
    row.Layout->setObjectName(QLatin1String(rowName));
    // A dynamic property that style sheets can match on, so every row is styled alike.
    row.Layout->setProperty("switchRow", true);
    row.Layout->setAttribute(Qt::WA_StyledBackground);
    row.Layout->setFixedHeight(kRowHeight);
    row.Switch = new TSwitch(row.Layout);
    row.Switch->setObjectName(QLatin1String(switchName));
    row.Label = MakeLabel(text, row.Layout, labelName);
    auto* layout = new QHBoxLayout(row.Layout);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(12);
    layout->addWidget(row.Switch);
    layout->addWidget(row.Label, 1);
    return row;
}
} // namespace

TDrivePanel BuildDrivePanel(QWidget* parent)
{
    TDrivePanel panel;
    panel.LayoutAcel = new QWidget(parent);
    panel.LayoutAcel->setObjectName(QStringLiteral("LayoutAcel"));
    panel.LayoutAcel->setAttribute(Qt::WA_StyledBackground);

    // Direction indicator for motion driving; drawn for a car heading right, so its
    // left is up. Each pie shows its round side to the centre circle.
    panel.GPLAcel = new QWidget(panel.LayoutAcel);
    panel.GPLAcel->setObjectName(QStringLiteral("GPLAcel"));
    auto* acel = new QGridLayout(panel.GPLAcel);
    acel->setContentsMargins(20, 10, 20, 10);
    // Each pie spans 90, and the four spans tile a full turn without overlap: -135..-45, -45..45,
    // 45..135 and 135..225. The centre gets an empty span.
    const auto indicator = [&](const char* name, double from, double to) {
        auto* pie = new TIndicator(from, to, panel.GPLAcel);
        pie->setObjectName(QLatin1String(name));
        return pie;
    };
    panel.PieEsquerda = indicator("PieEsquerda", -135, -45);
    panel.PieTras = indicator("PieTras", -45, 45);
    panel.CircleCentro = indicator("CircleCentro", 0, 0);
    panel.PieFrente = indicator("PieFrente", 135, 225);
    panel.PieDireita = indicator("PieDireita", 45, 135);
    panel.PieEsquerda->setContentsMargins(0, 0, 0, 20);
    panel.PieDireita->setContentsMargins(0, 20, 0, 0);
    // A cross in a 3×3 grid: esquerda at the top, tras at the left, the centre in the middle,
    // frente at the right and direita at the bottom. The corners stay empty.
    acel->addWidget(panel.PieEsquerda, 0, 1);
    acel->addWidget(panel.PieTras, 1, 0);
    acel->addWidget(panel.CircleCentro, 1, 1);
    acel->addWidget(panel.PieFrente, 1, 2);
    acel->addWidget(panel.PieDireita, 2, 1);

    // Touch pad: forward row, a thin gap, backward row.
    panel.LytTouchMain = new QWidget(panel.LayoutAcel);
    panel.LytTouchMain->setObjectName(QStringLiteral("LytTouchMain"));
    panel.GPLTouch = new QWidget(panel.LytTouchMain);
    panel.GPLTouch->setObjectName(QStringLiteral("GPLTouch"));
    auto* pad = new QGridLayout(panel.GPLTouch);
    pad->setContentsMargins(0, 0, 0, 0);
    pad->setSpacing(0);
    struct TPadSpec {
        const char* name;
        const char* text;
        int row;
        int column;
    };
    // TPadButton order.
    const TPadSpec specs[6] = {{"BtFrente", "F", 0, 1}, {"BtFreEsq", "FE", 0, 0},  {"BtFreDir", "FD", 0, 2},
                               {"BtTras", "T", 2, 1},   {"BtTrasEsq", "TE", 2, 0}, {"BtTrasDir", "TD", 2, 2}};
    // The index into specs is the index into PadButtons, so the screens find each button by the
    // same TPadButton order.
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton(QLatin1String(specs[i].text), panel.GPLTouch);
        button->setObjectName(QLatin1String(specs[i].name));
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Each button sits in its own cell whose 5-pixel margins make the gaps between buttons,
        // because the grid spacing is zero.
        auto* cell = new QWidget(panel.GPLTouch);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(5, 5, 5, 5);
        cellLayout->addWidget(button);
        pad->addWidget(cell, specs[i].row, specs[i].column);
        panel.PadButtons[std::size_t(i)] = button;
    }
    // Rows stretch 45:10:45, so the empty middle row makes the gap. The columns share the width
    // equally.
    pad->setRowStretch(0, 45);
    pad->setRowStretch(1, 10);
    pad->setRowStretch(2, 45);
    for (int c = 0; c < 3; ++c)
        pad->setColumnStretch(c, 1);
    auto* touchLayout = new QVBoxLayout(panel.LytTouchMain);
    touchLayout->setContentsMargins(8, 8, 8, 4);
    touchLayout->addWidget(panel.GPLTouch);

    // Speed and curve.
    panel.RectSpeed = new QWidget(panel.LayoutAcel);
    panel.RectSpeed->setObjectName(QStringLiteral("RectSpeed"));
    panel.RectSpeed->setAttribute(Qt::WA_StyledBackground);
    panel.RectSpeed->setFixedHeight(kSpeedBoxHeight);
    // Curve runs from 50 to 200 and starts at 100. Speed runs from 1 to 100 and starts at full.
    panel.TrackBarCurve = MakeSlider("TrackBarCurve", 50, 200, 100, panel.RectSpeed);
    panel.TrackBarSpeed = MakeSlider("TrackBarSpeed", 1, 100, 100, panel.RectSpeed);
    auto* speed = new QVBoxLayout(panel.RectSpeed);
    speed->setContentsMargins(16, 6, 16, 6);
    speed->setSpacing(2);
    speed->addWidget(MakeLabel(QStringLiteral("Curva"), panel.RectSpeed));
    speed->addWidget(panel.TrackBarCurve);
    speed->addWidget(MakeLabel(QStringLiteral("Velocidade"), panel.RectSpeed));
    speed->addWidget(panel.TrackBarSpeed);

    // The indicator and the pad split equally whatever height the fixed 120-pixel speed box
    // leaves.
    auto* layout = new QVBoxLayout(panel.LayoutAcel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel.GPLAcel, 1);
    layout->addWidget(panel.LytTouchMain, 1);
    layout->addWidget(panel.RectSpeed);
    return panel;
}

TArmPanel BuildArmPanel(QWidget* parent)
{
    TArmPanel panel;
    panel.LytCarExp = new QWidget(parent);
    panel.LytCarExp->setObjectName(QStringLiteral("LytCarExp"));
    panel.LytCarExp->setAttribute(Qt::WA_StyledBackground);
    panel.LytCarExp->setFixedHeight(kArmPanelHeight);
    // SD, under the arm caption, runs from 15 to 90. AF, under the claw caption, runs from 85 to
    // 140. Both start at 90.
    panel.TrackBarSD = MakeSlider("TrackBarSD", 15, 90, 90, panel.LytCarExp);
    panel.TrackBarAF = MakeSlider("TrackBarAF", 85, 140, 90, panel.LytCarExp);
    auto* layout = new QVBoxLayout(panel.LytCarExp);
    layout->setContentsMargins(20, 24, 20, 24);
    // Three equal stretches centre the two slider groups vertically in the 300-pixel panel with
    // even space between them.
    layout->addStretch(1);
    layout->addWidget(MakeLabel(QStringLiteral("Controle do Braço"), panel.LytCarExp));
    layout->addWidget(panel.TrackBarSD);
    layout->addStretch(1);
    layout->addWidget(MakeLabel(QStringLiteral("Controle da Garra"), panel.LytCarExp));
    layout->addWidget(panel.TrackBarAF);
    layout->addStretch(1);
    return panel;
}

TLabMotorPanel BuildLabMotorPanel(QWidget* parent)
{
    TLabMotorPanel panel;
    panel.LytLabMotorVel = new QWidget(parent);
    panel.LytLabMotorVel->setObjectName(QStringLiteral("LytLabMotorVel"));
    panel.LytLabMotorVel->setAttribute(Qt::WA_StyledBackground);
    panel.TrackBarVel = MakeSlider("TrackBarVel", 5, 100, 50, panel.LytLabMotorVel);
    // Steps of 5 match the snapping in the screens, so clicks on the groove land on multiples of
    // 5.
    panel.TrackBarVel->setSingleStep(5);
    panel.TrackBarVel->setPageStep(5);
    panel.TrackBarVel->setTickInterval(5);
    // Shows 50, the slider's start value. The screens keep the label in step afterwards.
    panel.LabelVelMotor = MakeLabel(QStringLiteral("50"), panel.LytLabMotorVel, "LabelVelMotor");
    panel.LabelVelMotor->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(panel.LytLabMotorVel);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(MakeLabel(QStringLiteral("Velocidade do Motor"), panel.LytLabMotorVel));
    layout->addWidget(panel.TrackBarVel);
    layout->addWidget(panel.LabelVelMotor);
    return panel;
}

TSwitchPage BuildSwitchPage(QWidget* parent)
{
    TSwitchPage page;
    // Three nested widgets, each filling the one above with zero margins: the page, a main holder
    // and the row list.
    page.TabMenuSwitch = new QWidget(parent);
    page.TabMenuSwitch->setObjectName(QStringLiteral("TabMenuSwitch"));
    page.TabMenuSwitch->setAttribute(Qt::WA_StyledBackground);
    page.LytMenuSwitchMain = new QWidget(page.TabMenuSwitch);
    page.LytMenuSwitchMain->setObjectName(QStringLiteral("LytMenuSwitchMain"));
    page.LytMenuSwitch = new QWidget(page.LytMenuSwitchMain);
    page.LytMenuSwitch->setObjectName(QStringLiteral("LytMenuSwitch"));

    QWidget* rows = page.LytMenuSwitch;
    // Rows start with their off-state texts. The screens rewrite the labels as the switches
    // change.
    page.CarStart = MakeRow("LytCarStart", "SwCarStart", "LbCarStart", QStringLiteral("Desativado"), rows);
    page.Touch = MakeRow("LytTouch", "SwTouch", "LbTouch", QStringLiteral("Movimento"), rows);
    page.CarGarra = MakeRow("LytCarGarra", "SwCarGarra", "LbCarGarra", QStringLiteral("Garra"), rows);
    page.InteliMode = MakeRow("LytInteliMode", "SwInteliMode", "LbInteliMode", QStringLiteral("Modo manual"), rows);
    page.SenseEnable = MakeRow("LytSenseEnable", "SwSenseEnable", "LbSenseEnable", QStringLiteral("Sensor OFF"), rows);
    page.SenseMode = MakeRow("LytSenseMode", "SwSenseMode", "LbSenseMode", QStringLiteral("Segue linha"), rows);
    page.SenseType = MakeRow("LytSenseType", "SwSenseType", "LbSenseType", QStringLiteral("Simples"), rows);
    page.LabMotSentido =
        MakeRow("LytLabMotSentido", "SwLabMotSentido", "LbLabMotSentido", QStringLiteral("Sentido horário"), rows);

    // A vertical box keeps the shown rows stacked in this order, each directly under
    // the one before, whichever rows an activity hides.
    auto* list = new QVBoxLayout(page.LytMenuSwitch);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const TSwitchRow* row : {&page.CarStart, &page.Touch, &page.CarGarra, &page.InteliMode, &page.SenseEnable,
                                  &page.SenseMode, &page.SenseType, &page.LabMotSentido})
        list->addWidget(row->Layout);
    // The trailing stretch keeps the rows packed at the top instead of spread over the page's
    // height.
    list->addStretch(1);

    auto* main = new QVBoxLayout(page.LytMenuSwitchMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(page.LytMenuSwitch);
    auto* outer = new QVBoxLayout(page.TabMenuSwitch);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page.LytMenuSwitchMain);
    return page;
}
