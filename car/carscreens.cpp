// Car activities: set-up of each screen and what its switches and sliders do.
#include "car/carscreens.h"

#include "base/handover.h"
#include "base/messagebox.h"
#include "car/car.h"
#include "car/driving.h"
#include "link/linkservice.h"
#include "widgets/controls.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {
// Delay before a start switch that was turned on without a reachable kit is turned back off, which
// happens after the message is shown.
constexpr int kSwitchBackDelayMs = 500;
// The fill every direction indicator gets each time the drive panel is shown or hidden, before any
// movement is drawn.
const QColor kIndicatorIdle(241, 8, 8, 255);
} // namespace

TCarScreens::TCarScreens(TLinkService& link, TDriving& drive, THandOver& ui, ICarShell& shell, QWidget* parent)
    : FLink(link),
      FDrive(drive),
      FUi(ui),
      FShell(shell),
      FDrivePanel(BuildDrivePanel(parent)),
      FArm(BuildArmPanel(parent)),
      FLabMotor(BuildLabMotorPanel(parent)),
      FSwitches(BuildSwitchPage(parent))
{
    // BindHandlers needs all four panels built, because it connects to their widgets and reads
    // their start values.
    BindHandlers();
    FArm.LytCarExp->hide();
    FLabMotor.LytLabMotorVel->hide();
}

void TCarScreens::BindHandlers()
{
    connect(FSwitches.CarStart.Switch, &TSwitch::toggled, this, &TCarScreens::SwCarStartSwitch);
    connect(FSwitches.Touch.Switch, &TSwitch::toggled, this, &TCarScreens::SwTouchSwitch);
    connect(FSwitches.CarGarra.Switch, &TSwitch::toggled, this, &TCarScreens::SwCarGarraSwitch);
    connect(FSwitches.InteliMode.Switch, &TSwitch::toggled, this, &TCarScreens::SwInteliModeSwitch);
    connect(FSwitches.SenseEnable.Switch, &TSwitch::toggled, this, &TCarScreens::SwSenseEnableSwitch);
    connect(FSwitches.SenseMode.Switch, &TSwitch::toggled, this, &TCarScreens::SwSenseModeSwitch);
    connect(FSwitches.SenseType.Switch, &TSwitch::toggled, this, &TCarScreens::SwSenseTypeSwitch);
    connect(FSwitches.LabMotSentido.Switch, &TSwitch::toggled, this, &TCarScreens::SwLabMotSentidoSwitch);

    connect(FDrivePanel.TrackBarSpeed, &QSlider::valueChanged, this, &TCarScreens::DriveSlidersChanged);
    // The filter catches the release on the speed slider, so a click also reaches
    // TrackBarSpeedClick besides any value change.
    FDrivePanel.TrackBarSpeed->installEventFilter(this);
    connect(FDrivePanel.TrackBarCurve, &QSlider::valueChanged, this, &TCarScreens::TrackBarCurveChange);
    connect(FArm.TrackBarSD, &QSlider::valueChanged, this, &TCarScreens::TrackBarSDChange);
    connect(FArm.TrackBarAF, &QSlider::valueChanged, this, &TCarScreens::TrackBarAFChange);
    connect(FLabMotor.TrackBarVel, &QSlider::valueChanged, this, &TCarScreens::TrackBarVelChange);
    // Pushes the start values once, since these sliders got their values before being connected.
    DriveSlidersChanged();
    FLink.SetMotorSpeed(FLabMotor.TrackBarVel->value());

    for (std::size_t i = 0; i < FDrivePanel.PadButtons.size(); ++i) {
        QPushButton* button = FDrivePanel.PadButtons[i];
        // i follows the TPadButton order. The held state lives in TDriving, which reads it there.
        connect(button, &QPushButton::pressed, this, [this, i] { FDrive.FPadHeld[i] = true; });
        connect(button, &QPushButton::released, this, [this, i] { FDrive.FPadHeld[i] = false; });
    }

    // Hooks handed to TDriving, so the driving code can turn touch driving on and ask for the
    // motion command without knowing these widgets.
    FDrive.FTouchSwitchOn = [this] {
        FSwitches.Touch.Switch->setEnabled(false);
        FSwitches.Touch.Switch->setChecked(true);
        TouchSwitchChanged();
    };
    FDrive.FMotionCommand = [this] { return GetMotionCommand(); };
}

bool TCarScreens::eventFilter(QObject* watched, QEvent* event)
{
    // Only a mouse release on the speed slider is acted on. The event is always passed on, so the
    // slider still handles it.
    if (watched == FDrivePanel.TrackBarSpeed && event->type() == QEvent::MouseButtonRelease)
        TrackBarSpeedClick();
    return QObject::eventFilter(watched, event);
}

