/*
 * Turns held arrow keys and touch-pad buttons into a movement code for the update loop. The key
 * handlers, the pad and the switches write loop fields, each built on the link's wake object.
 * CarDriveManual runs on the loop's thread: in the lab motor it reads the direction flag;
 * otherwise it reads the pad and keys, or the motion reader on the user-interface thread. It then
 * stores the code through the link.
 */
#include "car/driving.h"

#include "base/handover.h"
#include "link/linkservice.h"

TDriving::TDriving(TLinkService& link, THandOver& ui)
    : KeyCarMove(&link.Wake(), THeldKey::NONE),
      FPadHeld{TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()),
               TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake()), TLoopField<bool>(&link.Wake())},
      FStartOn(&link.Wake(), false),
      CarCtrlTouch(&link.Wake(), true),
      LabMotUpdate(&link.Wake(), false),
      LabMotSentido(&link.Wake(), false),
      FLink(link),
      FUi(ui)
{}

// With a modifier, Up gives NONE while Down stays DOWN; for example, Shift+Left (37) gives
// MODIFIED_LEFT, which GetTouchCommand turns into TRAS_ESQUERDA.
THeldKey TDriving::HeldKeyCode(int virtualKey, bool shiftAltCtrl)
{
    if (shiftAltCtrl) {
        switch (virtualKey) {
        case VKey::LEFT:
            return THeldKey::MODIFIED_LEFT;
        case VKey::RIGHT:
            return THeldKey::MODIFIED_RIGHT;
        case VKey::DOWN:
            return THeldKey::DOWN;
        default:
            return THeldKey::NONE;
        }
    }
    switch (virtualKey) {
    case VKey::LEFT:
        return THeldKey::LEFT;
    case VKey::UP:
        return THeldKey::UP;
    case VKey::RIGHT:
        return THeldKey::RIGHT;
    case VKey::DOWN:
        return THeldKey::DOWN;
    default:
        return THeldKey::NONE;
    }
}

void TDriving::KeyDown(int virtualKey, bool shiftAltCtrl)
{
    // One code is held: a second key replaces the first, and any KeyUp clears it.
    KeyCarMove = HeldKeyCode(virtualKey, shiftAltCtrl);
}

void TDriving::KeyUp()
{
    KeyCarMove = THeldKey::NONE;
}

void TDriving::ReleaseAll()
{
    KeyCarMove = THeldKey::NONE;
    for (auto& held : FPadHeld)
        held = false;
}

TCarMove TDriving::GetTouchCommand() const
{
    // The first match in pad order wins, so with FRENTE held and Down pressed the result is
    // FRENTE.
    if (!FStartOn)
        return TCarMove::PARADO;
    const auto key = KeyCarMove.load();
    if (FPadHeld[PAD_FRENTE] || key == THeldKey::UP)
        return TCarMove::FRENTE;
    if (FPadHeld[PAD_FRE_ESQ] || key == THeldKey::LEFT)
        return TCarMove::FRENTE_ESQUERDA;
    if (FPadHeld[PAD_FRE_DIR] || key == THeldKey::RIGHT)
        return TCarMove::FRENTE_DIREITA;
    if (FPadHeld[PAD_TRAS] || key == THeldKey::DOWN)
        return TCarMove::TRAS;
    if (FPadHeld[PAD_TRAS_ESQ] || key == THeldKey::MODIFIED_LEFT)
        return TCarMove::TRAS_ESQUERDA;
    if (FPadHeld[PAD_TRAS_DIR] || key == THeldKey::MODIFIED_RIGHT)
        return TCarMove::TRAS_DIREITA;
    return TCarMove::PARADO;
}

void TDriving::CarDriveManual(bool /*mirror*/)
{
    const enZvoraContext activity = FLink.moduloAtivo();
    if (activity == ZVORA_LABMOTOR) {
        // The flag first, then the direction: a change made after this reading raises
        // the flag again instead of being cleared unseen.
        if (LabMotUpdate.exchange(false)) {
            command = std::uint8_t(LabMotSentido ? TCarMove::TRAS : TCarMove::FRENTE);
            // Resetting last_command makes the new direction go out even when it equals the last
            // code stored.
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
            // Without a motion reader set, the car stops.
            FUi.Sync([&] { motion = FMotionCommand ? FMotionCommand() : TCarMove::PARADO; });
            command = std::uint8_t(motion);
        }
    }

    const auto code = command.load();
    // A repeated moving code is skipped, but PARADO is stored on every pass.
    if (code == last_command && code != std::uint8_t(TCarMove::PARADO))
        return;
    // In the programmed-car lab the playback sends; the code is only stored.
    if (FLink.StoreDriveCommand(code, activity != ZVORA_LABPROG))
        last_command = code;
}
