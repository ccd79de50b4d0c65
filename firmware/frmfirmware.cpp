/*
 * The firmware window: it checks a remote catalogue for a newer firmware on a worker thread, opens
 * and closes a serial port, and runs the external flashing tool to erase the flash or write the
 * stored firmware. A tool run goes through a chain: StartFlashing finds the tool and checks who
 * may change it, the image files and the port permission, closes the window's own hold on that
 * port, asks the tool its version once per path, and then RunCommand starts it with arguments
 * spelled for that version. When the tool finishes, the tools are enabled again and the stored
 * completion is called. Widget changes go through FUi.Sync, so the check thread can report too.
 */
#include "firmware/frmfirmware.h"

#include "base/messagebox.h"
#include "firmware/firmwareentry.h"
#include "firmware/loading.h"
#include "firmware/logmemo.h"
#include "firmware/portaccess.h"
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <exception>

namespace {
const QString kChoosePort = QStringLiteral("Selecione a COM que está conectada no módulo Zelvora");
const QString kNoCatalogue = QStringLiteral("Clique em buscar atualizações para baixar o firmware mais recente");
const QString kBadEntry = QStringLiteral("Erro ao carregar arquivo de firmware");
const QString kProgrammingMode = QStringLiteral("Coloque novamente o módulo em modo de progamação.");
const QString kPlaceholder = QStringLiteral("Seleciona a Com");

// The Model value of the TabFirmwares row that BtRecordClick reads.
constexpr int kBoardModel = 3;
// The grid is 150 pixels high, with 10 pixels of spacing above it and a 10-pixel bottom margin: 10
// + 150 + 10 = 170, so the wait layer covers exactly the button area.
constexpr int kWaitHeight = 170; // the button grid and its margins

// Used when no message box was passed in; each message is modal to the window and blocks until it
// is dismissed.
class TFirmwareMessageBox : public IMessageBox {
public:
    explicit TFirmwareMessageBox(QWidget* parent) : FParent(parent) {}
    void ShowMessage(const QString& text) override
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Zelvora"), text, QMessageBox::Ok, FParent);
        box.setTextFormat(Qt::PlainText); // it may quote what a server or a file said
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    }

private:
    QWidget* FParent;
};

// A name from the catalogue that stays inside "Firmwares".
bool IsBareFileName(const QString& name)
{
    // Rejects an empty name, "." and "..", and any slash or backslash, so "Firmwares/" + name
    // cannot point into another folder: "../x.bin" and "sub/x.bin" both fail.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Succeeded falls through to an empty text. Timeouts are given in whole minutes when there is at
// least one: 90 s gives 1 minute, 30 s gives 30 seconds, and 500 ms is rounded up to 1 second.
QString FailureReason(const TToolResult& result, const QString& program, std::chrono::milliseconds limit)
{
    switch (result.kind) {
    case TToolResult::Succeeded:
        break;
    case TToolResult::ReportedError:
        return QStringLiteral("o programa de gravação informou um erro.");
    case TToolResult::NonZeroExit:
        return QStringLiteral("o programa de gravação terminou com o código de erro %1.").arg(result.exitCode);
    case TToolResult::Crashed:
        return QStringLiteral("o programa de gravação foi interrompido antes de terminar.");
    case TToolResult::FailedToStart:
        return QStringLiteral("não foi possível executar %1 (%2).").arg(program, result.detail);
    case TToolResult::TimedOut: {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
        const QString span = minutes >= 1
                                 ? QStringLiteral("%1 minutos").arg(minutes)
                                 : QStringLiteral("%1 segundos").arg(std::max<qint64>(1, limit.count() / 1000));
        return QStringLiteral("o programa de gravação não terminou em %1 e foi encerrado.").arg(span);
    }
    case TToolResult::Cancelled:
        return QStringLiteral("operação cancelada.");
    }
    return {};
}
} // namespace

