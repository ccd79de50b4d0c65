#pragma once
// The production objects, built in start-up order: the main window, then the data module.
#include "app/fmain.h"

#include <memory>

struct TApplicationParts {
    std::unique_ptr<TFMain> FMain;
};

TApplicationParts ComposeApplication();
