#pragma once
// One entry of the maker's firmware catalogue, as the catalogue sends it and as
// the "Data" column of TabFirmwares keeps it.
#include <QJsonValue>
#include <QString>
#include <optional>

class TZMFirmwares {
public:
    // Longest address taken from the catalogue, and the length a date is cut to.
    static constexpr int kMaxAddressChars = 2048;
    static constexpr int kMaxDateChars = 64;
    static constexpr int kMaxStoredDateChars = 256;

    qint32 brd_model() const { return Fbrd_model; }
    qint32 fmw_version() const { return Ffmw_version; }
    const QString& fmw_file() const { return Ffmw_file; }
    const QString& fmw_date() const { return Ffmw_date; }
    // SHA-256 of the file in lower-case hexadecimal; empty in rows stored before it was kept.
    const QString& fmw_sha256() const { return Ffmw_sha256; }

    // Fills the entry from the text of one JSON object; members it lacks read as
    // 0 or empty, long texts are cut. False, with the entry unchanged, for any
    // other text.
    bool FromJson(const QString& value);
    // The text the "Data" column keeps: the four members in field order, then
    // the digest when there is one.
    QString ToJson() const;

    // One element of the catalogue's list, checked: an object whose model and
    // version are integers in range, whose file is a text and whose digest is 64
    // hexadecimal digits. Texts are cut and cleaned as FromJson does. Empty, with
    // the reason in `why`, for anything else.
    static std::optional<TZMFirmwares> FromCatalogue(const QJsonValue& element, QString& why);

    qint32 Fbrd_model = 0;
    qint32 Ffmw_version = 0;
    QString Ffmw_file;
    QString Ffmw_date;
    QString Ffmw_sha256;
};

// A text from outside cut to `limit` characters, with a mark that it was cut, and
// with its line breaks and other control characters made spaces, so that it
// stays one line wherever it is shown.
QString CleanText(const QString& text, int limit);