// The work directory falls back to the data module's only when none was given and a data module
// exists; without a locator, the tool is searched under the work directory and then on the system
// PATH.
TFrmFirmware::TFrmFirmware(TFirmwareDeps deps, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Dialog),
      FCatalogue(std::move(deps.catalogue)),
      FData(deps.data),
      FWorkDir(deps.workDir.isEmpty() && deps.data ? deps.data->FWorkDir : deps.workDir),
      FMessages(deps.messages),
      FHasInternet(std::move(deps.hasInternet)),
      FLocateTool(deps.tool ? std::move(deps.tool)
                            : TFlashToolLocator([](const QString& dir) { return FindFlashTool(dir); })),
      FToolTimeLimit(deps.toolTimeLimit)
{
    setObjectName(QStringLiteral("FrmFirmware"));
    setWindowTitle(QStringLiteral("Atualizador de firmware"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QLatin1String(FirmwareStyle()));
    // The message box must exist before the port driver is built, because the driver is given
    // FMessages.
    if (!FMessages) {
        FOwnMessages = std::make_unique<TFirmwareMessageBox>(this);
        FMessages = FOwnMessages.get();
    }
    FTools = BuildFirmwareTools(this);
    FWait = BuildFirmwareWait(this);
    // The log wraps the Memo, so the tool layer must be built first.
    FLog = new TLogMemo(FTools.Memo);
    FTool = new TToolRun(this);
    FVersionQuery = new TToolRun(this);
    // Created before BindHandlers, which connects to its PortLost signal.
    FCPDrv = std::make_unique<TCommPortDriver>(nullptr, std::move(deps.ports), FMessages, &FUi);
    resize(404, 544);
    setMinimumSize(360, 420);
    BindHandlers();
    FormCreate();
}

TFrmFirmware::~TFrmFirmware()
{
    FormDestroy();
}

// Fqry is set only when FData exists, so the recovery call can use FData safely; a data error
// there is swallowed.
void TFrmFirmware::FormCreate()
{
    if (FData)
        Fqry = FData->getFDQuery();
    try {
        // What a check that stopped half-way (a crash, a power cut) left in "Firmwares".
        if (Fqry)
            TFirmwareCatalogue::Recover(*Fqry, FData->FWorkDirFirmwares);
    } catch (const TDataError&) {
        // The check tries again when it starts.
    }
    // Both clients take the catalogue's trusted setting; each check holds them by reference, so
    // they must outlive FCheck.
    TNetHTTPSettings http;
    http.trusted = FCatalogue.trusted;
    FNetHTTP = std::make_unique<TNetHTTP>(http);
    FREST = std::make_unique<TFrmREST>(FCatalogue.trusted);
    // The window does nothing with what the module sends; the line is a port test.
    LoadCommPorts();
}

// The order matters: stop the check, shut FUi down so no late Sync reaches the widgets, and join
// the thread before the tools and the objects they report to are released.
void TFrmFirmware::FormDestroy()
{
    StopCheck();
    FUi.Shutdown();
    if (FCheckThread.joinable())
        FCheckThread.join();
    // Ends a running tool and waits for it before anything it reports to goes.
    FTool->disconnect(this);
    delete FTool;
    FTool = nullptr;
    FVersionQuery->disconnect(this);
    delete FVersionQuery;
    FVersionQuery = nullptr;
    Fqry.reset();
    FCPDrv.reset();
}

void TFrmFirmware::BindHandlers()
{
    connect(FTools.BtCheckUpdate, &QPushButton::clicked, this, &TFrmFirmware::BtCheckUpdateClick);
    connect(FTools.BtRecord, &QPushButton::clicked, this, &TFrmFirmware::BtRecordClick);
    connect(FTools.BtFlashErase, &QPushButton::clicked, this, &TFrmFirmware::BtFlashEraseClick);
    connect(FTools.BtUART, &QToolButton::clicked, this, &TFrmFirmware::BtUARTClick);
    connect(FWait.BtCancel, &QPushButton::clicked, this, &TFrmFirmware::BtCancelClick);
    FTools.CbUART->SetBeforePopup([this] { LoadCommPorts(); });

    connect(FTool, &TToolRun::Line, this, &TFrmFirmware::ToolLine);
    // The completion is moved out and cleared before it is called, so a completion that starts
    // another run keeps its own FToolDone.
    connect(FTool, &TToolRun::Finished, this, [this](const TToolResult& result) {
        ShowWait(false);
        SetToolsEnabled(true);
        TToolDone done = std::move(FToolDone);
        FToolDone = nullptr;
        if (done)
            done(result);
    });
    // The driver has already closed the port itself; here only the button and the log are updated.
    connect(FCPDrv.get(), &TCommPortDriver::PortLost, this, [this](const QString& port) {
        SetToolButtonStyle(FTools.BtUART, "playtoolbutton");
        UpdateMemo(QStringLiteral("A porta %1 deixou de responder e foi fechada.").arg(port));
        UpdateMemo(QStringLiteral("UART Desconectada"));
    });
}

void TFrmFirmware::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows the window system makes itself, such as restoring from minimised, skip the re-centring
    // and the reset in FormShow.
    if (event->spontaneous())
        return;
    if (QWidget* main = parentWidget()) {
        // Centred on the main window, wherever that is now.
        QRect box = frameGeometry();
        box.moveCenter(main->frameGeometry().center());
        // Wider than the main window: kept on its screen rather than half off it.
        if (const QScreen* screen = main->screen()) {
            const QRect room = screen->availableGeometry();
            // The upper bound never drops below the screen's left or top edge, so a box larger
            // than the screen is pinned there. With a screen from 0 to 1919 and a 404-pixel box at
            // 1700, the bound is 1516, so the box moves to 1516.
            box.moveLeft(qBound(room.left(), box.left(), qMax(room.left(), room.right() - box.width() + 1)));
            box.moveTop(qBound(room.top(), box.top(), qMax(room.top(), room.bottom() - box.height() + 1)));
        }
        move(box.topLeft());
    }
    FormShow();
}

