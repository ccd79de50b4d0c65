#pragma once
// The robot car as the kit should see it: its mode, the sense settings the
// sensor modes derive from, and the wanted arm and claw positions.
#include "link/kitframe.h"
#include "link/kittypes.h"
#include "link/linkservice.h"
#include "link/loopwake.h"

#include <atomic>
#include <functional>

class TKitSocket;

using TFnCallbackModeChange = std::function<void(TCarTaskMode mode)>;
using TFnCallbackDrive = std::function<void(bool mirror)>;

// The car branch of the update loop.
class TCar : public ICarLoopBranch {
public:
    // `wake` is the update loop's: screens change the mode and servos on the
    // user-interface thread and the loop must notice.
    TCar(TKitSocket& udpSrv, TCarType tipo, TFnCallbackModeChange onModeChange, TFnCallbackDrive onDriveManual,
         TLoopWake* wake = nullptr);

    void Exit() override;
    void SenseInit(TSenseCarType tipo);
    void EnableSenseMode(bool enable);
    bool SetSenseModeSegue(bool segue);
    bool SetSenseTypeSingle(bool single);
    bool SwitchSenseMode();
    bool SwitchSenseModeSingle();
    void SetCarModeSenseOld();
    void UpdateServo(int claw, int arm);
    // One pass on the loop thread: reports a mode change, sends changed servo
    // positions in servo mode, runs the drive step in hand-driving mode.
    void Update(bool sync);
    // The same with the mode already read: the loop reads it together with its flag.
    void Update(bool sync, TCarTaskMode mode) override;

    TCarTaskMode Mode() const override { return FMode; }
    void SetMode(TCarTaskMode mode) override { FMode = mode; }
    void ModeReported(TCarTaskMode mode) override;

    // Servo positions never reach this value; it marks "not sent yet".
    static constexpr std::int32_t SERVO_UNSENT = 200;

    std::atomic<TCarTaskMode> FlastMode{CAR_MODE_NONE};
    TKitSocket& UDPSrv;
    TSenseCarType FSenseType = SENSE_CAR_LDR;
    bool FlagSegue = false;
    bool FlagLdrSingle = false;
    TCarTaskMode FIRDMode = CAR_MODE_SERVO;
    TCarTaskMode FLDRMode = CAR_MODE_SERVO;
    TPackServo FServo;
    TPackServo FlocalServo;
    TLoopField<TCarType> FTipo;
    TLoopField<TCarTaskMode> FMode;
    TFnCallbackModeChange FCarModeChange;
    TFnCallbackDrive FCarDriveManual;

private:
    TCarTaskMode SensorMode() const;
    void RecomputeLdrMode();

    TLoopWake* FWake;
};
