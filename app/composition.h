#pragma once
// The production objects, built in start-up order: the main window, then the data module.
#include "app/fmain.h"
#include "storage/dmdatabase.h"

#include <memory>

struct TApplicationParts {
    // Declared first so it outlives the window, which frees the queries it took.
    std::unique_ptr<TDMdatabase> DMdatabase;
    std::unique_ptr<TFMain> FMain;
};

// `dataFolder` holds the store, the firmware images and the flashing tool.
TApplicationParts ComposeApplication(const QString& dataFolder);
