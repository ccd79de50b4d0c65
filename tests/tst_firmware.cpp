// The firmware window offscreen, with fake flashing tools written into a
// temporary working directory: what runs, with which arguments, what the log
// says, and that no run is left behind or reported wrongly.
#include "fakes.h"
#include "findnamed.h"
#include "firmware/frmfirmware.h"
#include "firmware/logmemo.h"
#include "permissions.h"
#include "ptypair.h"
#include "storage/dmdatabase.h"
#include "windowrig.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {
// Expected log line when erase or write is clicked while CbUART still shows its placeholder;
// nothingRunsWithoutAPort expects it to be the whole log, with no tool call recorded.
const QString kChoosePort = QStringLiteral("Selecione a COM que está conectada no módulo Zelvora");
// What the window logs when the catalogue gives no single row for board 3. catalogueRowProblems
// expects it both with no such row and with two identical ones.
const QString kNoCatalogue = QStringLiteral("Clique em buscar atualizações para baixar o firmware mais recente");
// Logged when a board 3 row exists but cannot be used. The cases are empty data, JSON null, a bare
// number, a file name leading out of Firmwares, and no file name at all.
const QString kBadEntry = QStringLiteral("Erro ao carregar arquivo de firmware");
// Last log line, and the one message box text, after a successful erase. A successful write shows
// no message box, as writeRunsTheToolAndReports checks through FTexts.
const QString kProgrammingMode = QStringLiteral("Coloque novamente o módulo em modo de progamação.");
// The digest is that of the two bytes the rig writes as board3.bin.
const QString kEntry = QStringLiteral(
    "{\"brd_model\":3,\"fmw_version\":12,\"fmw_file\":\"https://x/fw/board3.bin\",\"fmw_date\":\"2024-05-01\","
    "\"fmw_sha256\":\"ca2fd00fa001190744c15c317643ab092e7048ce086a243e2be9437c898de1bb\"}");

// The fake tool answers "version" as an old esptool does (noting that it was
// asked); for anything else it notes its working directory and arguments (one a
// line) and its pid beside itself, then does what `body` says.
const QString kToolHead = QStringLiteral(
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "if [ \"$1\" = version ]; then echo asked >> \"$here/versions.txt\"; echo 'esptool.py v2.8'; echo 2.8; exit 0; fi\n"
    "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"$a\"; done; echo \"--\"; } >> \"$here/calls.txt\"\n"
    "echo $$ > \"$here/pid.txt\"\n");
// Body of a tool that succeeds. The printf sends two progress updates separated only by carriage
// returns, and eraseRunsTheToolAndReports expects each as its own log line. The doubled percent
// signs print as single ones.
const QString kToolOk =
    QStringLiteral("echo 'esptool.py v2.8'\n"
                   "printf 'Writing at 0x00000000... (50 %%)\\rWriting at 0x00001000... (100 %%)\\r\\n'\n"
                   "echo 'Hash of data verified.'\n");
// Body of a tool that prints one progress line, then keeps running for 30 seconds so tests can
// inspect the window mid-run and end the run early. A "done" line in the log would mean the run
// was not stopped.
const QString kToolSleeps = QStringLiteral("echo 'Writing at 0x00001000... (42 %)'\nsleep 30\necho done\n");

// Whether any process of the tool's group still runs (a zombie waiting for
// its reaper does not).
bool GroupAlive(qint64 pgid)
{
    // Every directory under /proc is tried, not just process ids. Any whose stat file cannot be
    // opened, including a process that has exited since the listing, is skipped.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(pid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The stat line starts with the pid and the command name in parentheses; the name may
        // itself contain spaces or ')'.
        const QByteArray text = stat.readAll();
        // After "pid (name) ": state, ppid, pgrp.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Fields are taken after the last ')', so index 0 is the state and index 2 the process
        // group. For "123 (sh) S 1 123 ...", the fields are S, 1, 123, so pgrp 123 matches. The
        // tests pass the tool's own pid as the group id.
        if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z")
            return true;
    }
    // No live member was found, which is also the answer when /proc lists nothing.
    return false;
}

// Builds a firmware window over a fresh temporary working directory with its own database,
// placeholder flash images and a one-port list. It offers helpers to install a fake tool, read
// back what that tool recorded, and drive the window's widgets by object name. Each test builds
// its own rig, so nothing carries over between tests.
struct TFirmwareRig {
    // Working directory handed to the window: ESP8266 holds the fake tool and the notes it writes
    // (calls.txt, pid.txt, versions.txt), and Firmwares holds the images.
    QTemporaryDir work;
    QTemporaryDir emptyPath; // the system's PATH stand-in: no esptool on it
    TMessageRecorder messages;
    std::unique_ptr<TDMdatabase> data;
    QWidget main; // stands for the main window
    // Held by pointer so endingARun can destroy the window mid-run. The destructor resets it
    // first, so the window and any run it owns end while the database, recorder and directories
    // still exist.
    std::unique_ptr<TFrmFirmware> window;
    // Shared with the deps.ports lambda, so a test that replaces or extends *ports changes what
    // the window sees the next time it loads or refreshes its port list.
    std::shared_ptr<QList<TCommPortEntry>> ports = std::make_shared<QList<TCommPortEntry>>(
        QList<TCommPortEntry>{{QStringLiteral("ttyFAKE0"), QStringLiteral("CP2102 USB to UART")}});

    // limit is the time a tool run may take before the window ends it. An empty searchPath becomes
    // emptyPath, so an esptool installed on the test machine is never found by accident.
    explicit TFirmwareRig(std::chrono::milliseconds limit = kToolTimeLimit, QStringList searchPath = {})
    {
        QDir(work.path()).mkpath(QStringLiteral("ESP8266"));
        data = std::make_unique<TDMdatabase>(work.path());
        // AddCatalogue later inserts TabFirmwares rows through this same database object.
        data->FormCreate();
        // Two bytes per image the write command names. missingFilesAreNamedFirst deletes some of
        // them, and storedFirmwareIsCheckedBeforeWriting and toolVersionsWriteTheFlashMap
        // overwrite them.
        for (const char* image : {"boot_v1.7.bin", "esp_init_data_default.bin", "blank.bin", "board3.bin"})
            WriteFile(QStringLiteral("Firmwares/") + QLatin1String(image), "\xFF\xFF");
        if (searchPath.isEmpty())
            searchPath = QStringList{emptyPath.path()};
        TFirmwareDeps deps;
        deps.data = data.get();
        deps.workDir = work.path();
        deps.messages = &messages;
        // The list is copied out on each call, so a change to *ports reaches the window only when
        // it asks again, through LoadCommPorts or by opening the list.
        deps.ports = [list = ports] { return *list; };
        deps.tool = [searchPath](const QString& dir) { return FindFlashTool(dir, searchPath); };
        deps.toolTimeLimit = limit;
        // The main widget is sized and shown before the window is made with it as parent;
        // windowAtRest checks that parent and the Qt::WindowModal modality.
        main.resize(358, 600);
        main.show();
        window = std::make_unique<TFrmFirmware>(std::move(deps), &main);
        window->show();
        // Runs pending events once, so the freshly shown window and its widgets have handled their
        // show events before tests query them.
        QCoreApplication::processEvents();
    }
    ~TFirmwareRig() { window.reset(); }

