/*
 * Declares the four panel builders and the structs of non-owning widget pointers they return.
 * Every widget is parented under the QWidget passed in, so Qt deletes it and the pointers stay
 * valid only while that parent lives. Forward declarations keep Qt headers out of files that only
 * hold these structs.
 */
#pragma once
// Builders of the car panels: drive panel, arm and claw, lab motor speed, switch page.
#include <array>

class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class TIndicator;
class TSwitch;

struct TDrivePanel {
    QWidget* LayoutAcel = nullptr;
    QWidget* GPLAcel = nullptr;
    TIndicator* PieEsquerda = nullptr;
    TIndicator* PieTras = nullptr;
    TIndicator* CircleCentro = nullptr;
    TIndicator* PieFrente = nullptr;
    TIndicator* PieDireita = nullptr;
    QWidget* LytTouchMain = nullptr;
    QWidget* GPLTouch = nullptr;
    // In the order of TPadButton: F, FE, FD, T, TE, TD.
    std::array<QPushButton*, 6> PadButtons{};
    QWidget* RectSpeed = nullptr;
    QSlider* TrackBarCurve = nullptr;
    QSlider* TrackBarSpeed = nullptr;
};

struct TArmPanel {
    QWidget* LytCarExp = nullptr;
    QSlider* TrackBarSD = nullptr;
    QSlider* TrackBarAF = nullptr;
};

struct TLabMotorPanel {
    QWidget* LytLabMotorVel = nullptr;
    QSlider* TrackBarVel = nullptr;
    QLabel* LabelVelMotor = nullptr;
};

// Layout is the row's container widget, not a QLayout. Hiding or disabling it affects the switch
// and its label together.
struct TSwitchRow {
    QWidget* Layout = nullptr;
    TSwitch* Switch = nullptr;
    QLabel* Label = nullptr;
};

struct TSwitchPage {
    QWidget* TabMenuSwitch = nullptr;
    QWidget* LytMenuSwitchMain = nullptr;
    QWidget* LytMenuSwitch = nullptr;
    TSwitchRow CarStart;
    TSwitchRow Touch;
    TSwitchRow CarGarra;
    TSwitchRow InteliMode;
    TSwitchRow SenseEnable;
    TSwitchRow SenseMode;
    TSwitchRow SenseType;
    TSwitchRow LabMotSentido;
};

TDrivePanel BuildDrivePanel(QWidget* parent);
TArmPanel BuildArmPanel(QWidget* parent);
TLabMotorPanel BuildLabMotorPanel(QWidget* parent);
TSwitchPage BuildSwitchPage(QWidget* parent);
