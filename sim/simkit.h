#pragma once
// The Kit virtual's model: what a kit does with the frames it receives. It is fed
// datagrams and the time (milliseconds of a monotonic clock) and keeps no clock of
// its own, so tests step it exactly. No widgets here.
#include "link/kitframe.h"
#include "link/kittypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The floor the car drives on, in metres, and the car's reach from its centre.
constexpr double kSimFloorWidth = 2.0;
constexpr double kSimFloorHeight = 1.4;
constexpr double kSimCarLength = 0.22;
constexpr double kSimCarWidth = 0.16;
// Speed 100 drives this many metres a second; curve 100 turns on this radius.
constexpr double kSimTopSpeed = 0.5;
constexpr double kSimTurnRadius = 0.35;
// The lab motor at speed 100, in turns a second.
constexpr double kSimMotorTopTurns = 1.5;
// The frames the log keeps.
constexpr int kSimLogSize = 200;
// The servos' ranges, as the screens keep them.
constexpr int kSimClawMin = 85;
constexpr int kSimClawMax = 140;
constexpr int kSimArmMin = 15;
constexpr int kSimArmMax = 90;

// Why a datagram was not acted on.
enum class TSimFault : std::uint8_t {
    NONE,
    WRONG_LENGTH,
    BAD_CHECK,
    UNKNOWN_COMMAND,
    BAD_VALUE, // a known command with a value no screen sends (a mode 12, a claw at 300)
};

// One line of the frame log.
struct TSimLogLine {
    std::int64_t at = 0; // ms, the model's clock
    QByteArray bytes;
    QString text;
    TSimFault fault = TSimFault::NONE;
};

// Where the car stands: metres from the floor's lower left corner, heading in
// radians counter-clockwise from the floor's x axis.
struct TSimCarPose {
    double x = kSimFloorWidth / 2;
    double y = kSimFloorHeight / 2;
    double heading = 1.5707963267948966; // facing the far wall
};

enum class TSimLedState : std::uint8_t { OFF, ON, BLINKING };

struct TSimLed {
    TSimLedState state = TSimLedState::OFF;
    double hz = 0; // while blinking
    bool lit = false; // at the model's time
};

class TSimKit {
public:
    using TMs = std::int64_t;

    // Acts on one datagram received at `now` and logs it; time moves on to `now` first.
    const TSimLogLine& Receive(const QByteArray& datagram, TMs now);
    // Moves time on to `now`: the car drives, the motor turns, a lab file steps.
    void AdvanceTo(TMs now);
    TMs Now() const { return FNow; }

    // The picture changes with time alone: the car drives or the motor turns.
    bool Animating() const;
    // The next time the state changes by itself (a lab step ends, a blinking LED
    // turns), when nothing moves in between; nothing when the kit rests.
    std::optional<TMs> NextChange() const;

    // Activity and car
    enZvoraContext Context() const { return FContext; }
    TCarTaskMode CarMode() const { return FCarMode; }
    TCarMove Movement() const { return FMove; }
    int Speed() const { return FSpeed; }
    int Curve() const { return FCurve; }
    const TSimCarPose& Car() const { return FPose; }
    bool CarDriving() const;
    // Pushed against a wall, going nowhere.
    bool CarBlocked() const { return FBlocked; }
    void ResetCar();
    int Claw() const { return FClaw; }
    int Arm() const { return FArm; }
    bool MotorTurning() const;
    // +1 clockwise, -1 anticlockwise, 0 stopped.
    int MotorDirection() const;
    double MotorAngle() const { return FMotorAngle; } // degrees, clockwise

    // Labs
    TLabTaskMode LabMode() const { return FLabMode; }
    const std::vector<TLabEvent>& Program() const { return FProgram; }
    // Events received since the last lab mode frame; the next run plays them.
    const std::vector<TLabEvent>& Upload() const { return FUpload; }
    // The event of the program that plays now; -1 when none does.
    int Step() const { return FStep; }
    TMs StepStart() const { return FStepStart; }
    int LoopPasses() const { return FPasses; }
    TSimLed Led(std::uint8_t device) const;
    // The buzzer's tone now; 0 when silent.
    int BuzzerHz() const;

    // Log
    const std::deque<TSimLogLine>& Log() const { return FLog; }
    std::uint64_t FramesReceived() const { return FFrames; }
    std::uint64_t FramesFaulty() const { return FFaults; }

    // Texts the window and the log share.
    static QString ContextName(enZvoraContext context);
    static QString CarModeName(int mode);
    static QString MoveName(int move);
    static QString DeviceName(std::uint8_t device);
    static QString LedText(const TSimLed& led);
    static QString EventText(const TLabEvent& evt);

private:
    TSimFault Apply(const std::uint8_t* frame, QString& text);
    TSimFault ApplyContext(std::uint8_t value, QString& text);
    TSimFault ApplyServo(std::uint8_t sub, const std::uint8_t* payload, QString& text);
    TSimFault ApplyCar(std::uint8_t sub, const std::uint8_t* payload, QString& text);
    TSimFault ApplyLab(std::uint8_t sub, const std::uint8_t* payload, QString& text);
    void StartRun(TLabTaskMode mode);
    void StopRun();
    void StepLab(TMs now);
    void Drive(double seconds);
    std::uint32_t ProgramTime() const;

    TMs FNow = 0;
    bool FClockSet = false;

    enZvoraContext FContext = ZVORA_RESERVED;
    TCarTaskMode FCarMode = CAR_MODE_STOP;
    TCarMove FMove = TCarMove::PARADO;
    int FSpeed = 0;
    int FCurve = 100;
    TSimCarPose FPose;
    bool FBlocked = false;
    int FClaw = 90;
    int FArm = 90;
    double FMotorAngle = 0;

    TLabTaskMode FLabMode = ZLAB_MODE_STOP;
    std::vector<TLabEvent> FProgram;
    std::vector<TLabEvent> FUpload;
    int FStep = -1;
    TMs FStepStart = 0;
    int FPasses = 0;

    std::deque<TSimLogLine> FLog;
    std::uint64_t FFrames = 0;
    std::uint64_t FFaults = 0;
};
