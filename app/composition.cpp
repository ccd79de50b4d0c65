#include "app/composition.h"

#include "app/nmconnectivity.h"

#include <QDBusConnection>

TApplicationParts ComposeApplication()
{
    TApplicationParts parts;
    TMainDeps deps;
    deps.connectivity = std::make_unique<TNetworkManagerConnectivity>(QDBusConnection::systemBus());
    parts.FMain = std::make_unique<TFMain>(std::move(deps));

    parts.DMdatabase = std::make_unique<TDMdatabase>();
    try {
        parts.DMdatabase->FormCreate();
    } catch (const TDataError&) {
        // The version check at first show opens the store again and reports the failure.
    }
    parts.FMain->SetDataModule(parts.DMdatabase.get());
    return parts;
}
