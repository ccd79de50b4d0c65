#pragma once
// One entry of the maker's firmware catalogue, as the catalogue sends it and as
// the "Data" column of TabFirmwares keeps it.
#include <QString>

class TZMFirmwares {
public:
    qint32 brd_model() const { return Fbrd_model; }
    qint32 fmw_version() const { return Ffmw_version; }
    const QString& fmw_file() const { return Ffmw_file; }
    const QString& fmw_date() const { return Ffmw_date; }

    // Fills the entry from the text of one JSON object; members it lacks read as
    // 0 or empty. False, with the entry unchanged, for any other text.
    bool FromJson(const QString& value);
    // The text the "Data" column keeps: the four members in field order.
    QString ToJson() const;

    qint32 Fbrd_model = 0;
    qint32 Ffmw_version = 0;
    QString Ffmw_file;
    QString Ffmw_date;
};
