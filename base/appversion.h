#pragma once
#include <QString>

// The program's version as the build knows it ("a.b.c.d"), or "?" when the build
// was given none.
QString GetAppVersion();
