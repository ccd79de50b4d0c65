// The drive panel and the keys: what the user holds becomes the drive step's input.
#include "car/carscreens.h"

#include "base/handover.h"
#include "car/driving.h"
#include "link/linkservice.h"
#include "widgets/controls.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

void TCarScreens::KeyDown(int virtualKey, bool shiftAltCtrl)
{
    FDrive.KeyDown(virtualKey, shiftAltCtrl);
}

void TCarScreens::KeyUp()
{
    FDrive.KeyUp();
}

void TCarScreens::ForgetHeldInput()
{
    // A release that went to another window never comes here: without this the car
    // would drive on by itself, now or at the next start.
    FDrive.ReleaseAll();
    for (QPushButton* button : FDrivePanel.PadButtons)
        button->setDown(false);
}

void TCarScreens::SetCarCtrlTouch(bool en)
{
    FUi.Queue([this, en] {
        FDrive.CarCtrlTouch = en;
        FDrivePanel.GPLAcel->setVisible(!en);
        FDrivePanel.LytTouchMain->setVisible(en);
        FSwitches.Touch.Label->setText(en ? QStringLiteral("Teclado") : QStringLiteral("Movimento"));
    });
}

void TCarScreens::SwTouchSwitch()
{
    TouchSwitchChanged();
    SetCarCtrlTouch(FSwitches.Touch.Switch->isChecked());
}

void TCarScreens::TouchSwitchChanged()
{
    TSwitch* touch = FSwitches.Touch.Switch;
    FDrive.FTouchSwitchLocked = touch->isChecked() && touch->testAttribute(Qt::WA_ForceDisabled);
}

TCarMove TCarScreens::GetMotionCommand()
{
    // A desktop has no motion sensor: motion driving keeps the car still.
    return TCarMove::PARADO;
}

void TCarScreens::TrackBarSpeedClick()
{
    FLink.RequestCarSettings();
}

void TCarScreens::TrackBarCurveChange()
{
    DriveSlidersChanged();
    FLink.RequestCarSettings();
}

void TCarScreens::DriveSlidersChanged()
{
    FLink.SetDriveSliders(FDrivePanel.TrackBarSpeed->value(), FDrivePanel.TrackBarCurve->value());
}
