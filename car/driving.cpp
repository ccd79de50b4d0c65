#include "car/driving.h"

#include "base/handover.h"
#include "link/linkservice.h"

TDriving::TDriving(TLinkService& link, THandOver& ui)
    : KeyCarMove(&link.Wake(), 0),
      FPadHeld{TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()),
               TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake())},
      FStartOn(&link.Wake(), false),
      CarCtrlTouch(&link.Wake(), true),
      LabMotUpdate(&link.Wake(), false),
      LabMotSentido(&link.Wake(), false),
      FLink(link),
      FUi(ui)
{}

std::uint8_t TDriving::HeldKeyCode(int virtualKey, bool shiftAltCtrl)
{
    if (shiftAltCtrl) {
        switch (virtualKey) {
        case VKey::LEFT:
            return 6;
        case VKey::RIGHT:
            return 5;
        case VKey::DOWN:
            return 2;
        default:
            return 0;
        }
    }
    switch (virtualKey) {
    case VKey::LEFT:
        return 4;
    case VKey::UP:
        return 1;
    case VKey::RIGHT:
        return 3;
    case VKey::DOWN:
        return 2;
    default:
        return 0;
    }
}

void TDriving::KeyDown(int virtualKey, bool shiftAltCtrl)
{
    KeyCarMove = HeldKeyCode(virtualKey, shiftAltCtrl);
}

void TDriving::KeyUp()
{
    KeyCarMove = 0;
}

void TDriving::ReleaseAll()
{
    KeyCarMove = 0;
    for (auto& held : FPadHeld)
        held = false;
}

TCarMove TDriving::GetTouchCommand() const
{
    if (!FStartOn)
        return TCarMove::PARADO;
    const auto key = KeyCarMove.load();
    if (FPadHeld[PAD_FRENTE] || key == 1)
        return TCarMove::FRENTE;
    if (FPadHeld[PAD_FRE_ESQ] || key == 4)
        return TCarMove::FRENTE_ESQUERDA;
    if (FPadHeld[PAD_FRE_DIR] || key == 3)
        return TCarMove::FRENTE_DIREITA;
    if (FPadHeld[PAD_TRAS] || key == 2)
        return TCarMove::TRAS;
    if (FPadHeld[PAD_TRAS_ESQ] || key == 6)
        return TCarMove::TRAS_ESQUERDA;
    if (FPadHeld[PAD_TRAS_DIR] || key == 5)
        return TCarMove::TRAS_DIREITA;
    return TCarMove::PARADO;
}

void TDriving::CarDriveManual(bool /*mirror*/)
{
    if (FLink.moduloAtivo == ZVORA_LABMOTOR) {
        // The flag first, then the direction: a change made after this reading raises
        // the flag again instead of being cleared unseen.
        if (LabMotUpdate.exchange(false)) {
            command = std::uint8_t(LabMotSentido ? TCarMove::TRAS : TCarMove::FRENTE);
            last_command = CAR_MOVE_NONE;
        }
    } else {
        // Handed over only when the switch is not on and locked already: an idle
        // user-interface thread is not woken on every pass.
        if (FTouchSwitchOn && !FTouchSwitchLocked.exchange(true))
            FUi.Queue(FTouchSwitchOn);
        if (CarCtrlTouch) {
            command = std::uint8_t(GetTouchCommand());
        } else {
            auto motion = TCarMove::PARADO;
            FUi.Sync([&] { motion = FMotionCommand ? FMotionCommand() : TCarMove::PARADO; });
            command = std::uint8_t(motion);
        }
    }

    const auto code = command.load();
    if (code == last_command && code != std::uint8_t(TCarMove::PARADO))
        return;
    // In the programmed-car lab the playback sends; the code is only stored.
    if (FLink.StoreDriveCommand(code, FLink.moduloAtivo != ZVORA_LABPROG))
        last_command = code;
}
