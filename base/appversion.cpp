/*
 * Turns the version text set at build time into a string, with a placeholder when it is empty.
 */
#include "base/appversion.h"

QString GetAppVersion()
{
    const QString version = QStringLiteral(ZELVORA_VERSION_TEXT);
    return version.isEmpty() ? QStringLiteral("?") : version;
}