    QString Path(const QString& relative) const { return QDir(work.path()).filePath(relative); }
    // Opening WriteOnly truncates an existing file, so tests can replace an image the constructor
    // wrote, for example a one-byte board3.bin.
    void WriteFile(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(Path(relative));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // The file is kToolHead followed by body. The owner gets read and write, plus execute unless
    // executable is false, which is the "cannot be run" row of outcome. Group and other bits are
    // left off, and untrustedToolIsRefused adds them back.
    void Tool(const QString& body, bool executable = true) const
    {
        WriteFile(QStringLiteral("ESP8266/esptool"), (kToolHead + body).toUtf8());
        QFile::setPermissions(Path(QStringLiteral("ESP8266/esptool")),
                              executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Each call of the tool: its working directory, then its arguments.
    QList<QStringList> Calls() const
    {
        // No calls.txt means the tool was never run past its version answer, and that gives an
        // empty list.
        QFile file(Path(QStringLiteral("ESP8266/calls.txt")));
        QList<QStringList> calls;
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        QStringList current;
        // Each "--" closes one call, and empty lines are dropped. For example, "cwd=/tmp/w",
        // "--port", "/dev/ttyFAKE0", "erase_flash", "--" becomes one list of four strings.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("--")) {
                calls.append(current);
                current.clear();
            } else if (!line.isEmpty()) {
                current.append(line);
            }
        }
        // Lines after the last "--" belong to a call still being written and are left out.
        return calls;
    }
    qint64 ToolPid() const
    {
        QFile file(Path(QStringLiteral("ESP8266/pid.txt")));
        // 0 means no run has reached the tool's body yet; endingARun waits until this turns
        // positive.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    // Inserts one TabFirmwares row with Version fixed at 12, the JSON entry as Data, and file as
    // the name under Firmwares. model defaults to 3, the board kEntry names.
    void AddCatalogue(const QString& entry, const QString& file, int model = 3) const
    {
        // The unique_ptr deletes the returned query at scope end; only its connection is borrowed
        // for the prepared insert.
        std::unique_ptr<TFDQuery> query(data->getFDQuery());
        QSqlQuery insert(query->Connection());
        insert.prepare(
            QStringLiteral("INSERT INTO TabFirmwares (Model, Version, Data, filepath) VALUES (?, 12, ?, ?)"));
        insert.addBindValue(model);
        insert.addBindValue(entry);
        insert.addBindValue(file);
        // QVERIFY inside a helper returns only from the helper. A failed insert marks the test
        // failed, but the caller carries on.
        QVERIFY(insert.exec());
    }

    template <class T>
    T* Find(const char* name) const
    {
        return FindNamed<T>(window.get(), name);
    }
    // Index 0 is the placeholder, so the default index 1 is the first listed port.
    void ChoosePort(int index = 1) const { Find<QComboBox>("CbUART")->setCurrentIndex(index); }
    // A real mouse click, which a disabled button ignores. oneRunAtATime calls the click slots
    // directly to get past that.
    void Click(const char* name) const { QTest::mouseClick(Find<QWidget>(name), Qt::LeftButton); }
    QStringList Log() const { return window->MemoLines(); }
    // Polls every 10 ms while processing events, so the tool's output and exit reach the window.
    // It returns false if a run is still going when ms runs out.
    bool WaitIdle(int ms = 10000) const
    {
        QDeadlineTimer deadline(ms);
        while (window->ToolRunning() && !deadline.hasExpired())
            QTest::qWait(10);
        return !window->ToolRunning();
    }
    // isVisible also depends on the window itself being shown. After a close, endingARun uses
    // isVisibleTo on the wait panel instead.
    bool Waiting() const { return Find<QWidget>("LytWait")->isVisible(); }
    bool ButtonsEnabled() const
    {
        // The rig counts buttons as enabled only when both groups are enabled.
        return Find<QWidget>("GPLButtons")->isEnabled() && Find<QWidget>("LytTools")->isEnabled();
    }
};

// The argument list the write is expected to pass. It is port and 460800 baud, then the flash
// options, then address and file pairs: boot image at 0, the chosen firmware at 0x1000, init data
// at 0xFC000, and blank.bin at three addresses. toolVersionsWriteTheFlashMap checks that newer
// tools put the same files at the same places.
QStringList TodaysWriteArguments(const QString& port, const QString& file)
{
    return {QStringLiteral("-p"),
            port,
            QStringLiteral("-b"),
            QStringLiteral("460800"),
            QStringLiteral("write_flash"),
            QStringLiteral("-ff"),
            QStringLiteral("40m"),
            QStringLiteral("-fm"),
            QStringLiteral("qio"),
            QStringLiteral("-fs"),
            QStringLiteral("8m"),
            QStringLiteral("0x00000"),
            QStringLiteral("Firmwares/boot_v1.7.bin"),
            QStringLiteral("0x01000"),
            QStringLiteral("Firmwares/") + file,
            QStringLiteral("0xFC000"),
            QStringLiteral("Firmwares/esp_init_data_default.bin"),
            QStringLiteral("0xFB000"),
            QStringLiteral("Firmwares/blank.bin"),
            QStringLiteral("0xFE000"),
            QStringLiteral("Firmwares/blank.bin"),
            QStringLiteral("0x7E000"),
            QStringLiteral("Firmwares/blank.bin")};
}

// True when `expected` appear in `log` in this order (other lines may come between).
bool InOrder(const QStringList& log, const QStringList& expected)
{
    // Greedy: each expected line is matched by the first later log line equal to it. Log A,X,B,C
    // with expected A,B matches both. Log B,A with expected A,B stops at one and fails. An
    // expected line that repeats needs as many log lines, which portWithoutPermissionIsExplained
    // relies on.
    int at = 0;
    for (const QString& line : log) {
        if (at < expected.size() && line == expected[at])
            ++at;
    }
    return at == expected.size();
}
} // namespace

// Qt Test runs each private slot as a test. A slot with a _data twin runs once per row that twin
// adds, reading the row's columns with QFETCH.
class TstFirmware : public QObject {
    Q_OBJECT

private slots:
    void windowAtRest();
    void nothingRunsWithoutAPort_data();
    void nothingRunsWithoutAPort();
    void eraseRunsTheToolAndReports();
    void writeRunsTheToolAndReports();
    void outcome_data();
    void outcome();
    void missingFilesAreNamedFirst_data();
    void missingFilesAreNamedFirst();
    void toolFromTheSearchPath();
    void toolLookupOrder_data();
    void toolLookupOrder();
    void toolVersionsWriteTheFlashMap_data();
    void toolVersionsWriteTheFlashMap();
    void localToolKeepsTodaysArguments();
    void versionIsAskedOncePerWindow();
    void untrustedToolIsRefused_data();
    void untrustedToolIsRefused();
    void leftoverChildrenEndWithTheRun();
    void endlessLineIsCut();
    void portWithoutPermissionIsExplained();
    void busyPortIsExplained();
    void catalogueRowProblems_data();
    void catalogueRowProblems();
    void storedFirmwareIsCheckedBeforeWriting_data();
    void storedFirmwareIsCheckedBeforeWriting();
    void logStaysBounded_data();
    void logStaysBounded();
    void outputAndProgressWhileRunning();
    void endingARun_data();
    void endingARun();
    void oneRunAtATime();
    void toolInputIsClosed();
    void namesNeverReachAShell();
    void uartButtonOpensAndClosesThePort();
    void ownLineIsClosedBeforeFlashingItsPort();
    void unpluggedPortResetsTheButton();
    void portListShowsDescriptionsAndRefreshes();
    void otherThreadsReachTheWindow();
    void mainWindowOpensTheToolsOnce();
};

// The window just after the rig builds it. The port list holds the placeholder and the one fake
// port, the wait panel is hidden, both button groups are enabled, and the log is read-only and
// empty.
void TstFirmware::windowAtRest()
{
    TFirmwareRig rig;
    QCOMPARE(rig.window->windowTitle(), QStringLiteral("Atualizador de firmware"));
    QCOMPARE(rig.window->size(), QSize(404, 544));
    QCOMPARE(rig.window->windowModality(), Qt::WindowModal);
    QCOMPARE(rig.window->parentWidget(), &rig.main);
    QCOMPARE(rig.Find<QPushButton>("BtCheckUpdate")->text(), QStringLiteral("Buscar atualizações"));
    QCOMPARE(rig.Find<QPushButton>("BtRecord")->text(), QStringLiteral("Gravar firmware"));
    QCOMPARE(rig.Find<QPushButton>("BtFlashErase")->text(), QStringLiteral("Limpar flash"));
    auto* ports = rig.Find<QComboBox>("CbUART");
    // Two entries: the placeholder plus the single port the rig's list starts with.
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QStringLiteral("Seleciona a Com"));
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(rig.Find<QToolButton>("BtUART")->property("styleLookup").toString(), QStringLiteral("playtoolbutton"));
    QCOMPARE(rig.Find<QLabel>("Text1")->text(), QStringLiteral("Aguarde ..."));
    QCOMPARE(rig.Find<QPushButton>("BtCancel")->text(), QStringLiteral("Cancelar"));
    QVERIFY(!rig.Waiting());
    QVERIFY(rig.ButtonsEnabled());
    QVERIFY(rig.Find<QPlainTextEdit>("Memo")->isReadOnly());
    QVERIFY(rig.Log().isEmpty());
    QVERIFY(!rig.window->HasInternet());
}

