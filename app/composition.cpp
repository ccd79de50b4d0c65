#include "app/composition.h"

TApplicationParts ComposeApplication()
{
    TApplicationParts parts;
    TMainDeps deps;
    parts.FMain = std::make_unique<TFMain>(std::move(deps));
    return parts;
}