void TFrmFirmware::FormShow()
{
    // A run going on keeps its wait display and its log.
    if (ToolRunning())
        return;
    ClearMemo();
    ShowWait(false);
    SetToolsEnabled(true);
    // Any exception from the check is swallowed, so the port list below is still loaded.
    try {
        CheckUpdates();
    } catch (...) {
        // The check reports its own failures; the window opens regardless.
    }
    LoadCommPorts();
}

// Each Stop can wait about twice the grace time; the window is accepted only after all three
// return.
void TFrmFirmware::closeEvent(QCloseEvent* event)
{
    // Closing ends the tool and the check; the window goes once they are gone.
    StopCheck();
    FVersionQuery->Stop();
    FTool->Stop();
    event->accept();
}

// Both layers are children placed by hand rather than in a layout: the tools fill the window and
// the wait layer keeps to the bottom 170 pixels.
void TFrmFirmware::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FTools.LytTools->setGeometry(rect());
    FWait.LytWait->setGeometry(0, height() - kWaitHeight, width(), kWaitHeight);
}

QStringList TFrmFirmware::MemoLines() const
{
    return FLog->Lines();
}

// Goes through FUi.Sync, so the check thread may call it as well.
void TFrmFirmware::UpdateMemo(const QString& msg)
{
    FUi.Sync([this, msg] { FLog->Append(msg); });
}

void TFrmFirmware::ClearMemo()
{
    FUi.Sync([this] { FLog->Clear(); });
}

void TFrmFirmware::ShowMessageFmw(const QString& msg)
{
    FUi.Sync([this, msg] { FMessages->ShowMessage(msg); });
}

// On show, the bar is reset and hidden until the tool prints a percentage, and Cancel is enabled
// again because BtCancelClick disables it; raise puts the layer above the tools.
void TFrmFirmware::ShowWait(bool vis)
{
    FUi.Sync([this, vis] {
        FTools.LytTools->setEnabled(!vis);
        if (vis) {
            FWait.PbProgress->reset();
            FWait.PbProgress->hide();
            FWait.BtCancel->setEnabled(true);
            FWait.LytWait->setGeometry(0, height() - kWaitHeight, width(), kWaitHeight);
            FWait.LytWait->raise();
        }
        FWait.LytWait->setVisible(vis);
        FWait.AniMsgDlg->setEnabled(vis);
    });
}