void TstFirmware::nothingRunsWithoutAPort_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("erase") << QStringLiteral("BtFlashErase");
    QTest::newRow("write") << QStringLiteral("BtRecord");
}

// A usable tool and catalogue row are in place, so the only thing missing is a chosen port; that
// alone must stop both buttons before any tool call.
void TstFirmware::nothingRunsWithoutAPort()
{
    QFETCH(QString, button);
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.Click(qPrintable(button));
    QCOMPARE(rig.Log(), QStringList{kChoosePort});
    QVERIFY(!rig.window->ToolRunning());
    QVERIFY(rig.Calls().isEmpty());
}

void TstFirmware::eraseRunsTheToolAndReports()
{
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.Calls().size(), 1);
    // The tool runs in the working directory and gets the listed name with /dev/ in front, with no
    // baud given for an erase.
    QCOMPARE(rig.Calls().at(0), (QStringList{QStringLiteral("cwd=") + rig.work.path(), QStringLiteral("--port"),
                                             QStringLiteral("/dev/ttyFAKE0"), QStringLiteral("erase_flash")}));
    const QStringList log = rig.Log();
    // The log announces the erase, names the tool and its version, passes the tool's lines through
    // (the carriage-return progress split in two), then reports success and the programming-mode
    // hint.
    QVERIFY2(InOrder(log, {QStringLiteral("Limpando a flash. Aguarde ..."),
                           QStringLiteral("Programa de gravação: ") + rig.Path(QStringLiteral("ESP8266/esptool")),
                           QStringLiteral("Versão do programa de gravação: esptool.py v2.8"),
                           QStringLiteral("Writing at 0x00000000... (50 %)"),
                           QStringLiteral("Writing at 0x00001000... (100 %)"), QStringLiteral("Hash of data verified."),
                           QStringLiteral("Processo concluído!"), kProgrammingMode}),
             qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(log.last(), kProgrammingMode);
    // FTexts records message box texts: a finished erase shows the programming-mode hint once.
    QCOMPARE(rig.messages.FTexts, QStringList{kProgrammingMode});
    QVERIFY(!rig.Waiting());
    QVERIFY(rig.ButtonsEnabled());
}

void TstFirmware::writeRunsTheToolAndReports()
{
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    // A line placed before the click. The write starts the log afresh, so it must not appear among
    // the first three lines.
    rig.window->UpdateMemo(QStringLiteral("linha antiga"));
    rig.Click("BtRecord");
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.Calls().size(), 1);
    QCOMPARE(rig.Calls().at(0),
             QStringList{QStringLiteral("cwd=") + rig.work.path()} +
                 TodaysWriteArguments(QStringLiteral("/dev/ttyFAKE0"), QStringLiteral("board3.bin")));
    const QStringList log = rig.Log();
    // The log starts afresh with the entry that is written.
    QCOMPARE(log.mid(0, 3), (QStringList{QStringLiteral("Firmware: 12"), QStringLiteral("Data: 2024-05-01"),
                                         QStringLiteral("Gravando firmware. Aguarde ...")}));
    // A write ends with its completion line and the running-new-firmware line, and shows no
    // message box.
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{QStringLiteral("Gravação concluída!"), QStringLiteral("Executando o novo firmware ...")}));
    QVERIFY(log.contains(QStringLiteral("Hash of data verified.")));
    QVERIFY(rig.messages.FTexts.isEmpty());
    QVERIFY(rig.ButtonsEnabled());
}

void TstFirmware::outcome_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("verdict"); // empty: success; else the end of the failure line
    // Every case below is added once per button, so each outcome is checked for both erase and
    // write.
    const QList<std::pair<QString, QString>> actions{{QStringLiteral("erase"), QStringLiteral("BtFlashErase")},
                                                     {QStringLiteral("write"), QStringLiteral("BtRecord")}};
    for (const auto& [action, button] : actions) {
        // Row names carry the action first, for example "erase: prints nothing".
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", qPrintable(action), name);
        };
        row("prints nothing") << button << QString() << true << QString();
        // Output with "Error" or "ERROR" in capitals is not taken as a failure; the exit code of 0
        // decides.
        row("capitalised Error only") << button << QStringLiteral("echo 'Error count: 0'\necho 'NO ERROR'\n") << true
                                      << QString();
        // A lowercase "error" fails the run even though the tool exits with 0.
        row("lowercase error, exit 0") << button << QStringLiteral("echo 'A fatal error occurred: Failed to connect'\n")
                                       << true << QStringLiteral("o programa de gravação informou um erro.");
        // The lowercase word counts even inside another word such as serial_error_count.
        row("error inside a word") << button << QStringLiteral("echo 'serial_error_count=0'\n") << true
                                   << QStringLiteral("o programa de gravação informou um erro.");
        // A silent tool with exit code 2 fails, and the code appears in the failure line.
        row("non-zero exit, silent") << button << QStringLiteral("exit 2\n") << true
                                     << QStringLiteral("o programa de gravação terminou com o código de erro 2.");
        // kill -9 $$ ends the tool's own shell, which is reported as an interruption, not as an
        // exit code.
        row("killed by a signal") << button << QStringLiteral("echo partial\nkill -9 $$\n") << true
                                  << QStringLiteral("o programa de gravação foi interrompido antes de terminar.");
        // Written without execute permission, so starting it fails.
        row("cannot be run") << button << QString() << false << QStringLiteral("não foi possível executar");
    }
}

void TstFirmware::outcome()
{
    QFETCH(QString, button);
    QFETCH(QString, body);
    QFETCH(bool, executable);
    QFETCH(QString, verdict);
    TFirmwareRig rig;
    rig.Tool(body, executable);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    rig.Click(qPrintable(button));
    QVERIFY(rig.WaitIdle());
    const QStringList log = rig.Log();
    const QString joined = log.join(QLatin1Char('|'));
    const bool erase = button == QLatin1String("BtFlashErase");
    const QString success = erase ? QStringLiteral("Processo concluído!") : QStringLiteral("Gravação concluída!");
    // On success, erase shows the programming-mode box and write shows none. On failure, neither
    // shows a box, and the last line starts with the action's failure prefix and ends with the
    // verdict.
    if (verdict.isEmpty()) {
        QVERIFY2(log.contains(success), qPrintable(joined));
        QCOMPARE(rig.messages.FTexts, erase ? QStringList{kProgrammingMode} : QStringList());
    } else {
        QVERIFY2(!log.contains(success), qPrintable(joined));
        QVERIFY2(log.last().startsWith(erase ? QStringLiteral("Falha ao limpar a flash: ")
                                             : QStringLiteral("Falha na gravação do firmware: ")),
                 qPrintable(joined));
        QVERIFY2(log.last().contains(verdict), qPrintable(joined));
        QVERIFY(rig.messages.FTexts.isEmpty());
    }
    QVERIFY(!rig.Waiting());
    QVERIFY(rig.ButtonsEnabled());
}

// Each row removes files, clicks, and expects the log to end with one line per missing item in the
// given order, with no tool call and no run announced.
void TstFirmware::missingFilesAreNamedFirst_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("named");
    const QString tool =
        QStringLiteral("Programa de gravação não encontrado: ESP8266/esptool (nem esptool ou esptool.py no PATH)");
    // Besides what is missing, how to get it on this system.
    const QString install = QStringLiteral("pipx install esptool");
    // A missing tool is named with the paths looked at, followed by a line saying how to install
    // it.
    QTest::newRow("erase without the tool")
        << QStringLiteral("BtFlashErase") << QStringList{"ESP8266/esptool"} << QStringList{tool, install};
    QTest::newRow("write without the tool")
        << QStringLiteral("BtRecord") << QStringList{"ESP8266/esptool"} << QStringList{tool, install};
    // Two missing images give two lines, in the order the write command uses them.
    QTest::newRow("write without boot and blank")
        << QStringLiteral("BtRecord") << QStringList{"Firmwares/boot_v1.7.bin", "Firmwares/blank.bin"}
        << QStringList{"Arquivo não encontrado: Firmwares/boot_v1.7.bin",
                       "Arquivo não encontrado: Firmwares/blank.bin"};
    QTest::newRow("write without init data")
        << QStringLiteral("BtRecord") << QStringList{"Firmwares/esp_init_data_default.bin"}
        << QStringList{"Arquivo não encontrado: Firmwares/esp_init_data_default.bin"};
    QTest::newRow("write without the stored firmware")
        << QStringLiteral("BtRecord") << QStringList{"Firmwares/board3.bin"}
        << QStringList{"Arquivo não encontrado: Firmwares/board3.bin"};
}

