#pragma once
// The Kit virtual's window: what the kit on loopback does with the frames it
// receives: the car on its floor, the arm and claw, the lab motor, the three LEDs
// and the buzzer, the lab file it plays and a log of the frames in words.
#include "sim/kitvirtual.h"
#include "sim/simbuzzer.h"
#include "sim/simviews.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class TSwitch;

class TFrmKitVirtual : public QWidget {
    Q_OBJECT
public:
    // `kit` outlives the window.
    explicit TFrmKitVirtual(TKitVirtual& kit, QWidget* parent = nullptr);
    ~TFrmKitVirtual() override;

    TSimBuzzer& Buzzer() { return FBuzzer; }
    TKitVirtual& Kit() { return FKit; }
    // Places the window beside `main`, on the side where the screen has room.
    void PlaceBeside(const QWidget& main);

signals:
    // The user closed the window: the Kit virtual is to be turned off.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildHeader();
    QWidget* BuildStateBox();
    QWidget* BuildScenes();
    QWidget* BuildDevices();
    QWidget* BuildLog();
    void Refresh();
    void LineLogged(const TSimLogLine& line);
    void ShowSound();
    void UpdateWatched();

    TKitVirtual& FKit;
    TSimBuzzer FBuzzer;
    TSimLogModel FLogModel;
    TSimProgramModel FProgramModel;

    QPushButton* FTurnOff = nullptr;
    QLabel* FHeadline = nullptr;
    QLabel* FModeLine = nullptr;
    QLabel* FDetail = nullptr;
    QStackedWidget* FScenes = nullptr;
    TSimFloorView* FFloor = nullptr;
    TSimArmView* FArm = nullptr;
    QLabel* FCarPlace = nullptr;
    QPushButton* FCentre = nullptr;
    TSimMotorView* FMotor = nullptr;
    QWidget* FProgramPage = nullptr;
    QListView* FProgramList = nullptr;
    TSimLightView* FLeds[3] = {};
    TSimLightView* FBuzzerLight = nullptr;
    TSwitch* FSound = nullptr;
    QLabel* FSoundLabel = nullptr;
    QLabel* FLogCount = nullptr;
    QListView* FLog = nullptr;
};
