#include "app/fmain.h"

#include "app/modalmessagebox.h"
#include "base/appversion.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/frmfirmware.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>

namespace {
constexpr QSize kClientSize{358, 600};
constexpr QSize kFormFactor{320, 480};
// The key codes the handlers speak, from Qt's keys.
int VirtualKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return VKey::LEFT;
    case Qt::Key_Up:
        return VKey::UP;
    case Qt::Key_Right:
        return VKey::RIGHT;
    case Qt::Key_Down:
        return VKey::DOWN;
    case Qt::Key_Escape:
        return VKey::ESCAPE;
    case Qt::Key_Delete:
        return VKey::DELETE_KEY;
    case Qt::Key_Back:
        return VKey::HARDWARE_BACK;
    default:
        break;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    return 0;
}

const QString kPortBusy = QStringLiteral(
    "A porta UDP 1025 está ocupada por outro programa. O Zelvora vai enviar os comandos ao kit por outra porta; "
    "se o kit não responder, feche o outro programa e abra o Zelvora novamente.");
} // namespace

TFMain::TFMain(TMainDeps deps, QWidget* parent)
    : QWidget(parent),
      FMessages(deps.messages),
      FLink(deps.endpoint, FUi),
      FDrive(FLink, FUi),
      FConnectivityPlatform(std::move(deps.connectivity)),
      FKitEndpoint(deps.endpoint)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Zelvora"));
    setFocusPolicy(Qt::StrongFocus);
    if (!FMessages) {
        FOwnMessages = std::make_unique<TModalMessageBox>(this);
        FMessages = FOwnMessages.get();
    }
    // Whatever goes wrong before the window is on screen is shown over it once it is.
    FReported = std::make_unique<TReportedMessageBox>(*FMessages);
    FReported->Hold();
    FMessages = FReported.get();
    BuildLayout();
    BindHandlers();
    FormCreate();
}

TFMain::~TFMain()
{
    // The loop reads the car, the drive state and the lab engine: it ends before any of them goes.
    FLabPages->StopRun();
    FLink.EndLoop();
    ReleaseQueries();
    FUi.Shutdown();
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TFMain::BuildLayout()
{
    // Before the children exist: each is styled once as it is made, not re-styled after.
    setStyleSheet(QLatin1String(StyleBook()));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    FMainColumn = new QWidget(this);
    FMainColumn->setObjectName(QStringLiteral("LayoutMain"));
    LayoutMain = new QVBoxLayout(FMainColumn);
    LayoutMain->setContentsMargins(0, 0, 0, 0);
    LayoutMain->setSpacing(0);

    FTop = BuildTopBar(FMainColumn);
    FStatus = BuildStatusBar(FMainColumn);
    ICarShell& shell = *this;
    FCarScreens = std::make_unique<TCarScreens>(FLink, FDrive, FUi, shell, FMainColumn);
    TabMain = new QStackedWidget(FMainColumn);
    TabMain->setObjectName(QStringLiteral("TabMain"));
    FMenu = BuildMenuPage(TabMain);
    TabMain->addWidget(FMenu.TabMenu);
    TabMain->addWidget(FCarScreens->SwitchPage().TabMenuSwitch);
    TLabShell labShell;
    labShell.EnterEventsLayout = [this] {
        SetMenuVisible(false, false);
        FTop.PanelHorizontal->show();
        FStatus.ToolBarCmd->hide();
        FSide.PanelVertical->hide();
    };
    labShell.ChangeTabMenu = [this] { ChangeTabMenu(); };
    labShell.ExitContext = [this] { ExitContext(); };
    labShell.SetCarManual = [this] { FCar->FMode = CAR_MODE_MANUAL; };
    FLabPages = std::make_unique<TLabPages>(FLink, FUi, *FMessages, TabMain, std::move(labShell));

    LayoutMain->addWidget(FTop.PanelHorizontal);
    LayoutMain->addWidget(FStatus.ToolBarCmd);
    LayoutMain->addWidget(FCarScreens->DrivePanel().LayoutAcel);
    LayoutMain->addWidget(FCarScreens->ArmPanel().LytCarExp);
    LayoutMain->addWidget(FCarScreens->LabMotorPanel().LytLabMotorVel);
    LayoutMain->addWidget(TabMain, 1);

    FSide = BuildSideBar(this);
    outer->addWidget(FMainColumn, 1);
    outer->addWidget(FSide.PanelVertical);

    setMinimumSize(kFormFactor);
    resize(kClientSize);
}

void TFMain::BindHandlers()
{
    connect(FTop.BtBack, &QToolButton::clicked, this, &TFMain::BtBackClick);
    connect(FSide.BtBack2, &QToolButton::clicked, this, &TFMain::BtBackClick);
    connect(FTop.BtReload, &QToolButton::clicked, this, &TFMain::BtReloadClick);
    connect(TabMain, &QStackedWidget::currentChanged, this, &TFMain::TabMainChange);
    connect(FMenu.LVMenu, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { LVMenuItemClickEx(FMenu.LVMenu->row(item)); });
    FMenu.LVMenu->installEventFilter(this);

    // A key's release counts only when it is not half of an auto-repeat.
    FKeys = new TKeyRepeatFilter(
        [this](int key, Qt::KeyboardModifiers modifiers) {
            int virtualKey = VirtualKeyOf(key);
            FormKeyDown(virtualKey, modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
        },
        [this](int key, Qt::KeyboardModifiers) {
            int virtualKey = VirtualKeyOf(key);
            FormKeyUp(virtualKey);
        },
        this);

    FLink.SetLinkStateView([this](bool connected) { FStatus.LabelStatus->setText(LinkStateText(connected)); });
    connect(FStatus.BtKitVirtual, &QPushButton::clicked, this, &TFMain::BtKitVirtualClick);
    connect(&FKitVirtual, &TKitVirtualSession::CloseRequested, this, [this] { SetKitVirtual(false); });
}

void TFMain::BindApplicationEvents()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            HandleApplicationEvent(TApplicationEvent::BecameActive);
            break;
        case Qt::ApplicationInactive:
            HandleApplicationEvent(TApplicationEvent::WillBecomeInactive);
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            HandleApplicationEvent(TApplicationEvent::EnteredBackground);
            break;
        }
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { HandleApplicationEvent(TApplicationEvent::WillTerminate); });
}