void TstFirmware::missingFilesAreNamedFirst()
{
    QFETCH(QString, button);
    QFETCH(QStringList, remove);
    QFETCH(QStringList, named);
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    for (const QString& path : remove)
        QVERIFY(QFile::remove(rig.Path(path)));
    rig.ChoosePort();
    rig.Click(qPrintable(button));
    QVERIFY(!rig.window->ToolRunning());
    QVERIFY(rig.Calls().isEmpty());
    const QStringList log = rig.Log();
    // The last named.size() log lines are compared in order. value(i) yields an empty string when
    // the log is shorter, so contains fails instead of reading past the end.
    const QStringList last = log.mid(log.size() - named.size());
    for (qsizetype i = 0; i < named.size(); ++i)
        QVERIFY2(last.value(i).contains(named[i]), qPrintable(log.join(QLatin1Char('|'))));
    // Neither start line appears: the check comes before a run is announced, not after.
    QVERIFY(!log.contains(QStringLiteral("Gravando firmware. Aguarde ...")));
    QVERIFY(!log.contains(QStringLiteral("Limpando a flash. Aguarde ...")));
    QVERIFY(rig.ButtonsEnabled());
}

void TstFirmware::toolFromTheSearchPath()
{
    QTemporaryDir bin;
    TFirmwareRig rig(kToolTimeLimit, {bin.path()});
    // Where a Linux user's tool lives when the working directory has none.
    QFile tool(QDir(bin.path()).filePath(QStringLiteral("esptool.py")));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // Each call overwrites args.txt and prints nothing. After the version query and the erase,
    // only the erase's arguments remain, and the window finds no version in the output.
    tool.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    QVERIFY(rig.Log().contains(QStringLiteral("Programa de gravação: ") + tool.fileName()));
    // A tool that cannot tell its version runs as tools always did.
    QVERIFY(rig.Log().contains(
        QStringLiteral("O programa de gravação não informou sua versão; ele recebe os argumentos de sempre.")));
    QVERIFY(rig.Log().contains(QStringLiteral("Processo concluído!")));
    QFile args(QDir(bin.path()).filePath(QStringLiteral("args.txt")));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // echo "$@" joins the arguments with spaces, giving one line to compare.
    QCOMPARE(args.readAll().trimmed(), QByteArray("--port /dev/ttyFAKE0 erase_flash"));
}

void TstFirmware::catalogueRowProblems_data()
{
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("no row") << QStringList() << QStringLiteral("board3.bin") << kNoCatalogue;
    QTest::newRow("two rows") << QStringList{kEntry, kEntry} << QStringLiteral("board3.bin") << kNoCatalogue;
    QTest::newRow("empty data") << QStringList{QString()} << QStringLiteral("board3.bin") << kBadEntry;
    QTest::newRow("json null") << QStringList{QStringLiteral("null")} << QStringLiteral("board3.bin") << kBadEntry;
    QTest::newRow("json number") << QStringList{QStringLiteral("7")} << QStringLiteral("board3.bin") << kBadEntry;
    // A name that leads out of Firmwares is refused as a bad entry, even with a valid JSON row.
    QTest::newRow("file outside Firmwares") << QStringList{kEntry} << QStringLiteral("../board3.bin") << kBadEntry;
    QTest::newRow("no file") << QStringList{kEntry} << QString() << kBadEntry;
}

void TstFirmware::catalogueRowProblems()
{
    QFETCH(QStringList, data);
    QFETCH(QString, file);
    QFETCH(QString, message);
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    for (const QString& entry : data)
        rig.AddCatalogue(entry, file);
    // A valid row for board 5 is present in every case. "no row" therefore means no row for board
    // 3, and that other board's row is not used instead.
    rig.AddCatalogue(kEntry, QStringLiteral("board5.bin"), 5);
    rig.ChoosePort();
    rig.window->UpdateMemo(QStringLiteral("linha antiga"));
    rig.Click("BtRecord");
    // Nothing ran and the log was not cleared.
    QCOMPARE(rig.Log(), (QStringList{QStringLiteral("linha antiga"), message}));
    QVERIFY(rig.Calls().isEmpty());
}

void TstFirmware::storedFirmwareIsCheckedBeforeWriting_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("file"); // what Firmwares/board3.bin holds
    QTest::addColumn<QString>("says");
    const QString again = QStringLiteral(" Clique em buscar atualizações para baixar o firmware mais recente.");
    // Row JSON without fmw_sha256, so there is no digest to compare board3.bin with.
    QTest::newRow("row stored before digests were kept")
        << QStringLiteral("{\"brd_model\":3,\"fmw_version\":12,\"fmw_file\":\"https://x/fw/board3.bin\","
                          "\"fmw_date\":\"2024-05-01\"}")
        << QByteArray("\xFF\xFF") << QStringLiteral("O firmware guardado não tem SHA-256 para conferir.") + again;
    // Same length, one byte changed, so the digest no longer matches.
    QTest::newRow("file changed since the check")
        << kEntry << QByteArray("\xFF\xFE")
        << QStringLiteral("O arquivo Firmwares/board3.bin não confere com o SHA-256 do firmware baixado.") + again;
    // One byte instead of two: a shorter file also fails the digest check.
    QTest::newRow("file cut short") << kEntry << QByteArray("\xFF")
                                    << QStringLiteral("O arquivo Firmwares/board3.bin não confere com o SHA-256 do "
                                                      "firmware baixado.") +
                                           again;
}

// Only the bytes the catalogue check verified go to the kit.
void TstFirmware::storedFirmwareIsCheckedBeforeWriting()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.AddCatalogue(entry, QStringLiteral("board3.bin"));
    // Replaces the file the rig wrote, after the row is in place and before the click.
    rig.WriteFile(QStringLiteral("Firmwares/board3.bin"), file);
    rig.ChoosePort();
    rig.Click("BtRecord");
    QVERIFY(!rig.window->ToolRunning());
    QVERIFY(rig.Calls().isEmpty());
    // The reason is the last log line, ending with the hint to fetch updates again.
    QCOMPARE(rig.Log().last(), says);
    QVERIFY(!rig.Log().contains(QStringLiteral("Gravando firmware. Aguarde ...")));
    QVERIFY(rig.ButtonsEnabled());
}

void TstFirmware::logStaysBounded_data()
{
    QTest::addColumn<QString>("source"); // "memo": given to UpdateMemo; "tool": printed by the tool
    QTest::addColumn<QString>("text"); // for the memo, or the tool's shell body
    QTest::addColumn<QString>("last"); // the last line of it the log shows
    QTest::addColumn<int>("omitted"); // the log says that lines were left out: 1, or not: 0; -1 either
    const QString mark = QStringLiteral(" … [linha cortada]");
    // 300000 characters with no newline, expected in the log cut to 1000 followed by the mark.
    const QString longLine = QString(300000, QLatin1Char('a'));
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("linha %1").arg(i);
    QTest::newRow("one long line") << "memo" << longLine << QString(1000, QLatin1Char('a')) + mark << 0;
    // 5000 lines in one call exceed the bound: the newest line must survive, together with a line
    // saying how many were left out.
    QTest::newRow("5000 lines at once") << "memo" << many.join(QLatin1Char('\n')) << "linha 4999" << 1;
    // HTML-like text must come back unchanged as the line's text.
    QTest::newRow("markup stays text") << "memo"
                                       << "<img src=\"/etc/hostname\"><b>x</b>"
                                       << "<img src=\"/etc/hostname\"><b>x</b>" << 0;
    // The same single long line, printed by a tool with no newline.
    QTest::newRow("tool: a long line without a newline") << "tool"
                                                         << "head -c 300000 /dev/zero | tr '\\0' a\n"
                                                         << QString(1000, QLatin1Char('a')) + mark << 0;
    // How many lines come between two refreshes of the log depends on the machine.
    QTest::newRow("tool: 20000 lines") << "tool"
                                       << "seq -f 'linha %g' 0 19999\n"
                                       << "linha 19999" << -1;
}