void TFrmFirmware::SetToolsEnabled(bool enabled)
{
    FUi.Sync([this, enabled] {
        FTools.LytTools->setEnabled(enabled);
        FTools.GPLButtons->setEnabled(enabled);
    });
}

// False when no network probe was given.
bool TFrmFirmware::HasInternet()
{
    return FHasInternet && FHasInternet();
}

void TFrmFirmware::CheckUpdates()
{
    if (CheckRunning())
        return;
    // A std::thread that can still be joined must be joined before it is assigned again, or
    // assigning to it ends the program.
    if (FCheckThread.joinable())
        FCheckThread.join(); // the last check, ended already
    TCatalogueView view;
    view.UpdateMemo = [this](const QString& msg) { UpdateMemo(msg); };
    view.ClearMemo = [this] { ClearMemo(); };
    view.ShowMessageFmw = [this](const QString& msg) { ShowMessageFmw(msg); };
    view.SetRecordEnabled = [this](bool enabled) {
        FUi.Sync([this, enabled] { FTools.BtRecord->setEnabled(enabled); });
    };
    view.Progress = [this](const QString& msg) { TLoading::SetText(FUi, msg); };
    view.HideLoading = [this] { TLoading::Hide(FUi); };
    // A new check object for every run; the thread gets a raw pointer to it, so FCheck must not be
    // replaced while the thread runs.
    FCheck = std::make_unique<TFirmwareCatalogue>(FData, *FREST, *FNetHTTP, FCatalogue, std::move(view));
    FCheckDone = false;
    FCheckThread = std::thread([this, check = FCheck.get()] {
        // Asked here: the network platform may take a second to answer, never on the window's thread.
        if (HasInternet()) {
            TLoading::Show(FUi, this, QStringLiteral("Verificando atualizações. Aguarde ..."));
            check->Run();
            TLoading::Hide(FUi);
        }
        // The flag is set before Poke, so whatever FUi wakes up already sees the check as
        // finished.
        FCheckDone = true;
        FUi.Poke();
    });
}

// Waits at most 30 seconds, asking the check to cancel on each wake-up; if it is still running
// then, the thread is left unjoined.
void TFrmFirmware::StopCheck()
{
    if (!FCheckThread.joinable())
        return;
    if (CheckRunning()) {
        // Asked again while waiting: an abort that came just before a request
        // started would miss it.
        FUi.WaitUntil(
            [this] {
                if (CheckRunning())
                    FCheck->Cancel();
                return !CheckRunning();
            },
            std::chrono::seconds(30));
    }
    if (!CheckRunning())
        FCheckThread.join();
}

void TFrmFirmware::BtCheckUpdateClick()
{
    try {
        CheckUpdates();
    } catch (...) {
    }
}

void TFrmFirmware::LoadCommPorts()
{
    // Keeps the chosen port when the list is read again while the window is open.
    QString keep = SelectedPort();
    if (keep.isEmpty() && FCPDrv->Connected())
        keep = FCPDrv->PortName();
    QComboBox* list = FTools.CbUART;
    // Blocks the list's signals so that clearing and refilling it raise no selection changes.
    const QSignalBlocker quiet(list);
    list->clear();
    // Entry 0 is the placeholder and has no data, so SelectedPort reads it as no port.
    list->addItem(kPlaceholder);
    for (const TCommPortEntry& port : FCPDrv->GetCommPortList()) {
        const QString text =
            port.description.isEmpty() ? port.name : QStringLiteral("%1 (%2)").arg(port.name, port.description);
        list->addItem(text, port.name);
    }
    const int index = keep.isEmpty() ? 0 : list->findData(keep);
    // findData gives -1 for a port that has gone, so a port unplugged since the last read falls
    // back to the placeholder.
    list->setCurrentIndex(index > 0 ? index : 0);
}

QString TFrmFirmware::SelectedPort() const
{
    // Index 0 is the placeholder, and -1 means the list is empty.
    if (FTools.CbUART->currentIndex() <= 0)
        return {};
    return FTools.CbUART->currentData().toString();
}

