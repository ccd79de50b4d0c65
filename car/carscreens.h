#pragma once
// The car activities' screens: the switch page, the drive panel, the arm and claw
// panel and the motor speed panel, with what each switch, slider and key does to the
// car model and to the pending frames of the loop. The window owns them and routes
// its menu, its keys and its lifecycle events here.
#include "car/carpanels.h"
#include "link/kittypes.h"

#include <QObject>

class QString;
class QWidget;
class TCar;
class TDriving;
class THandOver;
class TLinkService;

// What the car screens ask of the window around them.
class ICarShell {
public:
    virtual ~ICarShell() = default;
    virtual void SetMenuVisible(bool menuVisible, bool driveVisible) = 0;
    // The car activities show the side bar; the lab motor shows the top bar.
    virtual void ShowBars(bool top, bool status, bool side) = 0;
    virtual void ShowPage(QWidget* page) = 0;
    virtual void SetTouchPadLayout() = 0;
    virtual void ShowMessage(const QString& text) = 0;
};

class TCarScreens : public QObject {
    Q_OBJECT
public:
    // The panels are made children of `parent` and placed by the window, which owns
    // this object itself.
    TCarScreens(TLinkService& link, TDriving& drive, THandOver& ui, ICarShell& shell, QWidget* parent);
    void SetCar(TCar* car) { FCar = car; }

    const TDrivePanel& DrivePanel() const { return FDrivePanel; }
    const TArmPanel& ArmPanel() const { return FArm; }
    const TLabMotorPanel& LabMotorPanel() const { return FLabMotor; }
    const TSwitchPage& SwitchPage() const { return FSwitches; }

    // From the menu: the rows that depend on the activity hidden and the start switch
    // off, then the chosen activity.
    void ResetSwitchPage();
    void LoadCar(enListBoxMenu tipo);
    void LoadLabMotor();

    // From the window's layout and navigation.
    void HidePanels();
    void SetDrivePanelVisible(bool visible);
    void SetSwitchPageLayout();
    void SetTouchPadLayout(int mainHeight);
    void TurnClawOff();

    // The arrow keys, as the window's key handlers pass them on.
    void KeyDown(int virtualKey, bool shiftAltCtrl);
    void KeyUp();
    // The window lost the keyboard (or the activity is left): whatever was held
    // counts as released, key and pad alike.
    void ForgetHeldInput();

    void ApplyCarStartState();
    void SwCarStartSwitch();
    void SwCarGarraSwitch();
    void SwInteliModeSwitch();
    void SwSenseEnableSwitch();
    void SwSenseModeSwitch();
    void SwSenseTypeSwitch();
    void SwLabMotSentidoSwitch();
    void TrackBarSDChange();
    void TrackBarAFChange();
    void TrackBarVelChange();

    void SetCarCtrlTouch(bool en);
    void SwTouchSwitch();
    TCarMove GetMotionCommand();
    void TrackBarSpeedClick();
    void TrackBarCurveChange();

    enListBoxMenu CarType = enListBoxMenu::EXPLORADOR;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindHandlers();
    void CarSetup(enListBoxMenu tipo);
    void LoadCarInteli(bool smart);
    void LoadCarSense(enListBoxMenu tipo);
    void SetGarraMode(bool on);
    void SetInteliMode(bool on);
    void ServoSlidersChanged();
    // The speed and curve as the loop reads them.
    void DriveSlidersChanged();
    // Tells the drive step whether the touch switch still is on and locked.
    void TouchSwitchChanged();

    TLinkService& FLink;
    TDriving& FDrive;
    THandOver& FUi;
    ICarShell& FShell;
    TCar* FCar = nullptr;

    TDrivePanel FDrivePanel;
    TArmPanel FArm;
    TLabMotorPanel FLabMotor;
    TSwitchPage FSwitches;
};