// However much is written to it, the log keeps a bounded number of lines, each
// of a bounded length, and the newest of them.
void TstFirmware::logStaysBounded()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, last);
    QFETCH(int, omitted);
    TFirmwareRig rig;
    if (source == QLatin1String("memo")) {
        rig.window->UpdateMemo(QStringLiteral("antes"));
        rig.window->UpdateMemo(text);
    } else {
        rig.Tool(text);
        rig.ChoosePort();
        rig.Click("BtFlashErase");
        QVERIFY(rig.WaitIdle(60000));
    }
    const QStringList log = rig.Log();
    // At most 2000 lines, none over 1100 characters; a line cut to 1000 plus the mark fits under
    // that.
    QVERIFY(log.size() <= 2000);
    for (const QString& line : log)
        QVERIFY2(line.size() <= 1100, qPrintable(line.left(80)));
    QVERIFY(log.contains(last));
    const bool saysOmitted = std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("[… ")) && line.endsWith(QStringLiteral(" linhas omitidas]"));
    });
    // -1 leaves the omission notice unchecked, since it depends on how the tool's output was
    // batched.
    if (omitted >= 0)
        QCOMPARE(saysOmitted, omitted == 1);
    // A tool run still ends with the erase's success lines after all its output. A memo call ends
    // with the text's own last line.
    if (source == QLatin1String("tool"))
        QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("Processo concluído!"), kProgrammingMode}));
    else
        QCOMPARE(log.last(), last);
}

void TstFirmware::outputAndProgressWhileRunning()
{
    TFirmwareRig rig;
    rig.Tool(kToolSleeps);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    rig.Click("BtRecord");
    // The run counts as started as soon as the click returns.
    QVERIFY(rig.window->ToolRunning());
    QTRY_VERIFY(rig.Log().contains(QStringLiteral("Writing at 0x00001000... (42 %)")));
    QVERIFY(rig.window->ToolRunning());
    QVERIFY(rig.Waiting());
    QVERIFY(!rig.ButtonsEnabled());
    auto* progress = rig.Find<QProgressBar>("PbProgress");
    QVERIFY(progress->isVisible());
    // The bar takes its value from the percentage in the tool's last progress line, here 42.
    QCOMPARE(progress->value(), 42);
    QVERIFY(rig.Find<TBusyIndicator>("AniMsgDlg")->Animating());
    QVERIFY(rig.Find<QPushButton>("BtCancel")->isEnabled());
    // Closing the window mid-run stops the busy animation.
    rig.window->close();
    QVERIFY(!rig.Find<TBusyIndicator>("AniMsgDlg")->Animating());
}

void TstFirmware::endingARun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("verdict");
    // Cancel and close report the same verdict. The time limit has its own, and destroy leaves no
    // window to read.
    QTest::newRow("cancel") << QStringLiteral("cancel") << QStringLiteral("operação cancelada.");
    QTest::newRow("time limit") << QStringLiteral("limit") << QStringLiteral("não terminou em");
    QTest::newRow("close the window") << QStringLiteral("close") << QStringLiteral("operação cancelada.");
    QTest::newRow("destroy the window") << QStringLiteral("destroy") << QString();
}

void TstFirmware::endingARun()
{
    QFETCH(QString, how);
    QFETCH(QString, verdict);
    // A 400 ms limit ends the 30-second tool quickly; the other rows keep the default limit and
    // end the run themselves.
    TFirmwareRig rig(how == QLatin1String("limit") ? std::chrono::milliseconds(400) : kToolTimeLimit);
    rig.Tool(kToolSleeps);
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    // pid.txt is written at the end of kToolHead, so a positive value means the tool has reached
    // its body.
    QTRY_VERIFY(rig.ToolPid() > 0);
    const qint64 pid = rig.ToolPid();
    // The tool's pid is used as the group id, so the tool must lead its own process group for this
    // to hold.
    QVERIFY(GroupAlive(pid));
    if (how == QLatin1String("cancel")) {
        rig.Click("BtCancel");
        QVERIFY(rig.WaitIdle());
    } else if (how == QLatin1String("limit")) {
        QVERIFY(rig.WaitIdle());
    } else if (how == QLatin1String("close")) {
        // close is expected to end the run before it returns.
        rig.window->close();
        // Gone when close returns, not some time later.
        QVERIFY(!rig.window->ToolRunning());
    } else {
        rig.window.reset();
    }
    // The tool and what it started (its sleep) are gone: killed by now, dead as soon as
    // the kernel has run them (a loaded machine may take a moment).
    QTRY_VERIFY_WITH_TIMEOUT(!GroupAlive(pid), 3000);
    // The window was destroyed, so there is no log to check.
    if (!rig.window)
        return;
    const QStringList log = rig.Log();
    QVERIFY2(log.last().startsWith(QStringLiteral("Falha ao limpar a flash: ")), qPrintable(log.join('|')));
    QVERIFY2(log.last().contains(verdict), qPrintable(log.join('|')));
    QVERIFY(!log.contains(QStringLiteral("done")));
    QVERIFY(!log.contains(QStringLiteral("Processo concluído!")));
    QVERIFY(rig.messages.FTexts.isEmpty());
    // isVisibleTo is used because the window may be closed, and then isVisible would be false
    // whatever the panel's state.
    QVERIFY(!rig.Find<QWidget>("LytWait")->isVisibleTo(rig.window.get()));
    QVERIFY(rig.Find<QWidget>("GPLButtons")->isEnabled());
}

void TstFirmware::oneRunAtATime()
{
    TFirmwareRig rig;
    rig.Tool(kToolSleeps);
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QTRY_VERIFY(rig.Log().contains(QStringLiteral("Writing at 0x00001000... (42 %)")));
    // The buttons are covered and disabled; calls that get through anyway start nothing.
    rig.window->BtFlashEraseClick();
    rig.window->BtRecordClick();
    QCOMPARE(rig.Calls().size(), 1);
    const QStringList log = rig.Log();
    // Shown again while the tool runs: nothing is reset or re-enabled.
    rig.window->hide();
    rig.window->show();
    QCoreApplication::processEvents();
    QVERIFY(rig.window->ToolRunning());
    QVERIFY(rig.Waiting());
    QVERIFY(!rig.ButtonsEnabled());
    QCOMPARE(rig.Log(), log);
    rig.Click("BtCancel");
    QVERIFY(rig.WaitIdle());
    // Still one call after cancelling: nothing queued from the direct clicks started later.
    QCOMPARE(rig.Calls().size(), 1);
}

void TstFirmware::toolInputIsClosed()
{
    TFirmwareRig rig;
    // A tool that asks something gets end of input at once instead of waiting forever.
    rig.Tool(QStringLiteral("if read answer; then echo \"answered $answer\"; exit 3; fi\necho 'no input'\n"));
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle(5000));
    QVERIFY(rig.Log().contains(QStringLiteral("no input")));
    QVERIFY(rig.Log().contains(QStringLiteral("Processo concluído!")));
}

void TstFirmware::namesNeverReachAShell()
{
    TFirmwareRig rig;
    // Names with shell syntax. If either reached a shell, the touch commands would leave files
    // behind.
    const QString port = QStringLiteral("ttyX; touch pwned_port");
    const QString file = QStringLiteral("fw$(touch pwned_file).bin");
    *rig.ports = {{port, {}}};
    // Reloads the port list from the replaced shared list.
    rig.window->LoadCommPorts();
    // The firmware file exists under that literal name, so only the argument handling is tested.
    rig.WriteFile(QStringLiteral("Firmwares/") + file, "\xFF\xFF");
    rig.Tool(kToolOk);
    rig.AddCatalogue(kEntry, file);
    rig.ChoosePort();
    rig.Click("BtRecord");
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.Calls().size(), 1);
    // mid(1) drops the cwd line; the port and file must arrive as single, unchanged arguments.
    QCOMPARE(rig.Calls().at(0).mid(1), TodaysWriteArguments(QStringLiteral("/dev/") + port, file));
    QVERIFY(!QFile::exists(rig.Path(QStringLiteral("pwned_port"))));
    QVERIFY(!QFile::exists(rig.Path(QStringLiteral("pwned_file"))));
    QVERIFY(!QFile::exists(rig.Path(QStringLiteral("Firmwares/pwned_file"))));
}

