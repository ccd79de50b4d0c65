#include "app/composition.h"

#include "app/nmconnectivity.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>
#include <thread>

TApplicationParts ComposeApplication()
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
    deps.connectivity = std::make_unique<TNetworkManagerConnectivity>(QDBusConnection::systemBus());
    parts.FMain = std::make_unique<TFMain>(std::move(deps));
    fonts.join();
    driver.join();
    pictures.join();

    parts.DMdatabase = std::make_unique<TDMdatabase>();
    try {
        parts.DMdatabase->FormCreate();
    } catch (const TDataError&) {
        // The version check at first show opens the store again and reports the failure.
    }
    parts.FMain->SetDataModule(parts.DMdatabase.get());
    return parts;
}
