#pragma once
// Runs the external flashing tool: the program itself with its argument list (no
// shell, so no port or file name can become a command), output and errors merged
// and handed on line by line, input closed, a time limit, and a verdict that
// counts only a clean exit as success.
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <chrono>
#include <functional>

class QTimer;

// The tool under the working directory, else `esptool` and then `esptool.py` on
// `searchPath` (the system's PATH when empty). Empty when there is none.
QString FindFlashTool(const QString& workDir, const QStringList& searchPath = {});
using TFlashToolLocator = std::function<QString(const QString& workDir)>;

// Where the tool lives under the working directory.
inline const QString kFlashToolPath = QStringLiteral("ESP8266/esptool");

// Whether a tool may be run: one that another user, or anyone in its group,
// could have changed is not. `file` is the file that was looked at (a link's target).
struct TToolTrust {
    enum TKind { TRUSTED, WRITABLE_BY_OTHERS, FOREIGN_OWNER, UNREADABLE };
    TKind kind = UNREADABLE;
    QString file;
    QString owner; // the owner's name, for FOREIGN_OWNER
};
TToolTrust CheckToolTrust(const QString& path);

// The version a tool reports for "version" ("esptool.py v4.7.0", "esptool v5.1.0").
struct TToolVersion {
    int major = -1;
    int minor = 0;
    QString text; // as the tool wrote it
    bool Known() const { return major >= 0; }
};
TToolVersion ParseToolVersion(const QString& output);

// The erase and write command lines. A tool under the working directory (`local`)
// gets them as they always were; one from the PATH gets the spellings its version
// documents: a flash size in bytes from version 4 on ("1MB" for "8m", the same
// size), and the new command names from version 5 on.
struct TFlashSpelling {
    bool local = true;
    TToolVersion version;
};
QStringList EraseArguments(const TFlashSpelling& spelling, const QString& port);
// `firmware` is the stored firmware image, relative to the working directory.
QStringList WriteArguments(const TFlashSpelling& spelling, const QString& port, const QString& firmware);
// The fixed images written with every firmware, relative to the working directory.
inline const QString kBootImage = QStringLiteral("Firmwares/boot_v1.7.bin");
inline const QString kInitImage = QStringLiteral("Firmwares/esp_init_data_default.bin");
inline const QString kBlankImage = QStringLiteral("Firmwares/blank.bin");

// The percentage of a progress line such as "Writing at 0x00001000... (12 %)", or -1.
int ProgressPercent(const QString& line);

struct TToolResult {
    enum TKind {
        Succeeded,
        ReportedError, // exit code 0, but the output holds "error"
        NonZeroExit,
        Crashed,
        FailedToStart,
        TimedOut,
        Cancelled,
    };
    TKind kind = Succeeded;
    int exitCode = 0;
    QString output; // the end of what the tool printed (at most TToolRun::kOutputKept characters)
    QString detail; // the system's words when it could not start
    bool Ok() const { return kind == Succeeded; }
};

class TToolRun : public QObject {
    Q_OBJECT
public:
    explicit TToolRun(QObject* parent = nullptr);
    // Ends a running tool and waits for it.
    ~TToolRun() override;

    bool Running() const { return FRunning; }
    // False (and nothing started) while another run is going on. Finished
    // follows exactly once for every run started.
    bool Start(const QString& program, const QStringList& arguments, const QString& directory,
               std::chrono::milliseconds timeLimit);
    // Ends the tool (and whatever it started); Finished follows with Cancelled.
    void Cancel();
    // Ends the tool and returns only once it is gone (at most a few seconds).
    void Stop();
    qint64 ProcessId() const;

    // Time given to the tool to end by itself before it is killed.
    static constexpr std::chrono::milliseconds kGraceTime{2000};
    // What is kept of a tool's output, however much it prints: a line is cut
    // (ending in kCutMark) past kLineChars, and the result keeps the last kOutputKept.
    static constexpr qsizetype kLineChars = 2000;
    static constexpr qsizetype kOutputKept = qsizetype(64) * 1024;
    static constexpr QLatin1String kCutMark{" [...]"};

signals:
    void Line(const QString& line);
    void Finished(const TToolResult& result);

private:
    void ReadOutput(bool flush);
    void TakeText(const QString& text);
    void EmitLine(const QString& line);
    void End(TToolResult::TKind reason);
    void Signal(int signal);
    void Done(TToolResult result);

    QProcess* FProcess = nullptr;
    QTimer* FLimit = nullptr;
    QTimer* FGrace = nullptr;
    QStringDecoder FDecoder;
    QString FPending;
    bool FCutting = false; // the rest of an over-long line is dropped
    QString FOutput;
    QString FErrorTail; // the last characters seen, so "error" split between reads is found
    bool FSawError = false;
    bool FRunning = false;
    bool FEnding = false;
    TToolResult::TKind FEndReason = TToolResult::Cancelled;
    qint64 FPid = 0;
};
