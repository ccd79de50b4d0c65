// The drive panel and the keys: what the user holds becomes the drive step's input.
#include "app/fmain.h"
#include "widgets/controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSlider>

namespace {
// The key codes the handlers speak, from Qt's keys.
int VirtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Left: return VKey::LEFT;
    case Qt::Key_Up: return VKey::UP;
    case Qt::Key_Right: return VKey::RIGHT;
    case Qt::Key_Down: return VKey::DOWN;
    case Qt::Key_Escape: return VKey::ESCAPE;
    case Qt::Key_Delete: return VKey::DELETE_KEY;
    case Qt::Key_Back: return VKey::HARDWARE_BACK;
    default: break;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    return 0;
}

bool ShiftAltCtrl(const QKeyEvent* event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
}
} // namespace

void TFMain::keyPressEvent(QKeyEvent* event)
{
    int key = VirtualKeyOf(event);
    FormKeyDown(key, ShiftAltCtrl(event));
    event->accept();
}

void TFMain::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as press-release pairs; only the real release counts.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    int key = VirtualKeyOf(event);
    FormKeyUp(key);
    event->accept();
}

void TFMain::FormKeyDown(int& key, bool shiftAltCtrl)
{
    if (key == VKey::DELETE_KEY)
        FLabPages->DeleteKeyDown();
    FDrive.KeyDown(key, shiftAltCtrl);
}

void TFMain::FormKeyUp(int& key)
{
    if (key == VKey::ESCAPE)
        key = VKey::HARDWARE_BACK;
    FDrive.KeyUp();
    if (key == VKey::HARDWARE_BACK) {
        key = 0;
        GoBack();
    }
}

void TFMain::SetCarCtrlTouch(bool en)
{
    FUi.Queue([this, en] {
        FDrive.CarCtrlTouch = en;
        FDrivePanel.GPLAcel->setVisible(!en);
        FDrivePanel.LytTouchMain->setVisible(en);
        FSwitches.Touch.Label->setText(en ? QStringLiteral("Teclado") : QStringLiteral("Movimento"));
    });
}

void TFMain::SwTouchSwitch()
{
    SetCarCtrlTouch(FSwitches.Touch.Switch->isChecked());
}

TCarMove TFMain::GetMotionCommand()
{
    // A desktop has no motion sensor: motion driving keeps the car still.
    return TCarMove::PARADO;
}

void TFMain::TrackBarSpeedClick()
{
    FLink.FUpdateCarSettings = true;
}

void TFMain::TrackBarCurveChange()
{
    FLink.TrackBarCurveValue = FDrivePanel.TrackBarCurve->value();
    FLink.FUpdateCarSettings = true;
}
