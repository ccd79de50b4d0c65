#pragma once
// Value sets shared by the screens, the models and the kit. Their numbers travel
// to the kit unchanged, so they must never be renumbered.
#include <cstdint>

enum enZvoraContext : std::uint8_t {
    ZVORA_RESERVED = 0,
    ZVORA_EXPLORADOR = 1,
    ZVORA_INTELIGENTE = 2,
    ZVORA_SENSECAR = 3,
    ZVORA_LABMOTOR = 4,
    ZVORA_LABBUZZER = 5,
    ZVORA_LABLED = 6,
    ZVORA_LABPROG = 7,
};

// The labs whose files go to the kit whole and play there (the lab branch of the
// update loop); the programmed-car lab is stepped by the application instead.
constexpr bool IsBuzzerOrLedLab(enZvoraContext context)
{
    return context == ZVORA_LABBUZZER || context == ZVORA_LABLED;
}

// Menu entry; the value is the entry's position in the menu list.
enum class enListBoxMenu : std::uint8_t {
    EXPLORADOR = 0,
    INTELIGENTE = 1,
    SUMO = 2,
    INFRARED = 3,
    LDR = 4,
    LAB_MOTOR = 5,
    LAB_BUZZER = 6,
    LAB_LED = 7,
    LAB_PROG = 8,
};

enum TCarTaskMode : std::uint8_t {
    CAR_MODE_SERVO = 0,
    CAR_MODE_STOP = 1,
    CAR_MODE_MANUAL = 2,
    CAR_MODE_IRD_SEGUE = 3,
    CAR_MODE_IRD_REJEITA = 4,
    CAR_MODE_LDR1_SEGUE = 5,
    CAR_MODE_LDR1_REJEITA = 6,
    CAR_MODE_LDR2_SEGUE = 7,
    CAR_MODE_LDR2_REJEITA = 8,
    CAR_MODE_INTELIGENTE = 9,
    CAR_MODE_NONE = 255, // only as the last reported mode before any report
};

enum TLabTaskMode : std::uint8_t {
    ZLAB_MODE_STANDBY = 0,
    ZLAB_MODE_STOP = 1,
    ZLAB_MODE_PLAY_ONCE = 2,
    ZLAB_MODE_PLAY_LOOP = 3,
    ZLAB_MODE_LOOP_STOP = 4,
};

enum TenEspState : std::uint8_t {
    ESP_IS_NOT_CONNECTED = 0,
    ESP_IS_CONNECTED = 1,
};

// Movement code carried in TPackCar::Fcommand; also the programmed-car movement list.
enum class TCarMove : std::uint8_t {
    PARADO = 0,
    TRAS = 1,
    FRENTE = 2,
    TRAS_ESQUERDA = 3,
    TRAS_DIREITA = 4,
    FRENTE_ESQUERDA = 5,
    FRENTE_DIREITA = 6,
};

// "No movement code yet": differs from every TCarMove, so the first code computed counts as a change.
constexpr std::uint8_t CAR_MOVE_NONE = 255;

enum TSenseCarType : std::uint8_t {
    SENSE_CAR_LDR = 0,
    SENSE_CAR_IRD = 1,
};

enum TCarType : std::uint8_t {
    ZCAR_TYPE_RESERVED = 0,
    ZCAR_TYPE_2_WHEEL = 1,
    ZCAR_TYPE_4_WHEEL_FRONT_DRIVE = 2,
    ZCAR_TYPE_4_WHEEL_BACK_DRIVE = 3,
};

// Kit frame commands and sub-commands, written command/sub in the notes.
namespace KitCmd {
constexpr std::uint8_t CONTEXT = 0; // 0/1: select the activity
constexpr std::uint8_t CONTEXT_SET = 1;
constexpr std::uint8_t SERVO = 1; // 1/0 claw changed, 1/1 arm changed
constexpr std::uint8_t SERVO_CLAW = 0;
constexpr std::uint8_t SERVO_ARM = 1;
constexpr std::uint8_t CAR = 2; // 2/0 settings, 2/1 run mode, 2/2 stop
constexpr std::uint8_t CAR_SETTINGS = 0;
constexpr std::uint8_t CAR_MODE_RUN = 1;
constexpr std::uint8_t CAR_MODE_HALT = 2;
constexpr std::uint8_t LAB = 3; // 3/0 event, 3/1 stop, 3/2 run mode
constexpr std::uint8_t LAB_EVENT = 0;
constexpr std::uint8_t LAB_MODE_HALT = 1;
constexpr std::uint8_t LAB_MODE_RUN = 2;
} // namespace KitCmd

// The device of a lab event (TLabEvent::device).
namespace KitDevice {
constexpr std::uint8_t BUZZER = 2;
constexpr std::uint8_t LED_RED = 3;
constexpr std::uint8_t LED_YELLOW = 4;
constexpr std::uint8_t LED_GREEN = 5;
} // namespace KitDevice
