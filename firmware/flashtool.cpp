#include "firmware/flashtool.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

QString FindFlashTool(const QString& workDir, const QStringList& searchPath)
{
    const QString local = QDir(workDir).filePath(kFlashToolPath);
    if (QFileInfo(local).isFile())
        return local;
    for (const QString& name : {QStringLiteral("esptool"), QStringLiteral("esptool.py")}) {
        const QString found = QStandardPaths::findExecutable(name, searchPath);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

int ProgressPercent(const QString& line)
{
    static const QRegularExpression percent(QStringLiteral("\\((\\d{1,3}) ?%\\)"));
    const QRegularExpressionMatch match = percent.match(line);
    if (!match.hasMatch())
        return -1;
    const int value = match.captured(1).toInt();
    return value <= 100 ? value : -1;
}

TToolRun::TToolRun(QObject* parent) : QObject(parent), FDecoder(QStringDecoder::System)
{
    FProcess = new QProcess(this);
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    // Nothing to answer a prompt: a tool that asks gets end of input and goes on or fails.
    FProcess->setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that ending the tool also ends what it started;
    // and ended with us should this process die without closing its windows.
    FProcess->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    FLimit = new QTimer(this);
    FLimit->setSingleShot(true);
    FGrace = new QTimer(this);
    FGrace->setSingleShot(true);
    FGrace->setInterval(kGraceTime);

    connect(FProcess, &QProcess::readyReadStandardOutput, this, [this] { ReadOutput(false); });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !FRunning)
            return;
        TToolResult result;
        result.kind = TToolResult::FailedToStart;
        result.detail = FProcess->errorString();
        Done(result);
    });
    connect(FProcess, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (!FRunning)
            return;
        ReadOutput(true);
        TToolResult result;
        result.exitCode = exitCode;
        if (FEnding)
            result.kind = FEndReason;
        else if (status == QProcess::CrashExit)
            result.kind = TToolResult::Crashed;
        else if (exitCode != 0)
            result.kind = TToolResult::NonZeroExit;
        // The tool's own word for failure, as it prints it; "Error" and "ERROR" do not count.
        else if (FOutput.contains(QLatin1String("error")))
            result.kind = TToolResult::ReportedError;
        else
            result.kind = TToolResult::Succeeded;
        Done(result);
    });
    connect(FLimit, &QTimer::timeout, this, [this] { End(TToolResult::TimedOut); });
    connect(FGrace, &QTimer::timeout, this, [this] { Signal(SIGKILL); });
}

TToolRun::~TToolRun()
{
    // Nobody listens any more; the tool must still not outlive us.
    disconnect(this, nullptr, nullptr, nullptr);
    Stop();
}

qint64 TToolRun::ProcessId() const
{
    return FPid;
}

bool TToolRun::Start(const QString& program, const QStringList& arguments, const QString& directory,
                     std::chrono::milliseconds timeLimit)
{
    if (FRunning)
        return false;
    FRunning = true;
    FEnding = false;
    FPending.clear();
    FOutput.clear();
    FDecoder.resetState();
    FPid = 0;
    FProcess->setProgram(program);
    FProcess->setArguments(arguments);
    FProcess->setWorkingDirectory(directory);
    FProcess->start(QIODevice::ReadOnly);
    if (!FRunning)
        return true; // failed to start; Finished has been emitted already
    FPid = FProcess->processId();
    FLimit->start(timeLimit);
    return true;
}

void TToolRun::ReadOutput(bool flush)
{
    const QByteArray bytes = FProcess->readAllStandardOutput();
    if (!bytes.isEmpty()) {
        const QString text = FDecoder.decode(bytes);
        FOutput += text;
        FPending += text;
    }
    // Progress is printed with carriage returns: each one ends a line as well.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (;;) {
        const QRegularExpressionMatch match = lineEnd.match(FPending);
        // A lone "\r" at the end may be the first half of "\r\n".
        if (!match.hasMatch() ||
            (match.capturedStart() == FPending.size() - 1 && FPending.endsWith(QLatin1Char('\r')) && !flush))
            break;
        const QString line = FPending.left(match.capturedStart()).trimmed();
        FPending.remove(0, match.capturedEnd());
        if (!line.isEmpty())
            emit Line(line);
    }
    if (flush) {
        const QString line = FPending.trimmed();
        FPending.clear();
        if (!line.isEmpty())
            emit Line(line);
    }
}

void TToolRun::Signal(int signal)
{
    if (FPid <= 0 || FProcess->state() == QProcess::NotRunning)
        return;
    if (::kill(pid_t(-FPid), signal) != 0)
        ::kill(pid_t(FPid), signal);
}

void TToolRun::End(TToolResult::TKind reason)
{
    if (!FRunning || FEnding)
        return;
    FEnding = true;
    FEndReason = reason;
    Signal(SIGTERM);
    FGrace->start();
}

void TToolRun::Cancel()
{
    End(TToolResult::Cancelled);
}

void TToolRun::Stop()
{
    if (!FRunning)
        return;
    End(TToolResult::Cancelled);
    if (FProcess->state() != QProcess::NotRunning && !FProcess->waitForFinished(int(kGraceTime.count()))) {
        Signal(SIGKILL);
        FProcess->waitForFinished(int(kGraceTime.count()));
    }
    if (FRunning) {
        // Not even SIGKILL ended it in time (a process stuck in the kernel): give up the run.
        TToolResult result;
        result.kind = FEndReason;
        Done(result);
    }
}

void TToolRun::Done(TToolResult result)
{
    FLimit->stop();
    FGrace->stop();
    // What the tool's own group left behind goes with it.
    if (FEnding && FPid > 0)
        ::kill(pid_t(-FPid), SIGKILL);
    FRunning = false;
    FEnding = false;
    result.output = FOutput;
    emit Finished(result);
}
