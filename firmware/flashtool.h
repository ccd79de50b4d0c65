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
    QString output; // everything the tool printed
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

signals:
    void Line(const QString& line);
    void Finished(const TToolResult& result);

private:
    void ReadOutput(bool flush);
    void End(TToolResult::TKind reason);
    void Signal(int signal);
    void Done(TToolResult result);

    QProcess* FProcess = nullptr;
    QTimer* FLimit = nullptr;
    QTimer* FGrace = nullptr;
    QStringDecoder FDecoder;
    QString FPending;
    QString FOutput;
    bool FRunning = false;
    bool FEnding = false;
    TToolResult::TKind FEndReason = TToolResult::Cancelled;
    qint64 FPid = 0;
};
