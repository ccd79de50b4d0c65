// Runs one catalogue check on the working directory argv[1] against the
// catalogue argv[2] (trusting the certificate in argv[3]), saying "step NAME"
// after each step of putting a file in place, and stops for good after step
// argv[4]; the test kills it there.
#include "firmware/firmwarecatalogue.h"
#include "storage/dmdatabase.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    TDMdatabase store(QString::fromLocal8Bit(argv[1]));
    store.FormCreate();
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3]));
    TFrmREST rest(trusted);
    TNetHTTPSettings settings;
    settings.trusted = trusted;
    TNetHTTP http(settings);
    TCatalogueView view;
    view.UpdateMemo = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    view.ClearMemo = [] {};
    view.ShowMessageFmw = [](const QString& text) { std::fprintf(stderr, "box: %s\n", qPrintable(text)); };
    view.SetRecordEnabled = [](bool) {};
    view.Progress = [](const QString&) {};
    TFirmwareCatalogue check(&store, rest, http, {QUrl(QString::fromLocal8Bit(argv[2])), trusted}, view);
    const QByteArray stop = argv[4];
    check.SetStepHook([&stop](TSwapStep step) {
        static const char* const names[] = {"fetched", "staged", "committed", "placed"};
        const char* name = names[int(step)];
        std::printf("step %s\n", name);
        std::fflush(stdout);
        while (stop == name)
            ::pause();
    });
    check.Run();
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