void TFrmFirmware::BtUARTClick()
{
    if (FCPDrv->Connected())
        DisconnectUART();
    else
        ConnectUART();
}

void TFrmFirmware::ConnectUART()
{
    const QString port = SelectedPort();
    if (port.isEmpty() || FCPDrv->Connected())
        return;
    FCPDrv->SetPortName(port);
    FCPDrv->Connect();
    if (FCPDrv->Connected()) {
        UpdateMemo(QStringLiteral("Conectado na ") + port);
        SetToolButtonStyle(FTools.BtUART, "stoptoolbutton");
    } else {
        UpdateMemo(QStringLiteral("Não foi possível conectar na ") + port);
        // The driver's reason for the failed open; an empty text adds nothing.
        const QString why = PortProblemText(FCPDrv->LastOpenProblem());
        if (!why.isEmpty())
            UpdateMemo(why);
    }
}

// Resets the button and logs the disconnection even when no port was open.
void TFrmFirmware::DisconnectUART()
{
    if (FCPDrv->Connected())
        FCPDrv->Disconnect();
    SetToolButtonStyle(FTools.BtUART, "playtoolbutton");
    UpdateMemo(QStringLiteral("UART Desconectada"));
}

// Closes only when the window holds the very port the tool is about to use; any other open port
// stays open.
void TFrmFirmware::ReleasePort(const QString& port)
{
    if (!FCPDrv->Connected() || FCPDrv->PortName() != port)
        return;
    UpdateMemo(QStringLiteral("Fechando a UART em %1 para o programa de gravação usar a porta.").arg(port));
    DisconnectUART();
}

QString TFrmFirmware::LocateTool()
{
    const QString tool = FLocateTool(FWorkDir);
    if (tool.isEmpty()) {
        UpdateMemo(QStringLiteral("Programa de gravação não encontrado: %1 (nem esptool ou esptool.py no PATH)")
                       .arg(kFlashToolPath));
        UpdateMemo(QStringLiteral("Para instalar o esptool neste computador, execute no terminal: sudo apt install "
                                  "pipx e depois pipx install esptool (e saia da sessão e entre novamente). Ou "
                                  "coloque o programa em %1.")
                       .arg(QDir(FWorkDir).filePath(kFlashToolPath)));
        return {};
    }
    // The absolute path is what the trust check examines and what StartFlashing compares with the
    // work directory's own tool.
    const QString full = QFileInfo(tool).absoluteFilePath();
    // Started from a folder anyone could have written to, the tool would run their program as ours.
    const TToolTrust trust = CheckToolTrust(full);
    switch (trust.kind) {
    case TToolTrust::TRUSTED:
        return full;
    case TToolTrust::WRITABLE_BY_OTHERS:
        UpdateMemo(QStringLiteral("O programa de gravação %1 não será executado: outros usuários podem alterá-lo "
                                  "(permissão de escrita para o grupo ou para todos). Corrija com: chmod go-w %1")
                       .arg(trust.file));
        break;
    case TToolTrust::FOREIGN_OWNER:
        UpdateMemo(QStringLiteral("O programa de gravação %1 não será executado: ele pertence a outro usuário (%2).")
                       .arg(trust.file, trust.owner));
        break;
    case TToolTrust::UNREADABLE:
        UpdateMemo(
            QStringLiteral("O programa de gravação %1 não pôde ser verificado e não será executado.").arg(trust.file));
        break;
    }
    return {};
}

// Paths are relative to the work directory; each missing path is reported once even if it is
// listed twice, and an empty list counts as complete.
bool TFrmFirmware::FilesPresent(const QStringList& relativePaths)
{
    bool all = true;
    QStringList named;
    for (const QString& path : relativePaths) {
        if (named.contains(path) || QFileInfo(QDir(FWorkDir).filePath(path)).isFile())
            continue;
        named.append(path);
        UpdateMemo(QStringLiteral("Arquivo não encontrado: ") + path);
        all = false;
    }
    return all;
}

