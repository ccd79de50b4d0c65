#pragma once
// The main window: owns the models, the link and the screens, and is the
// composition root of everything the user drives.
#include "app/connectivity.h"
#include "app/mainlayout.h"
#include "base/handover.h"
#include "base/messagebox.h"
#include "car/car.h"
#include "car/carscreens.h"
#include "car/driving.h"
#include "labs/labpages.h"
#include "link/linkservice.h"
#include "sim/kitvirtualsession.h"
#include "storage/dmdatabase.h"
#include "widgets/keyrepeat.h"

#include <QWidget>
#include <memory>

class QStackedWidget;
class TFrmFirmware;
class QTimer;
class QVBoxLayout;

// The application lifecycle events the desktop reports, through the application's state.
enum class TApplicationEvent {
    BecameActive,
    WillBecomeInactive,
    EnteredBackground,
    WillTerminate,
};

// What the process entry (or a test) hands the window.
struct TMainDeps {
    TKitEndpoint endpoint;
    std::unique_ptr<IConnectivityPlatform> connectivity;
    IMessageBox* messages = nullptr; // null: a modal box over the window
};

class TFMain : public QWidget, private ICarShell {
    Q_OBJECT
public:
    explicit TFMain(TMainDeps deps, QWidget* parent = nullptr);
    ~TFMain() override;

    // The data module comes into being after the window and before its first show.
    void SetDataModule(TDMdatabase* data) { FData = data; }

    TLinkService& Link() { return FLink; }
    TCar& Car() { return *FCar; }
    TDriving& Drive() { return FDrive; }
    TCarScreens& CarScreens() { return *FCarScreens; }
    TZelConnectivity& Connectivity() { return *FConnectivity; }
    // The kit network is being asked about and the link state may still change.
    bool LinkCheckPending() const { return FLinkCheck && FLinkCheck->Pending(); }
    THandOver& UiThread() { return FUi; }
    TLabPages& LabPages() { return *FLabPages; }

    // Lifecycle
    bool HandleApplicationEvent(TApplicationEvent event);
    void ConnectivityChanged(bool AIsConnected);
    void IFaceEnable(bool enable);
    // Asks the kit network again; its answer sets the link state a moment later.
    void CheckKitNetwork();
    void InitDatabase();

    // Navigation
    void LoadMenu();
    void LVMenuItemClickEx(int itemIndex);
    void BtBackClick();
    void GoBack();
    void ExitContext();
    void TabMainChange();
    void SetMenuVisible(bool menuVisible, bool driveVisible) override;
    void SetTouchPadLayout() override;
    // Opens the firmware tools, made on the first click and kept until the end.
    void BtReloadClick();
    // The Kit virtual. On, the link sends to it over loopback and is up whatever
    // the Wi-Fi; off (also by closing its window), the kit being left is told to
    // stop as a leave tells it, a run in progress stops, and the link goes back to
    // the kit's address and the state of the kit network, at once.
    void BtKitVirtualClick(bool on);
    void SetKitVirtual(bool on);
    TKitVirtualSession& KitVirtual() { return FKitVirtual; }
    TFrmFirmware* FrmFirmware() const { return FFrmFirmware; }

    // The window's key handlers; the arrow keys drive through the car screens.
    void FormKeyDown(int& key, bool shiftAltCtrl);
    void FormKeyUp(int& key);

    // The lab pages' long-lived queries; null without a store.
    std::unique_ptr<TFDQuery> FDQry;
    std::unique_ptr<TFDQuery> FDQryAux;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void BuildLayout();
    void BindHandlers();
    void BindApplicationEvents();
    void ChangeTabMenu();
    void ShowBars(bool top, bool status, bool side) override;
    void ShowPage(QWidget* page) override;
    void ShowMessage(const QString& text) override;
    // The window no longer gets the keys: nothing counts as held any more.
    void KeyboardLost();
    void ReleaseQueries();
    bool IsCarActivityShown() const;
    QString LinkStateText(bool connected) const;

    THandOver FUi{this};
    std::unique_ptr<IMessageBox> FOwnMessages;
    std::unique_ptr<TReportedMessageBox> FReported;
    IMessageBox* FMessages;
    TLinkService FLink;
    TDriving FDrive;
    std::unique_ptr<TCar> FCar;
    TLabEvent Fevent;
    std::unique_ptr<TZelConnectivity> FConnectivity;
    std::unique_ptr<IConnectivityPlatform> FConnectivityPlatform;
    std::unique_ptr<TKitNetworkCheck> FLinkCheck; // asks FConnectivity: goes before it
    TDMdatabase* FData = nullptr;
    // Where the real kit is, and whether the computer is on its network (the last answer).
    TKitEndpoint FKitEndpoint;
    bool FOnKitNetwork = false;
    TKitVirtualSession FKitVirtual;

    // Layout, top to bottom
    QVBoxLayout* LayoutMain = nullptr;
    QWidget* FMainColumn = nullptr;
    TTopBar FTop;
    TStatusBar FStatus;
    TSideBar FSide;
    QStackedWidget* TabMain = nullptr;
    TMenuPage FMenu;
    std::unique_ptr<TLabPages> FLabPages;
    TFrmFirmware* FFrmFirmware = nullptr; // a child window: goes with this one

    // The subsystems' screens, built with the layout.
    std::unique_ptr<TCarScreens> FCarScreens;
    TKeyRepeatFilter* FKeys = nullptr;

    bool FShown = false;
    bool FPortNoticeShown = false;
    // The link state was asked for since the last deactivation.
    bool FLinkStateKnown = false;
};