void TstFirmware::uartButtonOpensAndClosesThePort()
{
    // The pty gives a device the window can really open; its Near() name is listed as a port.
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TFirmwareRig rig;
    *rig.ports = {{QStringLiteral("ttyFAKE0"), {}}, {pty.Near(), QStringLiteral("socat")}};
    rig.window->LoadCommPorts();
    auto* uart = rig.Find<QToolButton>("BtUART");

    // The placeholder stands for no port: nothing happens.
    rig.Click("BtUART");
    // With the placeholder chosen, clicking logs nothing.
    QVERIFY(rig.Log().isEmpty());

    rig.ChoosePort(1);
    rig.Click("BtUART");
    // ttyFAKE0 does not exist, so connecting fails and the button keeps its play look.
    QCOMPARE(rig.Log().last(), QStringLiteral("Não foi possível conectar na ttyFAKE0"));
    QCOMPARE(uart->property("styleLookup").toString(), QStringLiteral("playtoolbutton"));

    rig.ChoosePort(2);
    rig.Click("BtUART");
    // The pty side opens: the driver reports connected and the button turns to stop.
    QCOMPARE(rig.Log().last(), QStringLiteral("Conectado na ") + pty.Near());
    QVERIFY(rig.window->Driver().Connected());
    QCOMPARE(uart->property("styleLookup").toString(), QStringLiteral("stoptoolbutton"));

    // Hidden and shown again: the line stays open, and so does its choice.
    rig.window->hide();
    rig.window->show();
    QVERIFY(rig.window->Driver().Connected());
    QCOMPARE(uart->property("styleLookup").toString(), QStringLiteral("stoptoolbutton"));
    QCOMPARE(rig.Find<QComboBox>("CbUART")->currentData().toString(), pty.Near());

    rig.Click("BtUART");
    QCOMPARE(rig.Log().last(), QStringLiteral("UART Desconectada"));
    QVERIFY(!rig.window->Driver().Connected());
    QCOMPARE(uart->property("styleLookup").toString(), QStringLiteral("playtoolbutton"));
}

void TstFirmware::ownLineIsClosedBeforeFlashingItsPort()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TFirmwareRig rig;
    *rig.ports = {{pty.Near(), {}}};
    rig.window->LoadCommPorts();
    // The tool checks that nobody holds the port it was given.
    rig.Tool(QStringLiteral("python3 -c 'import fcntl,os,sys\n"
                            "fd=os.open(sys.argv[1], os.O_RDWR|os.O_NOCTTY|os.O_NONBLOCK)\n"
                            "print(\"port ok\")' \"$2\"\n"));
    rig.ChoosePort();
    rig.Click("BtUART");
    QVERIFY(rig.window->Driver().Connected());
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    const QStringList log = rig.Log();
    // The window announces it is closing its UART on that port and logs the disconnect, all before
    // the tool is named and run.
    QVERIFY2(
        InOrder(log, {QStringLiteral("Limpando a flash. Aguarde ..."),
                      QStringLiteral("Fechando a UART em %1 para o programa de gravação usar a porta.").arg(pty.Near()),
                      QStringLiteral("UART Desconectada"),
                      QStringLiteral("Programa de gravação: ") + rig.Path(QStringLiteral("ESP8266/esptool")),
                      QStringLiteral("port ok"), QStringLiteral("Processo concluído!")}),
        qPrintable(log.join('|')));
    QVERIFY(!rig.window->Driver().Connected());
    QCOMPARE(rig.Find<QToolButton>("BtUART")->property("styleLookup").toString(), QStringLiteral("playtoolbutton"));
}

void TstFirmware::unpluggedPortResetsTheButton()
{
    auto pty = std::make_unique<TPtyPair>();
    QVERIFY(pty->Ready());
    TFirmwareRig rig;
    const QString name = pty->Near();
    *rig.ports = {{name, {}}};
    rig.window->LoadCommPorts();
    rig.ChoosePort();
    rig.Click("BtUART");
    QVERIFY(rig.window->Driver().Connected());
    // No click follows: the window notices the lost port by itself, hence QTRY_COMPARE waiting on
    // the log.
    pty->Unplug();
    QTRY_COMPARE(rig.Log().last(), QStringLiteral("UART Desconectada"));
    QVERIFY(rig.Log().contains(QStringLiteral("A porta %1 deixou de responder e foi fechada.").arg(name)));
    QVERIFY(!rig.window->Driver().Connected());
    QCOMPARE(rig.Find<QToolButton>("BtUART")->property("styleLookup").toString(), QStringLiteral("playtoolbutton"));
}

void TstFirmware::portListShowsDescriptionsAndRefreshes()
{
    TFirmwareRig rig;
    auto* list = rig.Find<QComboBox>("CbUART");
    // Entries show "name (description)"; the item data stays the bare name.
    QCOMPARE(list->itemText(1), QStringLiteral("ttyFAKE0 (CP2102 USB to UART)"));
    rig.ChoosePort();
    // A kit plugged in while the window is open shows up when the list is opened.
    rig.ports->prepend({QStringLiteral("ttyACM0"), QStringLiteral("USB Serial")});
    // Opening the list reloads it. The new port goes first, and the current choice follows
    // ttyFAKE0 to its new index.
    list->showPopup();
    list->hidePopup();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(1), QStringLiteral("ttyACM0 (USB Serial)"));
    QCOMPARE(list->currentData().toString(), QStringLiteral("ttyFAKE0"));
    // The tool gets the device, whatever the list shows beside it.
    rig.Tool(kToolOk);
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    // Index 2 is the device after "cwd=" and "--port", taken from the item data, not the displayed
    // text.
    QCOMPARE(rig.Calls().at(0).at(2), QStringLiteral("/dev/ttyFAKE0"));
}

