#pragma once
// Turns the touch pad and the arrow keys into a movement code for the car
// command record, on the update loop's thread.
#include "link/kittypes.h"
#include "link/loopwake.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class TLinkService;
class THandOver;

// Virtual key codes the key handlers speak.
namespace VKey {
constexpr int ESCAPE = 27;
constexpr int LEFT = 37;
constexpr int UP = 38;
constexpr int RIGHT = 39;
constexpr int DOWN = 40;
constexpr int DELETE_KEY = 46;
constexpr int HARDWARE_BACK = 137;
} // namespace VKey

// Which arrow key is held, as the key handlers write it for the drive step.
enum class THeldKey : std::uint8_t {
    NONE = 0, // or a key not listed here
    UP = 1,
    DOWN = 2, // with or without Shift, Alt or Ctrl
    RIGHT = 3,
    LEFT = 4,
    MODIFIED_RIGHT = 5, // Shift, Alt or Ctrl with Right
    MODIFIED_LEFT = 6, // Shift, Alt or Ctrl with Left
};

// Pad buttons in the order GetTouchCommand tests them.
enum TPadButton : std::uint8_t {
    PAD_FRENTE,
    PAD_FRE_ESQ,
    PAD_FRE_DIR,
    PAD_TRAS,
    PAD_TRAS_ESQ,
    PAD_TRAS_DIR,
    PAD_COUNT
};

class TDriving {
public:
    TDriving(TLinkService& link, THandOver& ui);

    // Held-key code for a key going down.
    static THeldKey HeldKeyCode(int virtualKey, bool shiftAltCtrl);
    void KeyDown(int virtualKey, bool shiftAltCtrl);
    void KeyUp();
    // No key and no pad button held any more.
    void ReleaseAll();

    TCarMove GetTouchCommand() const;
    void CarDriveManual(bool mirror);

    // Run on the user-interface thread, set by the window: turn the touch switch on
    // and disable it; read device motion.
    std::function<void()> FTouchSwitchOn;
    std::function<TCarMove()> FMotionCommand;
    // The touch switch is on and locked: the drive step has nothing to hand over.
    // Cleared by the window whenever the switch is enabled or turned off again.
    std::atomic<bool> FTouchSwitchLocked{false};

    TLoopField<THeldKey> KeyCarMove;
    std::array<TLoopField<bool>, PAD_COUNT> FPadHeld;
    TLoopField<bool> FStartOn; // the start switch, as the loop may read it
    TLoopField<bool> CarCtrlTouch;
    std::atomic<std::uint8_t> command{CAR_MOVE_NONE};
    std::atomic<std::uint8_t> last_command{CAR_MOVE_NONE};
    TLoopField<bool> LabMotUpdate;
    TLoopField<bool> LabMotSentido;

private:
    TLinkService& FLink;
    THandOver& FUi;
};
