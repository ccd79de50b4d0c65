// Flashing tool figures: the time from a line printed by the tool to that line
// in the firmware window's log, beside the same line read by a bare QProcess in
// the same run. The tool prints its own monotonic clock, which is the one
// steady_clock reads here.
//
// Then the log under a flood: the longest pause of the user-interface thread (how
// late a 5 ms timer fires at worst) and the peak memory while the log takes one
// line of 1 MB, and 100 MB of 80-character lines, beside the same window idle.
// The lines are handed to the log as the tool runner hands them, a pipe read's
// worth (64 KB) per turn of the event loop; then the same through the runner
// itself, from a tool that prints them.

#include "base/messagebox.h"
#include "benchfigures.h"
#include "firmware/frmfirmware.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace std::chrono;

namespace {
constexpr int kLines = 100;

class TSilentBox : public IMessageBox {
public:
    void ShowMessage(const QString&) override {}
};

double NowNs()
{
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// "at <ns>" lines, 20 ms apart.
const char* kTool = "#!/usr/bin/python3\n"
                    "import sys, time\n"
                    "for i in range(100):\n"
                    "    print('at %d' % time.clock_gettime_ns(time.CLOCK_MONOTONIC), flush=True)\n"
                    "    time.sleep(0.02)\n";

void Collect(const QString& line, std::vector<double>& ms)
{
    if (line.startsWith(QLatin1String("at ")))
        ms.push_back((NowNs() - line.mid(3).toDouble()) / 1e6);
}

void WriteTool(const QString& path, const QByteArray& script)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(script);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

double PeakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct TFlood {
    double maxPauseMs = 0;
    double peakMb = 0;
};

// Runs the event loop while `feed` returns true (once per turn) and until `done`,
// with a 5 ms probe timer whose latest arrival is the longest pause.
TFlood Measure(const std::function<bool()>& feed, const std::function<bool()>& done)
{
    ResetPeak();
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, double(now - last) / 1e6 - 5.0);
        last = now;
    });
    bool feeding = true;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (!feed()) {
            feeding = false;
            feeder.stop();
        }
    });
    probe.start();
    feeder.start();
    while ((feeding || !done()) && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // What the log gathers last is shown within its next refresh.
    const qint64 settle = clock.elapsed() + 200;
    while (clock.elapsed() < settle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return {std::max(0.0, worst), PeakMb()};
}

void PrintFlood(const char* name, const TFlood& flood)
{
    std::printf("%s_max_pause_ms=%.1f\n", name, flood.maxPauseMs);
    std::printf("%s_peak_rss_mb=%.1f\n", name, flood.peakMb);
}

void LogFloodFigures(const QString& workDir)
{
    TSilentBox box;
    TFirmwareDeps deps;
    deps.workDir = workDir;
    deps.messages = &box;
    deps.ports = [] { return QList<TCommPortEntry>{{QStringLiteral("ttyBENCH0"), {}}}; };
    TFrmFirmware window(std::move(deps), nullptr);
    window.show();
    window.findChild<QComboBox*>(QStringLiteral("CbUART"))->setCurrentIndex(1);
    TToolRun* runner = window.findChild<TToolRun*>();
    const auto always = [] { return true; };

    QElapsedTimer idle;
    idle.start();
    PrintFlood("baseline_idle_window", Measure([&] { return idle.elapsed() < 2000; }, always));

    // Straight into the log, as the runner hands lines on.
    const QString oneMb(1 << 20, QLatin1Char('a'));
    bool sent = false;
    PrintFlood("log_1mb_line", Measure(
                                   [&] {
                                       if (!sent)
                                           emit runner->Line(oneMb);
                                       return !std::exchange(sent, true);
                                   },
                                   always));
    const QString line = QString(79, QLatin1Char('x'));
    constexpr qint64 kTotal = 100LL * 1024 * 1024;
    constexpr int kPerRead = 65536 / 80;
    qint64 given = 0;
    PrintFlood("log_100mb_lines", Measure(
                                      [&] {
                                          for (int i = 0; i < kPerRead; ++i)
                                              emit runner->Line(line);
                                          given += kPerRead * 80;
                                          return given < kTotal;
                                      },
                                      always));
    window.ClearMemo();

    // The same through the tool runner, from a tool that prints them.
    const QString tool = QDir(workDir).filePath(QStringLiteral("ESP8266/esptool"));
    const auto run = [&](const char* name, const QByteArray& script) {
        WriteTool(tool, script);
        bool started = false;
        const TFlood flood = Measure(
            [&] {
                if (!started)
                    window.BtFlashEraseClick();
                started = true;
                return false;
            },
            [&] { return !window.ToolRunning(); });
        PrintFlood(name, flood);
    };
    run("tool_1mb_line", "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' a\n");
    run("tool_100mb_lines", "#!/usr/bin/python3\nimport sys\nline = b'x' * 79 + b'\\n'\nblock = line * 8192\n"
                            "for i in range(160):\n    sys.stdout.buffer.write(block)\n");
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("ESP8266"));
    const QString tool = QDir(work.path()).filePath(QStringLiteral("ESP8266/esptool"));
    {
        QFile file(tool);
        file.open(QIODevice::WriteOnly);
        file.write(kTool);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::vector<double> windowMs;
    {
        TSilentBox box;
        TFirmwareDeps deps;
        deps.workDir = work.path();
        deps.messages = &box;
        deps.ports = [] { return QList<TCommPortEntry>{{QStringLiteral("ttyBENCH0"), {}}}; };
        TFrmFirmware window(std::move(deps), nullptr);
        window.show();
        auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        int seen = 0;
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [&] {
            // Lines that came together are shown together.
            const int blocks = memo->document()->blockCount();
            for (int i = seen; i < blocks; ++i)
                Collect(memo->document()->findBlockByNumber(i).text(), windowMs);
            seen = blocks;
        });
        window.findChild<QComboBox*>(QStringLiteral("CbUART"))->setCurrentIndex(1);
        window.BtFlashEraseClick();
        QElapsedTimer limit;
        limit.start();
        while (window.ToolRunning() && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    std::vector<double> bareMs;
    {
        QProcess process;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            while (process.canReadLine())
                Collect(QString::fromLocal8Bit(process.readLine()).trimmed(), bareMs);
        });
        process.start(tool, {});
        process.waitForStarted();
        QElapsedTimer limit;
        limit.start();
        while (process.state() != QProcess::NotRunning && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (windowMs.size() < kLines / 2 || bareMs.size() < kLines / 2)
        return 1;
    std::printf("tool_output_to_log_ms=%.3f\n", Percentile(windowMs, 0.5));
    std::printf("tool_output_to_log_p99_ms=%.3f\n", Percentile(windowMs, 0.99));
    std::printf("baseline_bare_qprocess_line_ms=%.3f\n", Percentile(bareMs, 0.5));
    std::printf("baseline_bare_qprocess_line_p99_ms=%.3f\n", Percentile(bareMs, 0.99));
    LogFloodFigures(work.path());
    return 0;
}
