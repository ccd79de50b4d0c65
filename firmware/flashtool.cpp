#include "firmware/flashtool.h"

#include "firmware/portaccess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

TToolTrust CheckToolTrust(const QString& path)
{
    TToolTrust trust;
    const QString target = QFileInfo(path).canonicalFilePath();
    trust.file = target.isEmpty() ? path : target;
    struct stat info {};
    if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &info) != 0)
        return trust;
    // The system's own tools belong to root; anyone else's would run as us.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        trust.kind = TToolTrust::FOREIGN_OWNER;
        trust.owner = UserName(info.st_uid);
        return trust;
    }
    trust.kind = (info.st_mode & (S_IWGRP | S_IWOTH)) ? TToolTrust::WRITABLE_BY_OTHERS : TToolTrust::TRUSTED;
    return trust;
}

TToolVersion ParseToolVersion(const QString& output)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(esptool(?:\\.py)?)\\s+v(\\d+)\\.(\\d+)\\S*"),
                                         QRegularExpression::MultilineOption);
    TToolVersion version;
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch())
        return version;
    version.major = match.captured(2).toInt();
    version.minor = match.captured(3).toInt();
    version.text = match.captured(0).trimmed();
    return version;
}

namespace {
bool NewSpellings(const TFlashSpelling& spelling, int fromMajor)
{
    return !spelling.local && spelling.version.major >= fromMajor;
}
} // namespace

QStringList EraseArguments(const TFlashSpelling& spelling, const QString& port)
{
    return {QStringLiteral("--port"), port,
            NewSpellings(spelling, 5) ? QStringLiteral("erase-flash") : QStringLiteral("erase_flash")};
}

QStringList WriteArguments(const TFlashSpelling& spelling, const QString& port, const QString& firmware)
{
    // One flash map for every version; only its spellings change.
    return {
        QStringLiteral("-p"),
        port,
        QStringLiteral("-b"),
        QStringLiteral("460800"),
        NewSpellings(spelling, 5) ? QStringLiteral("write-flash") : QStringLiteral("write_flash"),
        QStringLiteral("-ff"),
        QStringLiteral("40m"),
        QStringLiteral("-fm"),
        QStringLiteral("qio"),
        QStringLiteral("-fs"),
        NewSpellings(spelling, 4) ? QStringLiteral("1MB") : QStringLiteral("8m"),
        QStringLiteral("0x00000"),
        kBootImage,
        QStringLiteral("0x01000"),
        firmware,
        QStringLiteral("0xFC000"),
        kInitImage,
        QStringLiteral("0xFB000"),
        kBlankImage,
        QStringLiteral("0xFE000"),
        kBlankImage,
        QStringLiteral("0x7E000"),
        kBlankImage,
    };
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
        else if (FSawError)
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
    FCutting = false;
    FOutput.clear();
    FErrorTail.clear();
    FSawError = false;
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
    if (!bytes.isEmpty())
        TakeText(FDecoder.decode(bytes));
    // Progress is printed with carriage returns: each one ends a line as well.
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    for (;;) {
        const QRegularExpressionMatch match = lineEnd.match(FPending);
        // A lone "\r" at the end may be the first half of "\r\n".
        if (!match.hasMatch() ||
            (match.capturedStart() == FPending.size() - 1 && FPending.endsWith(QLatin1Char('\r')) && !flush))
            break;
        const QString line = FPending.left(match.capturedStart());
        FPending.remove(0, match.capturedEnd());
        if (!std::exchange(FCutting, false))
            EmitLine(line);
    }
    // A line that never ends is shown cut, and the rest of it is not kept.
    if (FPending.size() > kLineChars) {
        if (!std::exchange(FCutting, true))
            EmitLine(FPending.left(kLineChars) + kCutMark);
        FPending.clear();
    }
    if (flush) {
        if (!FCutting)
            EmitLine(FPending);
        FPending.clear();
        FCutting = false;
    }
}

void TToolRun::TakeText(const QString& text)
{
    static const QLatin1String error("error");
    const QString joined = FErrorTail + text;
    FSawError = FSawError || joined.contains(error);
    FErrorTail = joined.right(error.size() - 1);
    FPending += text;
    FOutput += text;
    if (FOutput.size() > kOutputKept)
        FOutput.remove(0, FOutput.size() - kOutputKept);
}

void TToolRun::EmitLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty())
        emit Line(trimmed);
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
    // What the tool's own group left behind goes with it, however the tool ended.
    if (FPid > 0)
        ::kill(pid_t(-FPid), SIGKILL);
    FRunning = false;
    FEnding = false;
    result.output = FOutput;
    emit Finished(result);
}
