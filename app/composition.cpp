#include "app/composition.h"

#include "app/wificonnectivity.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdio>
#include <thread>

TApplicationParts ComposeApplication(const QString& dataFolder)
{
    // Slow loads run beside the window's construction, each on a thread joined
    // before the data module comes into being: the font list (fontconfig reads
    // its whole configuration; the window's first layout waits for it), the
    // store's SQLite driver, and the pictures of the first paint.
    std::thread fonts([] { QFontDatabase::families(); });
    std::thread driver([] { TDMdatabase::LoadDriver(); });
    std::thread pictures([ratio = qApp->devicePixelRatio()] { DrawPicturesAhead(FirstShowPictures(), ratio); });

    TApplicationParts parts;
    TMainDeps deps;
    deps.connectivity = ChooseConnectivityPlatform(QDBusConnection::systemBus(), [](const QString& why) {
        const QByteArray line = QByteArrayLiteral("Zelvora: ") + why.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    });
    parts.FMain = std::make_unique<TFMain>(std::move(deps));
    fonts.join();
    driver.join();
    pictures.join();

    parts.DMdatabase = std::make_unique<TDMdatabase>(dataFolder);
    try {
        parts.DMdatabase->FormCreate();
    } catch (const TDataError&) {
        // The version check at first show opens the store again and reports the failure.
    }
    parts.FMain->SetDataModule(parts.DMdatabase.get());
    return parts;
}