// FToolShown names the program in failure messages. If the tool fails to start, Finished has
// already run the completion with FailedToStart, and this returns false.
bool TFrmFirmware::RunCommand(const QString& program, const QStringList& arguments, const QString& directory,
                              TToolDone done)
{
    if (ToolRunning())
        return false;
    FToolShown = program;
    FToolDone = std::move(done);
    ShowWait(true);
    SetToolsEnabled(false);
    FTool->Start(program, arguments, directory, FToolTimeLimit);
    return FTool->Running();
}

// Versions are cached per tool path, unknown ones included, so each tool is asked only once while
// the window lives. Only a cancelled query stops the chain; a timeout or error still goes on with
// whatever version was parsed.
void TFrmFirmware::WithToolVersion(const QString& tool, std::function<void(const TToolVersion&)> next,
                                   TToolDone cancelled)
{
    const auto known = FToolVersions.constFind(tool);
    if (known != FToolVersions.cend()) {
        next(*known);
        return;
    }
    ShowWait(true);
    SetToolsEnabled(false);
    // Drops the handler of an earlier query, so only one is connected at a time.
    FVersionQuery->disconnect(this);
    connect(FVersionQuery, &TToolRun::Finished, this, [this, tool, next, cancelled](const TToolResult& result) {
        // Disconnecting inside the handler makes it fire once per query.
        FVersionQuery->disconnect(this);
        if (result.kind == TToolResult::Cancelled) {
            ShowWait(false);
            SetToolsEnabled(true);
            cancelled(result);
            return;
        }
        // A tool that cannot tell (an old one, say) is run as it always was.
        const TToolVersion version = ParseToolVersion(result.output);
        FToolVersions.insert(tool, version);
        next(version);
    });
    FVersionQuery->Start(tool, {QStringLiteral("version")}, FWorkDir, std::min(FToolTimeLimit, kToolVersionLimit));
}

void TFrmFirmware::StartFlashing(const QString& port, const QStringList& files, const QString& waitText,
                                 std::function<QStringList(const TFlashSpelling&)> arguments, TToolDone done)
{
    const QString tool = LocateTool();
    if (tool.isEmpty() || !FilesPresent(files))
        return;
    // Only a missing permission stops the run here; any other port problem is left for the tool to
    // report.
    const TPortProblem problem = DiagnosePortAccess(PortDevice(port), false);
    if (problem.kind == TPortProblem::NO_PERMISSION) {
        UpdateMemo(PortProblemText(problem));
        return;
    }
    UpdateMemo(waitText);
    ReleasePort(port);
    // Before anything of it runs, the version question included.
    UpdateMemo(QStringLiteral("Programa de gravação: ") + tool);
    TFlashSpelling spelling;
    // Only the work directory's own tool keeps the old spellings; a tool found on the PATH gets
    // those of its version.
    spelling.local = tool == QFileInfo(QDir(FWorkDir).filePath(kFlashToolPath)).absoluteFilePath();
    FToolShown = tool;
    WithToolVersion(
        tool,
        [=, this](const TToolVersion& version) mutable {
            UpdateMemo(version.Known() ? QStringLiteral("Versão do programa de gravação: ") + version.text
                                       : QStringLiteral("O programa de gravação não informou sua versão; ele recebe os "
                                                        "argumentos de sempre."));
            spelling.version = version;
            RunCommand(tool, arguments(spelling), FWorkDir, done);
        },
        done);
}

void TFrmFirmware::ToolLine(const QString& line)
{
    // A tool may print without end: its lines are gathered, and the log stays bounded.
    FLog->AppendSoon(line);
    // Only lines with a "(NN %)" percentage move the bar, and the first of them makes it visible.
    const int percent = ProgressPercent(line);
    if (percent >= 0) {
        FWait.PbProgress->setValue(percent);
        FWait.PbProgress->show();
    }
}

void TFrmFirmware::BtCancelClick()
{
    if (!ToolRunning())
        return;
    // Disabled so the request is not repeated; both runs are cancelled, and End does nothing for
    // one that is not running.
    FWait.BtCancel->setEnabled(false);
    FVersionQuery->Cancel();
    FTool->Cancel();
}

