/*
 * Chooses at build time between a "zelvora" folder in the user's data location and a fixed folder.
 */
#include "app/appfolder.h"

#include <QDir>
#include <QStandardPaths>

QString AppDataFolder()
{
#ifdef ZELVORA_USER_DATA
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zelvora"));
#else
    return QStringLiteral(ZELVORA_RUN_FOLDER);
#endif
}