void TFMain::FormCreate()
{
    try {
        FCar = std::make_unique<TCar>(
            FLink.UDPSrv(), ZCAR_TYPE_2_WHEEL, [this](TCarTaskMode mode) { FLink.SendCarMode(mode); },
            [this](bool mirror) { FDrive.CarDriveManual(mirror); }, &FLink.Wake());
        FLink.SetCar(FCar.get());
        FCarScreens->SetCar(FCar.get());
        FCarScreens->HidePanels();
        FCarScreens->SetCarCtrlTouch(true);
        BindApplicationEvents();
        // A desktop has no screen orientation to ask for.
        TabMain->setCurrentWidget(FMenu.TabMenu);
        FConnectivity = std::make_unique<TZelConnectivity>(std::move(FConnectivityPlatform));
        FLinkCheck =
            std::make_unique<TKitNetworkCheck>(*FConnectivity, FUi, [this](bool onKit) { IFaceEnable(onKit); });
        FConnectivity->SetChangeCallback([this](bool connected) { ConnectivityChanged(connected); });
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

void TFMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown once per process; a restore from the task bar is not a first show.
    if (!FShown && !event->spontaneous()) {
        FShown = true;
        if (QWindow* window = windowHandle())
            window->installEventFilter(this);
        FormShow();
    }
}

void TFMain::InitDatabase()
{
    try {
        if (!FData)
            throw TDataError(QStringLiteral("O banco de dados local não está disponível."));
        const QString rebuilt = FData->init();
        FDrive.command = CAR_MOVE_NONE;
        FDrive.last_command = CAR_MOVE_NONE;
        FDQry = FData->getFDQuery();
        FDQryAux = FData->getFDQuery();
        FLabPages->SetQueries(FDQry.get(), FDQryAux.get());
        // A firmware check cut short (a crash, a kill) is completed or undone before anything reads its rows.
        TFirmwareCatalogue::Recover(*FDQry, FData->FWorkDirFirmwares);
        if (!rebuilt.isEmpty())
            ShowMessage(rebuilt);
    } catch (const TDataError& e) {
        // The car activities work without a store; only the labs need it.
        ShowMessage(e.Message());
    }
}

void TFMain::ReleaseQueries()
{
    FLabPages->SetQueries(nullptr, nullptr);
    FDQry.reset();
    FDQryAux.reset();
}

void TFMain::FormShow()
{
    InitDatabase();
    FLink.ReturnToMenu();
    FLabPages->ShowLabFileEditor(false);
    FSide.PanelVertical->hide();
    FCarScreens->DrivePanel().LayoutAcel->hide();
    FTop.BtBack->hide();
    FTop.PanelHorizontal->show();
    FStatus.ToolBarCmd->show();
    FLink.ThESPCtlAction(false);
    LoadMenu();
    // "Desconectado" until the answer comes, a moment later.
    CheckKitNetwork();
    FLinkStateKnown = true;
    FTop.LbVersionInfo->setText(QStringLiteral("Versão: ") + GetAppVersion());
    FMenu.LVMenu->setFocus();

    if (FLink.UDPSrv().LocalPortBusy() && !FPortNoticeShown) {
        FPortNoticeShown = true;
        ShowMessage(kPortBusy);
    }
}

void TFMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFMain::FormClose()
{
    FLabPages->StopRun();
    // Its window would keep the application open.
    FKitVirtual.TurnOff();
    // Ends a flashing tool that still runs and waits for it.
    if (FFrmFirmware)
        FFrmFirmware->close();
    FLink.ThESPCtlAction(false);
    ReleaseQueries();
}

void TFMain::SetTouchPadLayout()
{
    FCarScreens->SetTouchPadLayout(FMainColumn->height());
}

void TFMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (IsCarActivityShown())
        SetTouchPadLayout();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // After this expose has been painted: the boxes then come over a drawn window.
        QTimer::singleShot(0, this, [this] { FReported->Release(); });
    }
    if (watched == FMenu.LVMenu && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FMenu.LVMenu->currentRow() >= 0) {
            LVMenuItemClickEx(FMenu.LVMenu->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TFMain::HandleApplicationEvent(TApplicationEvent event)
{
    // A desktop window is activated without having been deactivated first (its first
    // focus, say); hiding the panels then would strip a running activity of its
    // controls. After a deactivation they are hidden already.
    if (event != TApplicationEvent::BecameActive)
        FCarScreens->HidePanels();
    switch (event) {
    case TApplicationEvent::WillBecomeInactive:
    case TApplicationEvent::EnteredBackground:
    case TApplicationEvent::WillTerminate: {
        const auto context = FLink.moduloAtivo();
        if (!IsBuzzerOrLedLab(context) && context != ZVORA_LABPROG) {
            ExitContext(); // lets go of what was held, too
        } else {
            KeyboardLost();
            // The lab page stays; the kit stops playing while it still hears us: the
            // stop the run asks for now still goes out after the link is down.
            FLabPages->StopRun();
        }
        // An answer asked for before must not bring the link back.
        if (FLinkCheck)
            FLinkCheck->Discard();
        IFaceEnable(false);
        FLinkStateKnown = false;
        return true;
    }
    case TApplicationEvent::BecameActive:
        // Until a deactivation takes the link down, the answer of the first show
        // still holds (every network change is asked again as it is reported).
        if (!FLinkStateKnown)
            CheckKitNetwork();
        FLinkStateKnown = true;
        return true;
    }
    return false;
}

void TFMain::ConnectivityChanged(bool /*AIsConnected*/)
{
    // Notifications may come from the platform's own thread; the check is asked for
    // on the user-interface thread, and answered from its own.
    FUi.Queue([this] { CheckKitNetwork(); });
}

void TFMain::CheckKitNetwork()
{
    if (FLinkCheck)
        FLinkCheck->Request();
    else
        IFaceEnable(false);
}

void TFMain::IFaceEnable(bool enable)
{
    FOnKitNetwork = enable;
    // The Kit virtual is always there to be reached.
    FLink.IFaceEnable(enable || FKitVirtual.IsOn());
}

void TFMain::BtReloadClick()
{
    if (!FFrmFirmware) {
        TFirmwareDeps deps;
        deps.data = FData;
        deps.workDir = FData ? FData->FWorkDir : QDir::currentPath();
        // Without a recorder the window shows its boxes over itself.
        deps.messages = FOwnMessages ? nullptr : FMessages;
        deps.hasInternet = [this] { return FConnectivity && FConnectivity->HasInternet(); };
        FFrmFirmware = new TFrmFirmware(std::move(deps), this);
    }
    FFrmFirmware->show();
    FFrmFirmware->raise();
    FFrmFirmware->activateWindow();
}

void TFMain::ShowMessage(const QString& text)
{
    FMessages->ShowMessage(text);
}

void TFMain::ShowBars(bool top, bool status, bool side)
{
    FTop.PanelHorizontal->setVisible(top);
    FStatus.ToolBarCmd->setVisible(status);
    FSide.PanelVertical->setVisible(side);
}

void TFMain::ShowPage(QWidget* page)
{
    TabMain->setCurrentWidget(page);
}

void TFMain::keyPressEvent(QKeyEvent* event)
{
    FKeys->Press(*event);
    event->accept();
}

void TFMain::keyReleaseEvent(QKeyEvent* event)
{
    FKeys->Release(*event);
    event->accept();
}

void TFMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another window (ours or not) took the keyboard: its key releases never reach us.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        KeyboardLost();
}

void TFMain::KeyboardLost()
{
    FKeys->Drop();
    FCarScreens->ForgetHeldInput();
}

void TFMain::FormKeyDown(int& key, bool shiftAltCtrl)
{
    if (key == VKey::DELETE_KEY)
        FLabPages->DeleteKeyDown();
    FCarScreens->KeyDown(key, shiftAltCtrl);
}

void TFMain::FormKeyUp(int& key)
{
    if (key == VKey::ESCAPE)
        key = VKey::HARDWARE_BACK;
    FCarScreens->KeyUp();
    if (key == VKey::HARDWARE_BACK) {
        key = 0;
        GoBack();
    }
}
