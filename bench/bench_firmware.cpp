// Flashing tool figures: the time from a line printed by the tool to that line
// in the firmware window's log, beside the same line read by a bare QProcess in
// the same run. The tool prints its own monotonic clock, which is the one
// steady_clock reads here.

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
#include <algorithm>
#include <cstdio>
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
            if (memo->document()->blockCount() == seen)
                return;
            seen = memo->document()->blockCount();
            Collect(memo->document()->lastBlock().text(), windowMs);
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
    return 0;
}
