/*
 * Holds the car's wanted state, which the user-interface thread writes, and turns it into kit
 * frames on the update loop's thread. The sense setters derive the sensor mode from two flags:
 * follow or reject, and one or two light sensors. EnableSenseMode then copies that mode into
 * FMode. Update compares the mode with the last one it acted on and reports a change through the
 * callback. In servo mode it sends only the positions that differ from those it last sent.
 */
#include "car/car.h"

#include "link/kitsocket.h"

TCar::TCar(TKitSocket& udpSrv, TCarType tipo, TFnCallbackModeChange onModeChange, TFnCallbackDrive onDriveManual,
           TLoopWake* wake)
    : UDPSrv(udpSrv),
      FTipo(wake, tipo),
      FMode(wake, CAR_MODE_STOP),
      FCarModeChange(std::move(onModeChange)),
      FCarDriveManual(std::move(onDriveManual)),
      FWake(wake)
{}

void TCar::Exit()
{
    FMode = CAR_MODE_STOP;
    FTipo = ZCAR_TYPE_RESERVED;
}

void TCar::ModeReported(TCarTaskMode mode)
{
    // A reported mode is recorded only when it matches the wanted one, so the next Update sees no
    // change and does not report it again.
    if (FMode == mode)
        FlastMode = mode;
}

void TCar::SenseInit(TSenseCarType tipo)
{
    FSenseType = tipo;
    FlagSegue = true;
    FlagLdrSingle = true;
    FLDRMode = CAR_MODE_LDR1_SEGUE;
    FIRDMode = CAR_MODE_IRD_SEGUE;
}

TCarTaskMode TCar::SensorMode() const
{
    return FSenseType == SENSE_CAR_IRD ? FIRDMode : FLDRMode;
}

void TCar::RecomputeLdrMode()
{
    if (FlagLdrSingle)
        FLDRMode = FlagSegue ? CAR_MODE_LDR1_SEGUE : CAR_MODE_LDR1_REJEITA;
    else
        FLDRMode = FlagSegue ? CAR_MODE_LDR2_SEGUE : CAR_MODE_LDR2_REJEITA;
}

void TCar::EnableSenseMode(bool enable)
{
    // Turning the sensor off falls back to hand driving, not to stop.
    FMode = enable ? SensorMode() : CAR_MODE_MANUAL;
}

bool TCar::SetSenseModeSegue(bool segue)
{
    FlagSegue = segue;
    FIRDMode = segue ? CAR_MODE_IRD_SEGUE : CAR_MODE_IRD_REJEITA;
    RecomputeLdrMode();
    return FlagSegue;
}

bool TCar::SetSenseTypeSingle(bool single)
{
    FlagLdrSingle = single;
    RecomputeLdrMode();
    return FlagLdrSingle;
}

bool TCar::SwitchSenseMode()
{
    return SetSenseModeSegue(!FlagSegue);
}

bool TCar::SwitchSenseModeSingle()
{
    return SetSenseTypeSingle(!FlagLdrSingle);
}

void TCar::SetCarModeSenseOld()
{
    // Toggles between hand driving and the current sensor mode. Any other mode, such as servo or
    // stop, goes to the sensor mode.
    FMode = FMode == CAR_MODE_MANUAL ? SensorMode() : CAR_MODE_MANUAL;
}

void TCar::UpdateServo(int claw, int arm)
{
    FServo.val1 = claw;
    FServo.val2 = arm;
    if (FWake)
        FWake->Notify();
}

void TCar::Update(bool sync)
{
    Update(sync, FMode.load());
}

void TCar::Update(bool sync, TCarTaskMode mode)
{
    // A sync pass counts the mode as already acted on, so no change is reported and the sent servo
    // positions are not reset.
    if (sync)
        FlastMode = mode;
    if (mode != FlastMode) {
        if (FCarModeChange)
            FCarModeChange(mode);
        FlastMode = mode;
        // Entering servo mode re-sends both positions even if the sliders stayed put.
        FlocalServo.val1 = SERVO_UNSENT;
        FlocalServo.val2 = SERVO_UNSENT;
    }

    switch (mode) {
    case CAR_MODE_SERVO:
        if (FServo.val1 != FlocalServo.val1) {
            // The sent copy is updated before the frame is built, so the next pass compares
            // against what actually went out.
            FlocalServo.val1 = FServo.val1.load();
            SendKitFrame(UDPSrv, KitCmd::SERVO, KitCmd::SERVO_CLAW, FlocalServo.ToBytes(), 8);
        }
        if (FServo.val2 != FlocalServo.val2) {
            FlocalServo.val2 = FServo.val2.load();
            SendKitFrame(UDPSrv, KitCmd::SERVO, KitCmd::SERVO_ARM, FlocalServo.ToBytes(), 8);
        }
        break;
    case CAR_MODE_MANUAL:
        // This runs on every pass while in hand driving, not only when the mode changes.
        if (FCarDriveManual)
            FCarDriveManual(true);
        break;
    default:
        break;
    }
}
