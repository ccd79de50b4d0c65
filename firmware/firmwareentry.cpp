#include "firmware/firmwareentry.h"

#include <QJsonArray>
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

QString TZMFirmwares::ToJson() const
{
    const QByteArray file = QJsonDocument(QJsonArray{Ffmw_file}).toJson(QJsonDocument::Compact);
    const QByteArray date = QJsonDocument(QJsonArray{Ffmw_date}).toJson(QJsonDocument::Compact);
    return QStringLiteral("{\"brd_model\":%1,\"fmw_version\":%2,\"fmw_file\":%3,\"fmw_date\":%4}")
        .arg(Fbrd_model)
        .arg(Ffmw_version)
        .arg(QString::fromUtf8(file.mid(1, file.size() - 2)), QString::fromUtf8(date.mid(1, date.size() - 2)));
}
