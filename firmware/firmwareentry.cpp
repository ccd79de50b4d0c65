#include "firmware/firmwareentry.h"

#include <QJsonDocument>
#include <QJsonObject>

bool TZMFirmwares::FromJson(const QString& value)
{
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    Fbrd_model = object.value(QLatin1String("brd_model")).toInt();
    Ffmw_version = object.value(QLatin1String("fmw_version")).toInt();
    Ffmw_file = object.value(QLatin1String("fmw_file")).toString();
    Ffmw_date = object.value(QLatin1String("fmw_date")).toString();
    return true;
}