void TstFirmware::otherThreadsReachTheWindow()
{
    TFirmwareRig rig;
    std::atomic<int> step{0};
    // The worker calls the window from a thread that is not the GUI thread. step is a small
    // handshake: 1 means the calls returned, 2 means the test has looked, 3 means the clear is
    // done.
    std::thread worker([&] {
        rig.window->UpdateMemo(QStringLiteral("de outra thread"));
        rig.window->ShowWait(true);
        rig.window->ShowMessageFmw(QStringLiteral("aviso"));
        step = 1;
        // Holds until the test has looked: what the calls did is on screen already.
        while (step != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.window->ClearMemo();
        step = 3;
    });
    // QTRY_COMPARE keeps the event loop turning while it waits, so any work the worker hands to
    // the GUI thread can be carried out.
    QTRY_COMPARE(step.load(), 1);
    QCOMPARE(rig.Log(), QStringList{QStringLiteral("de outra thread")});
    QVERIFY(rig.Waiting());
    QCOMPARE(rig.messages.FTexts, QStringList{QStringLiteral("aviso")});
    step = 2;
    QTRY_COMPARE(step.load(), 3);
    // Joined before the rig is destroyed, since the worker holds a reference to it.
    worker.join();
    QVERIFY(rig.Log().isEmpty());
}

void TstFirmware::mainWindowOpensTheToolsOnce()
{
    TWindowRig rig;
    // No firmware window exists until BtReload is clicked.
    QVERIFY(!rig.window->FrmFirmware());
    QVERIFY(rig.Find<QWidget>("BtReload")->isEnabled());
    rig.Click("BtReload");
    TFrmFirmware* tools = rig.window->FrmFirmware();
    QVERIFY(tools);
    QVERIFY(tools->isVisible());
    QCOMPARE(tools->windowModality(), Qt::WindowModal);
    QCOMPARE(tools->parentWidget(), rig.window.get());
    tools->UpdateMemo(QStringLiteral("antes"));
    tools->close();
    rig.Click("BtReload");
    // A second click reuses the same window, and reopening it starts with an empty log.
    QCOMPARE(rig.window->FrmFirmware(), tools);
    // Shown afresh.
    QVERIFY(tools->MemoLines().isEmpty());
    // The application's end closes it.
    rig.window->close();
    // Closing the main window hides the firmware window too.
    QVERIFY(!tools->isVisible());
}

void TstFirmware::toolLookupOrder_data()
{
    QTest::addColumn<QStringList>("present"); // of "local", "esptool", "esptool.py"
    QTest::addColumn<QString>("found");
    QTest::newRow("all three") << QStringList{"local", "esptool", "esptool.py"} << QStringLiteral("local");
    QTest::newRow("local and esptool.py") << QStringList{"local", "esptool.py"} << QStringLiteral("local");
    QTest::newRow("both on the PATH") << QStringList{"esptool", "esptool.py"} << QStringLiteral("esptool");
    QTest::newRow("esptool.py only") << QStringList{"esptool.py"} << QStringLiteral("esptool.py");
    QTest::newRow("esptool only") << QStringList{"esptool"} << QStringLiteral("esptool");
    QTest::newRow("none") << QStringList() << QString();
}

// Under the data folder first, then `esptool`, then `esptool.py` on the PATH.
void TstFirmware::toolLookupOrder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    QTemporaryDir work;
    QTemporaryDir bin;
    // The local candidate inside work; every other candidate is written into bin, which serves as
    // the only PATH entry.
    const QString local = QDir(work.path()).filePath(kFlashToolPath);
    QDir(work.path()).mkpath(QStringLiteral("ESP8266"));
    for (const QString& name : present) {
        QFile file(name == QLatin1String("local") ? local : QDir(bin.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A shebang line with execute permission; these files are never run here.
        file.write("#!/bin/sh\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // An empty expectation means no tool is found anywhere.
    const QString expected = found.isEmpty()                   ? QString()
                             : found == QLatin1String("local") ? local
                                                               : QDir(bin.path()).filePath(found);
    QCOMPARE(FindFlashTool(work.path(), {bin.path()}), expected);
}

namespace {
// A flashing tool of one version, as its users meet it: it answers "version",
// refuses (exit 2, usage text) the spellings its version does not take, and
// writes the images it is given into flash.bin beside itself at their addresses.
QByteArray FakeEsptool(const QString& versionLine, int major)
{
    return QStringLiteral(R"(#!/usr/bin/python3
import os, sys
VERSION = '%1'
MAJOR = %2
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
if args == ['version']:
    print(VERSION)
    print(VERSION.split(' v')[-1])
    sys.exit(0)
def usage(text):
    print('usage: esptool [-h] [--port PORT] [--baud BAUD] {write-flash,erase-flash,...} ...')
    print('esptool: error: ' + text)
    sys.exit(2)
i = 0
while i < len(args) and args[i].startswith('-'):
    if args[i] not in ('-p', '--port', '-b', '--baud'):
        usage('unrecognized arguments: ' + args[i])
    i += 2
command, rest = args[i], args[i + 1:]
if MAJOR >= 5 and '_' in command:
    print('Warning: Deprecated: Command "%s" is deprecated. Use "%s" instead.' % (command, command.replace('_', '-')))
    command = command.replace('_', '-')
if MAJOR < 5 and '-' in command:
    usage("argument operation: invalid choice: '%s'" % command)
if command in ('erase_flash', 'erase-flash'):
    print('Chip erase completed successfully')
    sys.exit(0)
options = {}
j = 0
while j < len(rest) and rest[j].startswith('-'):
    options[rest[j]] = rest[j + 1]
    j += 2
size = options.get('-fs', '')
accepted = ['1MB', '2MB', '4MB'] + (['8m', '16m', '32m'] if MAJOR < 4 else [])
if size not in accepted:
    usage("argument -fs/--flash-size: invalid choice: '%s'" % size)
flash = bytearray(b'\xff' * (1 << 20))
pairs = rest[j:]
for address, path in zip(pairs[::2], pairs[1::2]):
    data = open(path, 'rb').read()
    at = int(address, 16)
    flash[at:at + len(data)] = data
    print('Writing at 0x%08x... (100 %%)' % at)
open(os.path.join(here, 'flash.bin'), 'wb').write(flash)
print('Hash of data verified.')
)")
        .arg(versionLine)
        .arg(major)
        .toUtf8();
}
} // namespace

void TstFirmware::toolVersionsWriteTheFlashMap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("major");
    // Version 3 under its old file name, 4 and 5 under the newer name, each with the version text
    // its help prints.
    QTest::newRow("version 3") << QStringLiteral("esptool.py") << QStringLiteral("esptool.py v3.3") << 3;
    QTest::newRow("version 4") << QStringLiteral("esptool") << QStringLiteral("esptool.py v4.7.0") << 4;
    QTest::newRow("version 5") << QStringLiteral("esptool") << QStringLiteral("esptool v5.1.0") << 5;
}

// Today's tool from the PATH, of whichever version, writes the same flash map.
void TstFirmware::toolVersionsWriteTheFlashMap()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(int, major);
    QTemporaryDir bin;
    TFirmwareRig rig(kToolTimeLimit, {bin.path()});
    // Passes whether or not a local tool exists; afterwards none does, so the tool on bin is used.
    QVERIFY(QFile::remove(rig.Path(QStringLiteral("ESP8266/esptool"))) || !QFile::exists(rig.Path(kFlashToolPath)));
    QFile tool(QDir(bin.path()).filePath(name));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write(FakeEsptool(version, major));
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Distinct contents per image, so each address check shows which file landed where.
    const QList<std::pair<QString, QByteArray>> images{{QStringLiteral("Firmwares/boot_v1.7.bin"), "BOOT"},
                                                       {QStringLiteral("Firmwares/board3.bin"), "FIRMWARE"},
                                                       {QStringLiteral("Firmwares/esp_init_data_default.bin"), "INIT"},
                                                       {QStringLiteral("Firmwares/blank.bin"), "BLANK"}};
    for (const auto& [path, bytes] : images)
        rig.WriteFile(path, bytes);
    // The row's digest is that of the bytes placed as board3.bin here.
    QString entry = kEntry;
    // The row's digest is swapped for that of "FIRMWARE", so the stored-firmware check passes on
    // the new contents.
    entry.replace(QStringLiteral("ca2fd00fa001190744c15c317643ab092e7048ce086a243e2be9437c898de1bb"),
                  QString::fromLatin1(QCryptographicHash::hash("FIRMWARE", QCryptographicHash::Sha256).toHex()));
    rig.AddCatalogue(entry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    rig.Click("BtRecord");
    QVERIFY(rig.WaitIdle());
    const QStringList log = rig.Log();
    QVERIFY2(InOrder(log, {QStringLiteral("Programa de gravação: ") + tool.fileName(),
                           QStringLiteral("Versão do programa de gravação: ") + version,
                           QStringLiteral("Gravação concluída!")}),
             qPrintable(log.join(QLatin1Char('|'))));
    // Version 5 is given its own command names, not the old ones it warns about.
    QVERIFY2(!log.join(QLatin1Char('|')).contains(QStringLiteral("Deprecated")),
             qPrintable(log.join(QLatin1Char('|'))));
    QFile flash(QDir(bin.path()).filePath(QStringLiteral("flash.bin")));
    QVERIFY(flash.open(QIODevice::ReadOnly));
    const QByteArray written = flash.readAll();
    // Addresses sorted ascending. The highest, 0xFE000, still fits inside the 1 MiB the fake
    // writes.
    const QList<std::pair<int, QByteArray>> map{{0x00000, "BOOT"},  {0x01000, "FIRMWARE"}, {0x7E000, "BLANK"},
                                                {0xFB000, "BLANK"}, {0xFC000, "INIT"},     {0xFE000, "BLANK"}};
    for (const auto& [address, bytes] : map)
        QCOMPARE(written.mid(address, bytes.size()), bytes);
}

void TstFirmware::localToolKeepsTodaysArguments()
{
    TFirmwareRig rig;
    // However new the tool under the data folder says it is.
    rig.Tool(QString());
    QFile file(rig.Path(kFlashToolPath));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The version line in kToolHead now claims 5.1.0; the local tool must still get today's
    // arguments.
    QByteArray text = file.readAll().replace("esptool.py v2.8", "esptool v5.1.0");
    file.resize(0);
    file.write(text);
    file.close();
    rig.AddCatalogue(kEntry, QStringLiteral("board3.bin"));
    rig.ChoosePort();
    rig.Click("BtRecord");
    QVERIFY(rig.WaitIdle());
    QVERIFY(rig.Log().contains(QStringLiteral("Versão do programa de gravação: esptool v5.1.0")));
    // mid(1) drops the cwd line. value(0) gives an empty list if nothing ran, so the comparison
    // fails instead of the test crashing.
    QCOMPARE(rig.Calls().value(0).mid(1),
             TodaysWriteArguments(QStringLiteral("/dev/ttyFAKE0"), QStringLiteral("board3.bin")));
}

void TstFirmware::versionIsAskedOncePerWindow()
{
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    rig.ChoosePort();
    // Three erases from one window, each waited out before the next.
    for (int run = 0; run < 3; ++run) {
        rig.Click("BtFlashErase");
        QVERIFY(rig.WaitIdle());
    }
    QCOMPARE(rig.Calls().size(), 3);
    QFile asked(rig.Path(QStringLiteral("ESP8266/versions.txt")));
    QVERIFY(asked.open(QIODevice::ReadOnly));
    // versions.txt has one line, so the version was asked only on the first run.
    QCOMPARE(asked.readAll(), QByteArray("asked\n"));
    // Every run still says which tool and version it uses.
    QCOMPARE(rig.Log().filter(QStringLiteral("Versão do programa de gravação: esptool.py v2.8")).size(), 3);
}

void TstFirmware::untrustedToolIsRefused_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("says");
    QTest::newRow("writable by its group") << QStringLiteral("group") << QStringLiteral("chmod go-w");
    QTest::newRow("writable by everyone") << QStringLiteral("others") << QStringLiteral("chmod go-w");
    QTest::newRow("owned by another user") << QStringLiteral("owner") << QStringLiteral("pertence a outro usuário");
}

// A tool that somebody else could have put or changed (a shared folder, a USB stick) never runs.
void TstFirmware::untrustedToolIsRefused()
{
    QFETCH(QString, trouble);
    QFETCH(QString, says);
    TFirmwareRig rig;
    rig.Tool(kToolOk);
    const QString tool = rig.Path(kFlashToolPath);
    const auto mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Group or other write permission, or a different owner, is each expected to be refused with
    // its own message naming the tool.
    if (trouble == QLatin1String("group"))
        QFile::setPermissions(tool, mine | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    else if (trouble == QLatin1String("others"))
        QFile::setPermissions(tool, mine | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    else
        QCOMPARE(::chown(QFile::encodeName(tool).constData(), 65534, 65534), 0);
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    const QString last = rig.Log().value(rig.Log().size() - 1);
    QVERIFY2(last.contains(tool) && last.contains(says), qPrintable(last));
    QVERIFY(rig.Calls().isEmpty());
    // No versions.txt: the tool was refused before even being asked its version.
    QVERIFY(!QFile::exists(rig.Path(QStringLiteral("ESP8266/versions.txt"))));
}

// A tool that ends by itself takes what it started along, as Cancelar does.
void TstFirmware::leftoverChildrenEndWithTheRun()
{
    TFirmwareRig rig;
    // The tool starts a background sleep in its group, records its pid, reports success and exits
    // at once.
    rig.Tool(QStringLiteral("sleep 30 &\necho $! > \"$here/child.txt\"\necho 'Chip erase completed successfully'\n"));
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    QVERIFY(rig.Log().contains(QStringLiteral("Processo concluído!")));
    QFile child(rig.Path(QStringLiteral("ESP8266/child.txt")));
    QVERIFY(child.open(QIODevice::ReadOnly));
    const qint64 pid = child.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    // After the run ends, no live member of the tool's group remains, so the background sleep has
    // gone too.
    QTRY_VERIFY_WITH_TIMEOUT(!GroupAlive(rig.ToolPid()), 2000);
}

// A megabyte without a newline reaches the log as one cut line, and the run
// keeps only a bounded end of what was printed.
void TstFirmware::endlessLineIsCut()
{
    TFirmwareRig rig;
    // One million characters with no newline before the tool exits.
    rig.Tool(QStringLiteral("python3 -c 'import sys; sys.stdout.write(\"x\" * 1000000)'\n"));
    rig.ChoosePort();
    rig.Click("BtFlashErase");
    QVERIFY(rig.WaitIdle());
    const QStringList cut = rig.Log().filter(QStringLiteral("xxxx"));
    QCOMPARE(cut.size(), 1);
    // The runner cuts it to a bounded line, the log to what it shows.
    QCOMPARE(cut.first(), QString(TLogMemo::kMaxLineChars, QLatin1Char('x')) + QStringLiteral(" … [linha cortada]"));
    QVERIFY(rig.Log().contains(QStringLiteral("Processo concluído!")));

    // The word that fails a run still counts after all that.
    TToolRun run;
    // Filled by the Finished signal, so the test can poll for it.
    std::optional<TToolResult> result;
    // rig.main is the context object, so the lambda is disconnected if that widget is destroyed
    // first.
    connect(&run, &TToolRun::Finished, &rig.main, [&result](const TToolResult& done) { result = done; });
    // Three million characters before the word, far more than kOutputKept: the result must still
    // be ReportedError while the kept output stays within the bound.
    QVERIFY(run.Start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QStringLiteral("import sys; sys.stdout.write('x' * 3000000 + 'error')")},
                      rig.work.path(), std::chrono::seconds(30)));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QCOMPARE(result->kind, TToolResult::ReportedError);
    QVERIFY(result->output.size() <= TToolRun::kOutputKept);
}

void TstFirmware::portWithoutPermissionIsExplained()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TFirmwareRig rig;
    *rig.ports = {{pty.Near(), {}}};
    rig.window->LoadCommPorts();
    rig.Tool(kToolOk);
    // A port as Debian keeps it: root's, group dialout, 0660; the test gives up root's pass.
    const QString device = QFileInfo(pty.Near()).canonicalFilePath();
    const gid_t dialout = 20;
    QCOMPARE(::chown(QFile::encodeName(device).constData(), 65534, dialout), 0);
    QVERIFY(QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::WriteGroup));
    rig.ChoosePort();
    {
        // Both clicks happen while asAUser exists: the UART connect and the erase must each
        // explain the missing permission.
        TNoPermissionOverride asAUser;
        rig.Click("BtUART");
        rig.Click("BtFlashErase");
    }
    QVERIFY(rig.WaitIdle());
    QVERIFY(!rig.window->Driver().Connected());
    const QString expected = QStringLiteral("Sem permissão para abrir a porta %1: ela pertence ao grupo dialout, e o "
                                            "usuário root não faz parte dele. Para resolver, execute no terminal (ou "
                                            "peça a quem administra o computador): sudo usermod -aG dialout root e "
                                            "depois saia da sessão e entre novamente.")
                                 .arg(pty.Near());
    const QStringList log = rig.Log();
    // One connect failure, then the explanation twice: once from the UART button and once from the
    // erase.
    QVERIFY2(InOrder(log, {QStringLiteral("Não foi possível conectar na ") + pty.Near(), expected, expected}),
             qPrintable(log.join(QLatin1Char('|'))));
    // The tool was never started on a port it could not open.
    QVERIFY(rig.Calls().isEmpty());
}

void TstFirmware::busyPortIsExplained()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    // Another QSerialPort holds the device open for the whole test, so the window's own open meets
    // a busy port.
    QSerialPort other(pty.Near());
    QVERIFY(other.open(QIODevice::ReadWrite));
    TFirmwareRig rig;
    *rig.ports = {{pty.Near(), {}}};
    rig.window->LoadCommPorts();
    rig.ChoosePort();
    rig.Click("BtUART");
    QVERIFY(!rig.window->Driver().Connected());
    QVERIFY2(rig.Log().last().startsWith(QStringLiteral("A porta %1 está em uso por outro programa").arg(pty.Near())),
             qPrintable(rig.Log().join(QLatin1Char('|'))));
}

QTEST_MAIN(TstFirmware)
#include "tst_firmware.moc"
