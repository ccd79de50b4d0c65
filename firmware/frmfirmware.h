#pragma once
// The firmware tool window: picks the serial port of the kit's module, erases
// its flash or writes the stored firmware with the external flashing tool, and
// opens and closes the serial line as a test of the port.
#include "base/handover.h"
#include "firmware/commportdriver.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwarelayout.h"
#include "firmware/flashtool.h"

#include <QHash>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class IMessageBox;
class TDMdatabase;
class TLogMemo;
class TFDQuery;

// Longer than any run of the tool that can still succeed: its own chip-erase
// limit is 120 s and a whole 1 MB flash written at a fallback 115200 baud takes
// about 90 s. A tool still running after this is stuck, not slow.
inline constexpr std::chrono::milliseconds kToolTimeLimit = std::chrono::minutes(5);
// Asking a tool its version takes a second or two (Python starting).
inline constexpr std::chrono::milliseconds kToolVersionLimit = std::chrono::seconds(20);

struct TFirmwareDeps {
    TDMdatabase* data = nullptr; // the catalogue's store; may be absent
    QString workDir; // holds "ESP8266" and "Firmwares"
    IMessageBox* messages = nullptr; // null: a modal box over this window
    std::function<bool()> hasInternet; // off the kit's network and online; asked on the check's own thread
    TCommPortLister ports; // empty: the system's ports
    TFlashToolLocator tool; // empty: FindFlashTool on the system's PATH
    std::chrono::milliseconds toolTimeLimit = kToolTimeLimit;
    TCatalogueSite catalogue; // the maker's catalogue, trusted as the system trusts it
};

using TToolDone = std::function<void(const TToolResult& result)>;

class TFrmFirmware : public QWidget {
    Q_OBJECT
public:
    // A dialog over `mainWindow`, modal to it while shown.
    TFrmFirmware(TFirmwareDeps deps, QWidget* mainWindow);
    ~TFrmFirmware() override;

    // Handlers
    void BtCheckUpdateClick();
    void BtRecordClick();
    void BtUARTClick();
    void BtFlashEraseClick();
    void BtCancelClick();

    // Any thread; each returns once its work is done on the user-interface thread.
    void UpdateMemo(const QString& msg);
    void ClearMemo();
    void ShowMessageFmw(const QString& msg);
    void ShowWait(bool vis);
    bool HasInternet();

    void LoadCommPorts();
    void ConnectUART();
    void DisconnectUART();
    // Starts `program` with `arguments` in `directory`; its lines go to the log as
    // they come, and `done` gets the verdict. False when nothing started (a run
    // is going on already, or the program could not be started).
    bool RunCommand(const QString& program, const QStringList& arguments, const QString& directory, TToolDone done);
    // The catalogue check, run at every show and by BtCheckUpdate: off this
    // thread, one at a time, under the busy overlay. Nothing is asked without
    // internet or on the kit's network.
    void CheckUpdates();
    bool CheckRunning() const { return !FCheckDone.load(); }
    // Cancels a running check and waits for it to end.
    void StopCheck();

    bool ToolRunning() const { return FTool->Running() || FVersionQuery->Running(); }
    qint64 ToolProcessId() const { return FTool->ProcessId(); }
    TCommPortDriver& Driver() { return *FCPDrv; }
    TFrmREST& REST() { return *FREST; }
    QStringList MemoLines() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BindHandlers();
    QString SelectedPort() const;
    // The chosen port, or empty after asking the user to choose one.
    QString PortForTool();
    // The tool to run, or empty after telling the user what is missing or why it is refused.
    QString LocateTool();
    // Names every missing file in the log; true when all are there.
    bool FilesPresent(const QStringList& relativePaths);
    // What erasing and writing share: the tool found and trusted, the files and the
    // port checked, the window's own line closed, the tool's version known (asked
    // once per window), then `arguments` for that tool run with `done`.
    void StartFlashing(const QString& port, const QStringList& files, const QString& waitText,
                       std::function<QStringList(const TFlashSpelling&)> arguments, TToolDone done);
    // Calls `next` with the tool's version, asking the tool first if this window has
    // not yet; `cancelled` instead when Cancelar ends the question.
    void WithToolVersion(const QString& tool, std::function<void(const TToolVersion&)> next, TToolDone cancelled);
    // The window's own line must not hold the port the tool is about to open.
    void ReleasePort(const QString& port);
    void SetToolsEnabled(bool enabled);
    void ToolLine(const QString& line);
    void ReportFailure(const QString& what, const QString& program, const TToolResult& result);

    TFirmwareTools FTools;
    TFirmwareWait FWait;
    TLogMemo* FLog = nullptr; // the log memo's keeper, a child of it

    THandOver FUi{this}; // before the driver, which waits through it
    std::unique_ptr<TFDQuery> Fqry;
    std::unique_ptr<TCommPortDriver> FCPDrv;
    std::unique_ptr<TNetHTTP> FNetHTTP;
    std::unique_ptr<TFrmREST> FREST;
    TCatalogueSite FCatalogue;
    std::unique_ptr<TFirmwareCatalogue> FCheck;
    std::thread FCheckThread;
    std::atomic<bool> FCheckDone{true};

    TDMdatabase* FData;
    QString FWorkDir;
    std::unique_ptr<IMessageBox> FOwnMessages;
    IMessageBox* FMessages;
    std::function<bool()> FHasInternet;
    TFlashToolLocator FLocateTool;
    std::chrono::milliseconds FToolTimeLimit;
    TToolRun* FTool = nullptr;
    TToolRun* FVersionQuery = nullptr;
    QHash<QString, TToolVersion> FToolVersions; // asked once per window
    QString FToolShown; // the running tool, as the log names it
    TToolDone FToolDone;
    bool FCentred = false;
};