void TCarScreens::ResetSwitchPage()
{
    // Every row except CarStart is hidden, and each activity's set-up shows its own rows.
    // Unchecking CarStart then disables the rest through ApplyCarStartState.
    for (const TSwitchRow* row : {&FSwitches.Touch, &FSwitches.CarGarra, &FSwitches.InteliMode, &FSwitches.SenseEnable,
                                  &FSwitches.SenseMode, &FSwitches.SenseType, &FSwitches.LabMotSentido})
        row->Layout->hide();
    FSwitches.CarStart.Switch->setChecked(false);
    ApplyCarStartState();
}

void TCarScreens::LoadCar(enListBoxMenu tipo)
{
    CarType = tipo;
    // CarType is set at once, but the screen set-up runs later from the queue on FUi.
    FUi.Queue([this, tipo] { CarSetup(tipo); });
}

void TCarScreens::HidePanels()
{
    FArm.LytCarExp->hide();
    FDrivePanel.LayoutAcel->hide();
    FLabMotor.LytLabMotorVel->hide();
}

void TCarScreens::SetDrivePanelVisible(bool visible)
{
    FDrivePanel.LayoutAcel->setVisible(visible);
    for (TIndicator* shape : {FDrivePanel.CircleCentro, FDrivePanel.PieFrente, FDrivePanel.PieTras,
                              FDrivePanel.PieEsquerda, FDrivePanel.PieDireita})
        shape->SetFill(kIndicatorIdle);
}

void TCarScreens::SetSwitchPageLayout()
{
    // The rows sit in a plain vertical box that fills the page; nothing is turned.
    FSwitches.LytMenuSwitch->setVisible(true);
}

void TCarScreens::SetTouchPadLayout(int mainHeight)
{
    FDrivePanel.LytTouchMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The drive panel takes 60% of the main height, so 600 gives 360 pixels.
    FDrivePanel.LayoutAcel->setFixedHeight(int(mainHeight * 0.6));
}

void TCarScreens::TurnClawOff()
{
    FSwitches.CarGarra.Switch->setChecked(false);
}

void TCarScreens::CarSetup(enListBoxMenu tipo)
{
    // Every activity starts with touch driving on and the car stopped. The switch below then adds
    // the activity's own rows and enters it on the kit.
    FSwitches.Touch.Layout->show();
    FShell.SetMenuVisible(false, true);
    FShell.ShowBars(false, false, true);
    FSwitches.Touch.Switch->setChecked(true);
    SetCarCtrlTouch(FSwitches.Touch.Switch->isChecked());
    FSwitches.CarStart.Switch->setChecked(false);
    ApplyCarStartState();
    SetSwitchPageLayout();
    FShell.SetTouchPadLayout();

    switch (tipo) {
    case enListBoxMenu::EXPLORADOR:
        FLink.EnterActivity(ZVORA_EXPLORADOR);
        FArm.TrackBarSD->setSingleStep(1);
        FArm.TrackBarAF->setSingleStep(1);
        FSwitches.CarGarra.Layout->show();
        // Sends the current slider positions so the car's wanted servo state starts from what the
        // panel shows.
        ServoSlidersChanged();
        FShell.ShowPage(FSwitches.TabMenuSwitch);
        break;
    case enListBoxMenu::INTELIGENTE:
        LoadCarInteli(true);
        FSwitches.InteliMode.Layout->show();
        break;
    case enListBoxMenu::SUMO:
        LoadCarInteli(false);
        // Sumo reuses the smart set-up but hides the smart/manual row.
        FSwitches.InteliMode.Layout->hide();
        break;
    case enListBoxMenu::INFRARED:
    case enListBoxMenu::LDR:
        LoadCarSense(tipo);
        break;
    default:
        break;
    }
}

void TCarScreens::LoadCarInteli(bool /*smart*/)
{
    // Sumo is the smart activity without its smart row.
    FLink.EnterActivity(ZVORA_INTELIGENTE);
    FShell.ShowPage(FSwitches.TabMenuSwitch);
}

