/*
 * Turns one catalogue element into a TZMFirmwares under strict checks, and reads and writes the
 * lenient JSON a stored row holds. FromCatalogue refuses an element with a reason in `why`, while
 * FromJson accepts any JSON object and fills whatever is missing with zero or empty text. ToJson
 * writes the text that FromJson reads back. CleanText cuts and blanks text before it is stored or
 * shown.
 */
#include "firmware/firmwareentry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {
// A JSON number that is a whole number within [low, INT32_MAX].
std::optional<qint32> WholeNumber(const QJsonValue& value, qint32 low)
{
    // A number sent as text, such as "3", is refused here.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Fractions fail the trunc test: 3.0 gives 3, 2.5 is refused, and so is 2147483648.
    if (!std::isfinite(number) || number != std::trunc(number) || number < low ||
        number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(number);
}

// JSON text of one value (QJsonDocument only writes objects and arrays).
QString ValueText(const QString& text)
{
    // A one-element array is written compactly and its brackets are cut, so "a" becomes ["a"] and
    // then "a" with its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
} // namespace

QString CleanText(const QString& text, int limit)
{
    QString clean = text.size() > limit ? text.left(limit) : text;
    // Cutting may split a surrogate pair, and a lone high half is dropped.
    if (!clean.isEmpty() && clean.back().isHighSurrogate())
        clean.chop(1);
    // Control characters and line or paragraph separators become spaces, so the text stays on one
    // log line.
    for (QChar& c : clean) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    // The mark gives the original length: 130 characters with a limit of 120 give 120 characters,
    // then " … [cortado: 130 caracteres]".
    if (text.size() > limit)
        clean += QStringLiteral(" … [cortado: %1 caracteres]").arg(text.size());
    return clean;
}

bool TZMFirmwares::FromJson(const QString& value)
{
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    // A missing or non-integer key gives 0, so a malformed row still reads as true.
    Fbrd_model = object.value(QLatin1String("brd_model")).toInt();
    Ffmw_version = object.value(QLatin1String("fmw_version")).toInt();
    // Room for a date the catalogue check cut already, with its mark; rows older
    // than that check may hold anything.
    Ffmw_file = CleanText(object.value(QLatin1String("fmw_file")).toString(), kMaxAddressChars);
    Ffmw_date = CleanText(object.value(QLatin1String("fmw_date")).toString(), kMaxStoredDateChars);
    // Lower case matches the lower-case hex that digest comparisons produce.
    Ffmw_sha256 = object.value(QLatin1String("fmw_sha256")).toString().toLower();
    return true;
}

QString TZMFirmwares::ToJson() const
{
    QString text = QStringLiteral("{\"brd_model\":%1,\"fmw_version\":%2,\"fmw_file\":%3,\"fmw_date\":%4")
                       .arg(Fbrd_model)
                       .arg(Ffmw_version)
                       .arg(ValueText(Ffmw_file), ValueText(Ffmw_date));
    // With no digest the key is left out, and FromJson reads it back as empty.
    if (!Ffmw_sha256.isEmpty())
        text += QStringLiteral(",\"fmw_sha256\":") + ValueText(Ffmw_sha256);
    return text + QLatin1Char('}');
}

std::optional<TZMFirmwares> TZMFirmwares::FromCatalogue(const QJsonValue& element, QString& why)
{
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!element.isObject()) {
        why = QStringLiteral("o item não é um objeto");
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    const std::optional<qint32> model = WholeNumber(object.value(QLatin1String("brd_model")), 1);
    const std::optional<qint32> version = WholeNumber(object.value(QLatin1String("fmw_version")), 0);
    const QJsonValue file = object.value(QLatin1String("fmw_file"));
    const QJsonValue date = object.value(QLatin1String("fmw_date"));
    const QJsonValue digest = object.value(QLatin1String("fmw_sha256"));
    // Only the first failing check names the reason.
    if (!model)
        why = QStringLiteral("brd_model não é um número inteiro positivo");
    else if (!version)
        why = QStringLiteral("fmw_version não é um número inteiro de 0 a 2147483647");
    else if (!file.isString())
        why = QStringLiteral("fmw_file não é um texto");
    else if (file.toString().size() > kMaxAddressChars)
        why = QStringLiteral("fmw_file passa de %1 caracteres").arg(kMaxAddressChars);
    else if (!date.isUndefined() && !date.isString())
        why = QStringLiteral("fmw_date não é um texto");
    else if (!digest.isString() || !sha256.match(digest.toString()).hasMatch())
        why = QStringLiteral("fmw_sha256 ausente ou inválido");
    if (!why.isEmpty())
        return std::nullopt;
    TZMFirmwares entry;
    entry.Fbrd_model = *model;
    entry.Ffmw_version = *version;
    entry.Ffmw_file = file.toString();
    // A missing date becomes empty text.
    entry.Ffmw_date = CleanText(date.toString(), kMaxDateChars);
    entry.Ffmw_sha256 = digest.toString().toLower();
    return entry;
}