void TFrmFirmware::ReportFailure(const QString& what, const QString& program, const TToolResult& result)
{
    UpdateMemo(what + QStringLiteral(": ") + FailureReason(result, program, FToolTimeLimit));
}

QString TFrmFirmware::PortForTool()
{
    const QString port = SelectedPort();
    if (port.isEmpty())
        UpdateMemo(kChoosePort);
    return port;
}

void TFrmFirmware::BtFlashEraseClick()
{
    if (ToolRunning())
        return;
    const QString port = PortForTool();
    if (port.isEmpty())
        return;
    // The arguments are built only once the tool's version is known.
    const auto arguments = [port](const TFlashSpelling& spelling) {
        return EraseArguments(spelling, PortDevice(port));
    };
    StartFlashing(port, {}, QStringLiteral("Limpando a flash. Aguarde ..."), arguments,
                  [this](const TToolResult& result) {
                      if (result.Ok()) {
                          UpdateMemo(QStringLiteral("Processo concluído!"));
                          UpdateMemo(kProgrammingMode);
                          ShowMessageFmw(kProgrammingMode);
                      } else {
                          ReportFailure(QStringLiteral("Falha ao limpar a flash"), FToolShown, result);
                      }
                  });
}

void TFrmFirmware::BtRecordClick()
{
    if (ToolRunning())
        return;
    const QString port = PortForTool();
    if (port.isEmpty())
        return;
    QString data;
    QString file;
    try {
        // The catalogue row for model 3; without a query or a positive id, no catalogue has been
        // downloaded yet. The query is closed on every path that used it.
        if (!Fqry || FindIDByInt(*Fqry, QStringLiteral("TabFirmwares"), QStringLiteral("Model"), kBoardModel) <= 0) {
            if (Fqry)
                Fqry->Close();
            UpdateMemo(kNoCatalogue);
            return;
        }
        data = Fqry->FieldByName(QStringLiteral("Data")).toString();
        file = Fqry->FieldByName(QStringLiteral("filepath")).toString();
        Fqry->Close();
    } catch (const TDataError& e) {
        UpdateMemo(e.Message());
        return;
    }
    TZMFirmwares entry;
    // Anything but one JSON object, or a file name that would leave "Firmwares".
    if (!entry.FromJson(data) || !IsBareFileName(file)) {
        UpdateMemo(kBadEntry);
        return;
    }

    ClearMemo();
    UpdateMemo(QStringLiteral("Firmware: ") + QString::number(entry.fmw_version()));
    UpdateMemo(QStringLiteral("Data: ") + entry.fmw_date());
    // The relative path is what the tool receives, since it runs in the work directory.
    const QString firmware = QStringLiteral("Firmwares/") + file;
    // The bytes the catalogue check verified, and no others, go to the kit.
    const QString firmwarePath = QDir(FWorkDir).filePath(firmware);
    // Checked only when the file exists; a missing file is reported by FilesPresent in
    // StartFlashing.
    if (QFileInfo(firmwarePath).isFile()) {
        const QString changed = TFirmwareCatalogue::StoredFileProblem(firmwarePath, firmware, entry);
        if (!changed.isEmpty()) {
            UpdateMemo(changed);
            return;
        }
    }
    const auto arguments = [port, firmware](const TFlashSpelling& spelling) {
        return WriteArguments(spelling, PortDevice(port), firmware);
    };
    // The boot, firmware, init and blank images must all be present before the tool starts.
    StartFlashing(port, {kBootImage, firmware, kInitImage, kBlankImage},
                  QStringLiteral("Gravando firmware. Aguarde ..."), arguments, [this](const TToolResult& result) {
                      if (result.Ok()) {
                          UpdateMemo(QStringLiteral("Gravação concluída!"));
                          UpdateMemo(QStringLiteral("Executando o novo firmware ..."));
                      } else {
                          ReportFailure(QStringLiteral("Falha na gravação do firmware"), FToolShown, result);
                      }
                  });
}