void TCarScreens::LoadCarSense(enListBoxMenu tipo)
{
    FLink.EnterActivity(ZVORA_SENSECAR);
    // The sensor switches start off, matching the follow mode with a single sensor that SenseInit
    // sets below.
    FSwitches.SenseEnable.Switch->setChecked(false);
    FSwitches.SenseMode.Switch->setChecked(false);
    FSwitches.SenseType.Switch->setChecked(false);
    FSwitches.SenseEnable.Layout->show();
    FSwitches.SenseMode.Layout->show();
    FSwitches.Touch.Layout->setEnabled(true);
    FDrivePanel.LayoutAcel->setEnabled(true);
    // Only the light-sensor car has the single/double row and the light texts. The infrared car
    // keeps the line text.
    const bool light = tipo == enListBoxMenu::LDR;
    if (light)
        FSwitches.SenseType.Layout->show();
    FSwitches.SenseMode.Label->setText(light ? QStringLiteral("Segue luz") : QStringLiteral("Segue linha"));
    FCar->SenseInit(light ? SENSE_CAR_LDR : SENSE_CAR_IRD);
    // The switch page's vertical box already stacks the sensor rows under the touch row.
    FShell.ShowPage(FSwitches.TabMenuSwitch);
}

void TCarScreens::LoadLabMotor()
{
    FLabMotor.LytLabMotorVel->show();
    FSwitches.LabMotSentido.Layout->show();
    FLink.EnterActivity(ZVORA_LABMOTOR);
    FShell.SetMenuVisible(false, false);
    FShell.ShowBars(true, false, false);
    // The speed slider stays disabled until CarStart is turned on while the kit is reachable.
    FLabMotor.TrackBarVel->setEnabled(false);
    FLabMotor.LabelVelMotor->setText(QString::number(FLabMotor.TrackBarVel->value()));
    // Direction resets to clockwise, and LabMotUpdate flags the drive side to apply it.
    FDrive.LabMotSentido = false;
    FDrive.LabMotUpdate = true;
    SetSwitchPageLayout();
    FShell.ShowPage(FSwitches.TabMenuSwitch);
}

void TCarScreens::ApplyCarStartState()
{
    const bool started = FSwitches.CarStart.Switch->isChecked();
    // Stopping also turns smart mode and the sensor off. Starting leaves them as they were.
    if (!started) {
        FSwitches.InteliMode.Switch->setChecked(false);
        FSwitches.SenseEnable.Switch->setChecked(false);
    }
    for (QWidget* part :
         {FSwitches.SenseEnable.Layout, FSwitches.SenseMode.Layout, FSwitches.SenseType.Layout,
          FSwitches.CarGarra.Layout, FSwitches.InteliMode.Layout, FDrivePanel.LayoutAcel, FArm.LytCarExp})
        part->setEnabled(started);
}

void TCarScreens::SwCarStartSwitch()
{
    const bool on = FSwitches.CarStart.Switch->isChecked();
    // The pad and keys count from before the mode that drives by them, and up to the
    // mode that stops: no pass computes a movement between the two changes.
    if (on)
        FDrive.FStartOn = true;
    ApplyCarStartState();
    // With no reachable kit, nothing is sent and the labels stay. A start attempt shows kNeedKit,
    // and after the delay the switch flips back, which runs this handler again with on false.
    const bool reachable = FLink.KitReachable();
    if (reachable) {
        FSwitches.CarStart.Label->setText(on ? QStringLiteral("Ativado") : QStringLiteral("Desativado"));
        FLabMotor.TrackBarVel->setEnabled(on);
        // The lab-motor direction switch picks backward or forward for the start request.
        FLink.RequestCarMode(on ? CAR_MODE_MANUAL : CAR_MODE_STOP,
                             FSwitches.LabMotSentido.Switch->isChecked() ? TCarMove::TRAS : TCarMove::FRENTE);
        FLink.ThESPCtlAction(on);
    }
    // Set again after the request, so turning off clears FStartOn only once the stop has been
    // requested.
    FDrive.FStartOn = on;
    if (!reachable && on) {
        FShell.ShowMessage(kNeedKit);
        QTimer::singleShot(kSwitchBackDelayMs, this, [this] { FSwitches.CarStart.Switch->setChecked(false); });
    }
}

void TCarScreens::SwCarGarraSwitch()
{
    SetGarraMode(FSwitches.CarGarra.Switch->isChecked());
}

void TCarScreens::SetGarraMode(bool on)
{
    if (on) {
        // Servo mode makes the loop send the arm and claw positions. The drive panel gives way to
        // the arm panel, and touch driving is locked.
        FCar->FMode = CAR_MODE_SERVO;
        FShell.SetMenuVisible(false, true);
        FDrivePanel.LayoutAcel->hide();
        FArm.LytCarExp->show();
        FSwitches.Touch.Switch->setEnabled(false);
        TouchSwitchChanged();
    } else {
        FCar->FMode = CAR_MODE_MANUAL;
        // Leaving the explorer with the claw on and entering the lab motor turns the
        // claw off on the way in; the lab motor has no drive panel to bring back.
        if (FLink.moduloAtivo() != ZVORA_LABMOTOR)
            FDrivePanel.LayoutAcel->show();
        FArm.LytCarExp->hide();
        FSwitches.Touch.Switch->setEnabled(true);
        TouchSwitchChanged();
    }
}

