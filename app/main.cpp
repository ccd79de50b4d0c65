// Process entry: --help and --version print and end; otherwise one copy per data
// folder, the window first and then the data module.
#include "app/appfolder.h"
#include "app/commandline.h"
#include "app/composition.h"
#include "app/modalmessagebox.h"
#include "app/singleinstance.h"
#include "base/appversion.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {
int Answer(const TCommandLine& line)
{
    const QByteArray out = line.output.toLocal8Bit();
    const QByteArray err = line.error.toLocal8Bit();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    return line.ExitCode();
}

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
} // namespace

int main(int argc, char* argv[])
{
    // Answered before the toolkit starts: they need no screen.
    const TCommandLine early = ReadCommandLine(Arguments(argc, argv), false);
    if (early.action != TCommandLine::RUN)
        return Answer(early);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setApplicationVersion(GetAppVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("br.com.zelvora.Zelvora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/zelvora.svg")));
    const TCommandLine line = ReadCommandLine(QApplication::arguments(), true);
    if (line.action != TCommandLine::RUN)
        return Answer(line);

    const QString folder = AppDataFolder();
    // Made here, whatever folder the program was started from; a folder that
    // cannot be made is told by the data module, which names it.
    QDir().mkpath(folder);
    TSingleInstance instance(folder);
    if (QDir(folder).exists() && !instance.Acquire()) {
        TModalMessageBox shown(nullptr);
        TReportedMessageBox(shown).ShowMessage(SecondCopyMessage(instance.AskFirstToFront()));
        return 0;
    }
    TApplicationParts parts = ComposeApplication(folder);
    instance.SetFrontRequest([window = parts.FMain.get()] {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    });
    parts.FMain->show();
    return app.exec();
}
