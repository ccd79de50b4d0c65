// Car activities: set-up of each screen and what its switches and sliders do.
#include "app/fmain.h"
#include "widgets/controls.h"

#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>

namespace {
const QString kNeedKit = QStringLiteral("Conecte-se em seu Zelvora primeiro!");
constexpr int kSwitchBackDelayMs = 500;
} // namespace

void TFMain::CarSetup(enListBoxMenu tipo)
{
    FSwitches.Touch.Layout->show();
    SetMenuVisible(false, true);
    FTop.PanelHorizontal->hide();
    FStatus.ToolBarCmd->hide();
    FSide.PanelVertical->show();
    FSwitches.Touch.Switch->setChecked(true);
    SetCarCtrlTouch(FSwitches.Touch.Switch->isChecked());
    FSwitches.CarStart.Switch->setChecked(false);
    ApplyCarStartState();
    SetSwitchPageLayout();
    SetTouchPadLayout();

    switch (tipo) {
    case enListBoxMenu::EXPLORADOR:
        FLink.moduloAtivo = ZVORA_EXPLORADOR;
        FArm.TrackBarSD->setSingleStep(1);
        FArm.TrackBarAF->setSingleStep(1);
        FSwitches.CarGarra.Layout->show();
        FCar->UpdateServo(FArm.TrackBarAF->value(), FArm.TrackBarSD->value());
        TabMain->setCurrentWidget(FSwitches.TabMenuSwitch);
        break;
    case enListBoxMenu::INTELIGENTE:
        LoadCarInteli(true);
        FSwitches.InteliMode.Layout->show();
        break;
    case enListBoxMenu::SUMO:
        LoadCarInteli(false);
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

void TFMain::LoadCarInteli(bool /*smart*/)
{
    // Sumo is the smart activity without its smart row.
    FLink.moduloAtivo = ZVORA_INTELIGENTE;
    TabMain->setCurrentWidget(FSwitches.TabMenuSwitch);
}

void TFMain::LoadCarSense(enListBoxMenu tipo)
{
    FLink.moduloAtivo = ZVORA_SENSECAR;
    FSwitches.SenseEnable.Switch->setChecked(false);
    FSwitches.SenseMode.Switch->setChecked(false);
    FSwitches.SenseType.Switch->setChecked(false);
    FSwitches.SenseEnable.Layout->show();
    FSwitches.SenseMode.Layout->show();
    FSwitches.Touch.Layout->setEnabled(true);
    FDrivePanel.LayoutAcel->setEnabled(true);
    const bool light = tipo == enListBoxMenu::LDR;
    if (light)
        FSwitches.SenseType.Layout->show();
    FSwitches.SenseMode.Label->setText(light ? QStringLiteral("Segue luz") : QStringLiteral("Segue linha"));
    FCar->SenseInit(light ? SENSE_CAR_LDR : SENSE_CAR_IRD);
    // The switch page's vertical box already stacks the sensor rows under the touch row.
    TabMain->setCurrentWidget(FSwitches.TabMenuSwitch);
}

void TFMain::LoadLabMotor()
{
    FLabMotor.LytLabMotorVel->show();
    FSwitches.LabMotSentido.Layout->show();
    FLink.moduloAtivo = ZVORA_LABMOTOR;
    SetMenuVisible(false, false);
    FTop.PanelHorizontal->show();
    FStatus.ToolBarCmd->hide();
    FSide.PanelVertical->hide();
    FLabMotor.TrackBarVel->setEnabled(false);
    FLabMotor.LabelVelMotor->setText(QString::number(FLabMotor.TrackBarVel->value()));
    FDrive.LabMotSentido = false;
    FDrive.LabMotUpdate = true;
    SetSwitchPageLayout();
    TabMain->setCurrentWidget(FSwitches.TabMenuSwitch);
}

void TFMain::ApplyCarStartState()
{
    const bool started = FSwitches.CarStart.Switch->isChecked();
    if (!started) {
        FSwitches.InteliMode.Switch->setChecked(false);
        FSwitches.SenseEnable.Switch->setChecked(false);
    }
    for (QWidget* part : {FSwitches.SenseEnable.Layout, FSwitches.SenseMode.Layout, FSwitches.SenseType.Layout,
                          FSwitches.CarGarra.Layout, FSwitches.InteliMode.Layout, FDrivePanel.LayoutAcel,
                          FArm.LytCarExp})
        part->setEnabled(started);
}

void TFMain::SwCarStartSwitch()
{
    const bool on = FSwitches.CarStart.Switch->isChecked();
    // The pad and keys count from before the mode that drives by them, and up to the
    // mode that stops: no pass computes a movement between the two changes.
    if (on)
        FDrive.FStartOn = true;
    ApplyCarStartState();
    if (FLink.SendCmd) {
        FSwitches.CarStart.Label->setText(on ? QStringLiteral("Ativado") : QStringLiteral("Desativado"));
        FLabMotor.TrackBarVel->setEnabled(on);
        FLink.SetCarModePending(on ? CAR_MODE_MANUAL : CAR_MODE_STOP,
                                FSwitches.LabMotSentido.Switch->isChecked() ? TCarMove::TRAS : TCarMove::FRENTE);
        FLink.ThESPCtlAction(on);
    }
    FDrive.FStartOn = on;
    if (!FLink.SendCmd && on) {
        ShowMessage(kNeedKit);
        QTimer::singleShot(kSwitchBackDelayMs, this, [this] { FSwitches.CarStart.Switch->setChecked(false); });
    }
}

void TFMain::SwCarGarraSwitch()
{
    SetGarraMode(FSwitches.CarGarra.Switch->isChecked());
}

void TFMain::SetGarraMode(bool on)
{
    if (on) {
        FCar->FMode = CAR_MODE_SERVO;
        SetMenuVisible(false, true);
        FDrivePanel.LayoutAcel->hide();
        FArm.LytCarExp->show();
        FSwitches.Touch.Switch->setEnabled(false);
    } else {
        FCar->FMode = CAR_MODE_MANUAL;
        // Leaving the explorer with the claw on and entering the lab motor turns the
        // claw off on the way in; the lab motor has no drive panel to bring back.
        if (FLink.moduloAtivo != ZVORA_LABMOTOR)
            FDrivePanel.LayoutAcel->show();
        FArm.LytCarExp->hide();
        FSwitches.Touch.Switch->setEnabled(true);
    }
}

void TFMain::SwInteliModeSwitch()
{
    SetInteliMode(FSwitches.InteliMode.Switch->isChecked());
}

void TFMain::SetInteliMode(bool on)
{
    if (on) {
        SetMenuVisible(false, true);
        FDrivePanel.TrackBarSpeed->setValue(100);
        FCar->FMode = CAR_MODE_INTELIGENTE;
        FSwitches.InteliMode.Label->setText(QStringLiteral("Modo inteligente"));
    } else {
        FCar->FMode = CAR_MODE_MANUAL;
        FSwitches.InteliMode.Label->setText(QStringLiteral("Modo manual"));
    }
    FDrivePanel.LayoutAcel->setEnabled(!on);
}

void TFMain::SwSenseEnableSwitch()
{
    const bool on = FSwitches.SenseEnable.Switch->isChecked();
    FSwitches.SenseEnable.Label->setText(on ? QStringLiteral("Sensor ON") : QStringLiteral("Sensor OFF"));
    FCar->EnableSenseMode(on);
    FSwitches.Touch.Layout->setEnabled(!on);
    FDrivePanel.LayoutAcel->setEnabled(!on);
}

void TFMain::SwSenseModeSwitch()
{
    const bool reject = FSwitches.SenseMode.Switch->isChecked();
    const bool light = CarType == enListBoxMenu::LDR;
    QString text;
    if (light)
        text = reject ? QStringLiteral("Rejeita luz") : QStringLiteral("Segue luz");
    else
        text = reject ? QStringLiteral("Rejeita linha") : QStringLiteral("Segue linha");
    FSwitches.SenseMode.Label->setText(text);
    FCar->SetSenseModeSegue(!reject);
    FCar->EnableSenseMode(FSwitches.SenseEnable.Switch->isChecked());
}

void TFMain::SwSenseTypeSwitch()
{
    const bool twoSensors = FSwitches.SenseType.Switch->isChecked();
    FSwitches.SenseType.Label->setText(twoSensors ? QStringLiteral("Duplo") : QStringLiteral("Simples"));
    FCar->SetSenseTypeSingle(!twoSensors);
    FCar->EnableSenseMode(FSwitches.SenseEnable.Switch->isChecked());
}

void TFMain::SwLabMotSentidoSwitch()
{
    const bool anticlockwise = FSwitches.LabMotSentido.Switch->isChecked();
    FDrive.LabMotSentido = anticlockwise;
    FDrive.LabMotUpdate = true;
    FSwitches.LabMotSentido.Label->setText(anticlockwise ? QStringLiteral("Sentido anti-horário")
                                                         : QStringLiteral("Sentido horário"));
}

void TFMain::TrackBarSDChange()
{
    FCar->UpdateServo(FArm.TrackBarAF->value(), FArm.TrackBarSD->value());
}

void TFMain::TrackBarAFChange()
{
    FCar->UpdateServo(FArm.TrackBarAF->value(), FArm.TrackBarSD->value());
}

void TFMain::TrackBarVelChange()
{
    QSlider* slider = FLabMotor.TrackBarVel;
    // The motor speed moves in steps of 5.
    const int snapped = qBound(slider->minimum(), (slider->value() + 2) / 5 * 5, slider->maximum());
    if (snapped != slider->value()) {
        slider->setValue(snapped);
        return;
    }
    FLink.TrackBarVelValue = snapped;
    FLink.FpktCar.Fspeed = std::uint16_t(snapped);
    FLabMotor.LabelVelMotor->setText(QString::number(snapped));
    FDrive.LabMotUpdate = true;
}