void TCarScreens::SwInteliModeSwitch()
{
    SetInteliMode(FSwitches.InteliMode.Switch->isChecked());
}

void TCarScreens::SetInteliMode(bool on)
{
    if (on) {
        FShell.SetMenuVisible(false, true);
        // Smart mode runs with the speed slider at full. The drive panel stays disabled while
        // smart mode is on.
        FDrivePanel.TrackBarSpeed->setValue(100);
        FCar->FMode = CAR_MODE_INTELIGENTE;
        FSwitches.InteliMode.Label->setText(QStringLiteral("Modo inteligente"));
    } else {
        FCar->FMode = CAR_MODE_MANUAL;
        FSwitches.InteliMode.Label->setText(QStringLiteral("Modo manual"));
    }
    FDrivePanel.LayoutAcel->setEnabled(!on);
}

void TCarScreens::SwSenseEnableSwitch()
{
    const bool on = FSwitches.SenseEnable.Switch->isChecked();
    FSwitches.SenseEnable.Label->setText(on ? QStringLiteral("Sensor ON") : QStringLiteral("Sensor OFF"));
    // On switches the car to its current sensor mode; off returns it to hand driving. Touch
    // driving and the drive panel are locked while the sensor drives.
    FCar->EnableSenseMode(on);
    FSwitches.Touch.Layout->setEnabled(!on);
    FDrivePanel.LayoutAcel->setEnabled(!on);
}

void TCarScreens::SwSenseModeSwitch()
{
    // Checked means reject, so the car gets follow set to the opposite.
    const bool reject = FSwitches.SenseMode.Switch->isChecked();
    const bool light = CarType == enListBoxMenu::LDR;
    QString text;
    if (light)
        text = reject ? QStringLiteral("Rejeita luz") : QStringLiteral("Segue luz");
    else
        text = reject ? QStringLiteral("Rejeita linha") : QStringLiteral("Segue linha");
    FSwitches.SenseMode.Label->setText(text);
    FCar->SetSenseModeSegue(!reject);
    // Re-applies the mode so a running sensor mode picks up the new variant at once. With the
    // sensor off, this keeps hand driving.
    FCar->EnableSenseMode(FSwitches.SenseEnable.Switch->isChecked());
}

void TCarScreens::SwSenseTypeSwitch()
{
    const bool twoSensors = FSwitches.SenseType.Switch->isChecked();
    FSwitches.SenseType.Label->setText(twoSensors ? QStringLiteral("Duplo") : QStringLiteral("Simples"));
    // Checked means two sensors, and the car's flag stores single, so the value is inverted.
    FCar->SetSenseTypeSingle(!twoSensors);
    FCar->EnableSenseMode(FSwitches.SenseEnable.Switch->isChecked());
}

void TCarScreens::SwLabMotSentidoSwitch()
{
    const bool anticlockwise = FSwitches.LabMotSentido.Switch->isChecked();
    FDrive.LabMotSentido = anticlockwise;
    FDrive.LabMotUpdate = true;
    FSwitches.LabMotSentido.Label->setText(anticlockwise ? QStringLiteral("Sentido anti-horário")
                                                         : QStringLiteral("Sentido horário"));
}

void TCarScreens::TrackBarSDChange()
{
    ServoSlidersChanged();
}

void TCarScreens::TrackBarAFChange()
{
    ServoSlidersChanged();
}

// AF is passed as the claw and SD as the arm.
void TCarScreens::ServoSlidersChanged()
{
    // Both positions, whichever slider moved: the loop sends the one that changed.
    FCar->UpdateServo(FArm.TrackBarAF->value(), FArm.TrackBarSD->value());
}

void TCarScreens::TrackBarVelChange()
{
    QSlider* slider = FLabMotor.TrackBarVel;
    // The motor speed moves in steps of 5.
    const int snapped = qBound(slider->minimum(), (slider->value() + 2) / 5 * 5, slider->maximum());
    if (snapped != slider->value()) {
        slider->setValue(snapped);
        return;
    }
    FLink.SetMotorSpeed(snapped);
    FLabMotor.LabelVelMotor->setText(QString::number(snapped));
    // Flags the drive side to apply the new speed.
    FDrive.LabMotUpdate = true;
}
