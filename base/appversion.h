#pragma once
#include <QString>

// The running executable's file version as "a.b.c.d", or "?" when it has none.
QString GetAppVersion();
// The same for any executable file; never fails.
QString GetFileVersion(const QString& path);
