/*
 * Turns a lab's stored files into a JSON pack and a pack back into stored files. Export reads each
 * requested file's name and its events, and passes every settings column through PackValue. Parse
 * hands the bytes to TChecker, which checks size, JSON shape, header, each file and each event in
 * that order and stops at the first fault with a Portuguese reason; only when every check passes
 * are the caller's files replaced. Import writes the files and their events inside InTransaction,
 * and ReadFile supplies the bytes from disk with the same size cap.
 */
#include "labs/labpack.h"

#include "labs/labs.h"
#include "labs/labstore.h"
#include "storage/fdquery.h"
#include "storage/transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <cmath>
#include <limits>

namespace {
// Export writes this into every pack, and Header refuses any pack whose "format" differs.
const QString kFormat = QStringLiteral("zelvora-lab-pack");
// Longer details are cut: the list shows one line.
constexpr int kMaxDetail = 200;

// Every type other than buzzer and LED maps to "carro", so ZVORA_LABPROG and any other value share
// that key; Header compares keys through this same mapping.
QString LabKey(enZvoraContext labType)
{
    switch (labType) {
    case ZVORA_LABBUZZER:
        return QStringLiteral("buzzer");
    case ZVORA_LABLED:
        return QStringLiteral("led");
    default:
        return QStringLiteral("carro");
    }
}

// Throws with the driver's error text and never returns, so no caller goes on after a failed
// prepare or exec; inside Import the throw leaves the InTransaction lambda.
[[noreturn]] void Fail(const QSqlQuery& q)
{
    throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
}

// A stored value as the pack carries it: the lab's own settings as the editor shows
// them (what the kit plays), another lab's settings as stored or null when the
// editor could not show them, so that every pack written here is read back.
QJsonValue PackValue(const TEventColumn& column, enZvoraContext labType, const QVariant& stored)
{
    // A null or non-numeric stored value leaves `number` false; for the lab's own column that
    // becomes EditorValue(column, 0), and for another lab's column it becomes null.
    bool number = false;
    const qint64 value = stored.isNull() ? 0 : stored.toLongLong(&number);
    if (column.lab == labType)
        return EditorValue(column, number ? value : 0);
    // Event accepts null only for other labs' columns and refuses numbers outside InEditorRange,
    // so such values are written as null rather than as a number Parse would refuse.
    if (!number || !InEditorRange(column, value))
        return QJsonValue::Null;
    return int(value);
}

// Rows come in ID order, so a pack lists events in insertion order; Import ignores the exported
// EvtOrder and renumbers events by their position.
QJsonArray ExportEvents(TFDQuery& query, enZvoraContext labType, int fileId)
{
    QStringList names{QStringLiteral("EvtOrder"), QStringLiteral("Detail")};
    for (const TEventColumn& column : kEventColumns)
        names << QLatin1String(column.name);
    QSqlQuery q(query.Connection());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM TabEventos WHERE IDArquivo = ? ORDER BY ID")
                       .arg(names.join(QStringLiteral(", ")))))
        Fail(q);
    q.addBindValue(fileId);
    if (!q.exec())
        Fail(q);
    QJsonArray events;
    while (q.next()) {
        QJsonObject event;
        event.insert(QStringLiteral("EvtOrder"), q.value(0).toInt());
        event.insert(QStringLiteral("Detail"), q.value(1).toString());
        // Columns 0 and 1 are EvtOrder and Detail, so the settings columns start at 2 in
        // kEventColumns order.
        int at = 2;
        for (const TEventColumn& column : kEventColumns)
            event.insert(QLatin1String(column.name), PackValue(column, labType, q.value(at++)));
        events.append(event);
    }
    return events;
}

// Reads a pack's pieces; the first fault found is the reason, in Portuguese.
class TChecker {
public:
    // Each check returns Refuse's false as soon as it fails, so `reason` holds exactly the first
    // fault found.
    explicit TChecker(enZvoraContext labType) : FLab(labType) {}
    bool Pack(const QByteArray& bytes, std::vector<LabPack::TFile>& files);
    QString reason;

private:
    bool Refuse(const QString& why)
    {
        reason = QStringLiteral("O pacote não foi importado: ") + why;
        return false;
    }
    bool Header(const QJsonObject& pack);
    bool File(const QJsonValue& value, int number, LabPack::TFile& file);
    bool Event(const QJsonValue& value, const QString& where, LabPack::TEvent& event);
    static bool Integer(const QJsonValue& value, qint64& out);

    enZvoraContext FLab;
};

// Accepts only JSON numbers that are finite, whole and no larger in magnitude than INT_MAX: 3 and
// 3.0 pass, 3.5, "3" and 1e10 fail, and so does -2147483648, whose magnitude is one past the
// limit.
bool TChecker::Integer(const QJsonValue& value, qint64& out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > double(std::numeric_limits<int>::max()))
        return false;
    out = qint64(d);
    return true;
}

// Checks run in order: format, a version from 1 to kFormatVersion, the lab key, then a non-empty
// "files" array.
bool TChecker::Header(const QJsonObject& pack)
{
    if (pack.value(QStringLiteral("format")).toString() != kFormat)
        return Refuse(QStringLiteral("o arquivo não é um pacote de laboratório do Zelvora."));
    qint64 version = 0;
    if (!Integer(pack.value(QStringLiteral("version")), version) || version < 1)
        return Refuse(QStringLiteral("o pacote não diz a versão do seu formato."));
    if (version > LabPack::kFormatVersion)
        return Refuse(QStringLiteral("o pacote foi feito por uma versão mais nova do Zelvora (formato %1); esta "
                                     "versão lê até o formato %2.")
                          .arg(version)
                          .arg(LabPack::kFormatVersion));
    const QString lab = pack.value(QStringLiteral("lab")).toString();
    // Gives a precise refusal when the pack names a known lab other than this one: a "led" pack
    // opened in the buzzer lab names the LED lab, and a "carro" pack names "carro programado".
    for (enZvoraContext other : {ZVORA_LABBUZZER, ZVORA_LABLED, ZVORA_LABPROG})
        if (lab == LabKey(other) && other != FLab)
            return Refuse(QStringLiteral("ele é do laboratório de %1; importe-o no laboratório de %1.")
                              .arg(LabPack::LabName(other)));
    // A missing or unknown key falls through to this generic refusal.
    if (lab != LabKey(FLab))
        return Refuse(QStringLiteral("o pacote não diz de qual laboratório é."));
    if (!pack.value(QStringLiteral("files")).isArray() || pack.value(QStringLiteral("files")).toArray().isEmpty())
        return Refuse(QStringLiteral("o pacote não tem arquivos."));
    return true;
}

// `where` starts with a space that mid(1) drops, so the text can follow a preposition stem: "falta
// o campo X n" plus "o evento 2 do arquivo …" reads "no evento 2".
bool TChecker::Event(const QJsonValue& value, const QString& where, LabPack::TEvent& event)
{
    if (!value.isObject())
        return Refuse(where.mid(1) + QStringLiteral(" não está no formato de um evento."));
    const QJsonObject object = value.toObject();
    const QJsonValue detail = object.value(QStringLiteral("Detail"));
    // Detail may be absent (read as empty), but when present it must be a string.
    if (!detail.isUndefined() && !detail.isString())
        return Refuse(QStringLiteral("o campo Detail d") + where.mid(1) + QStringLiteral(" não é um texto."));
    event.detail = detail.toString().left(kMaxDetail);
    // `at` fills the columns in kEventColumns order, the same order Export reads and Import binds.
    std::size_t at = 0;
    for (const TEventColumn& column : kEventColumns) {
        const QString name = QLatin1String(column.name);
        const QJsonValue field = object.value(name);
        const bool own = column.lab == FLab;
        // Every column must be present; the lab's own columns must also be numbers, while other
        // labs' columns may be null and are then stored as a null QVariant.
        if (field.isUndefined() || (own && field.isNull()))
            return Refuse(QStringLiteral("falta o campo %1 n").arg(name) + where.mid(1) + QLatin1Char('.'));
        qint64 number = 0;
        if (field.isNull()) {
            event.columns[at++] = QVariant();
            continue;
        }
        if (!Integer(field, number))
            return Refuse(QStringLiteral("o campo %1 d").arg(name) + where.mid(1) +
                          QStringLiteral(" não é um número inteiro."));
        // The refusal quotes the column's minimum and maximum so the user sees the accepted span.
        if (!InEditorRange(column, number))
            return Refuse(QStringLiteral("o campo %1 d").arg(name) + where.mid(1) +
                          QStringLiteral(" vale %1; o editor aceita de %2 a %3.")
                              .arg(number)
                              .arg(column.minimum)
                              .arg(column.maximum));
        event.columns[at++] = int(number);
    }
    // An empty or absent Detail is rebuilt from the checked values; null columns leave their
    // TEventValues member as it starts.
    if (event.detail.isEmpty()) {
        TEventValues values;
        for (std::size_t i = 0; i < std::size(kEventColumns); ++i)
            if (!event.columns[i].isNull())
                values.*kEventColumns[i].member = event.columns[i].toInt();
        event.detail = LabEventDetail(FLab, values);
    }
    return true;
}

// The name is cleaned first, so a string that cleans to nothing is refused the same way as a
// non-string. An empty events array is allowed, but a list longer than MaxFileEvents for the lab
// is refused before any event is read.
bool TChecker::File(const QJsonValue& value, int number, LabPack::TFile& file)
{
    if (!value.isObject())
        return Refuse(QStringLiteral("o arquivo %1 do pacote não está no formato de um arquivo.").arg(number));
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    file.name = LabStore::CleanFileName(name.toString());
    if (!name.isString() || file.name.isEmpty())
        return Refuse(QStringLiteral("o arquivo %1 do pacote não tem nome.").arg(number));
    const QJsonValue events = object.value(QStringLiteral("events"));
    if (!events.isArray())
        return Refuse(QStringLiteral("o arquivo \"%1\" não tem a lista de eventos.").arg(file.name));
    const QJsonArray list = events.toArray();
    if (list.size() > MaxFileEvents(FLab))
        return Refuse(QStringLiteral("o arquivo \"%1\" tem %2 eventos, e um arquivo do laboratório de %3 pode ter "
                                     "no máximo %4.")
                          .arg(file.name)
                          .arg(list.size())
                          .arg(LabPack::LabName(FLab))
                          .arg(MaxFileEvents(FLab)));
    // Events are checked in place, and each gets a 1-based number and the file name for its
    // messages.
    file.events.resize(std::size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        if (!Event(list.at(i), QStringLiteral(" o evento %1 do arquivo \"%2\"").arg(i + 1).arg(file.name),
                   file.events[std::size_t(i)]))
            return false;
    return true;
}

// The size limit is checked before parsing, so oversized input is never handed to the JSON parser.
bool TChecker::Pack(const QByteArray& bytes, std::vector<LabPack::TFile>& files)
{
    if (bytes.size() > LabPack::kMaxBytes)
        return Refuse(QStringLiteral("ele tem mais de 4 MB."));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Refuse(QStringLiteral("o arquivo não é um pacote de laboratório do Zelvora (não é um JSON válido)."));
    const QJsonObject pack = document.object();
    if (!Header(pack))
        return false;
    const QJsonArray list = pack.value(QStringLiteral("files")).toArray();
    // Files are numbered from 1 in messages. On a refusal, what is already filled stays only in
    // Parse's local vector.
    files.resize(std::size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        if (!File(list.at(i), i + 1, files[std::size_t(i)]))
            return false;
    return true;
}
} // namespace

namespace LabPack {

// Every type other than buzzer and LED is named "carro programado", matching LabKey's fallback.
QString LabName(enZvoraContext labType)
{
    switch (labType) {
    case ZVORA_LABBUZZER:
        return QStringLiteral("buzzer");
    case ZVORA_LABLED:
        return QStringLiteral("LED");
    default:
        return QStringLiteral("carro programado");
    }
}

// IDs with no file of this lab type return no row and are skipped without error; files keep the
// order of fileIds.
QByteArray Export(TFDQuery& query, enZvoraContext labType, const std::vector<int>& fileIds)
{
    QJsonArray files;
    QSqlQuery name(query.Connection());
    if (!name.prepare(QStringLiteral("SELECT Nome FROM TabLabFiles WHERE ID = ? AND Tipo = ?")))
        Fail(name);
    for (int id : fileIds) {
        name.addBindValue(id);
        name.addBindValue(int(labType));
        if (!name.exec())
            Fail(name);
        if (!name.next())
            continue;
        QJsonObject file;
        file.insert(QStringLiteral("name"), name.value(0).toString());
        // Ends the name query's active result before ExportEvents runs another query on the same
        // connection.
        name.finish();
        file.insert(QStringLiteral("events"), ExportEvents(query, labType, id));
        files.append(file);
    }
    QJsonObject pack;
    pack.insert(QStringLiteral("format"), kFormat);
    pack.insert(QStringLiteral("version"), kFormatVersion);
    pack.insert(QStringLiteral("lab"), LabKey(labType));
    pack.insert(QStringLiteral("files"), files);
    // The JSON is written indented.
    return QJsonDocument(pack).toJson(QJsonDocument::Indented);
}

// The caller's `files` is replaced only on success; on failure it is left as it was and `reason`
// is set.
bool Parse(const QByteArray& bytes, enZvoraContext labType, std::vector<TFile>& files, QString& reason)
{
    TChecker checker(labType);
    std::vector<TFile> read;
    if (!checker.Pack(bytes, read)) {
        reason = checker.reason;
        return false;
    }
    files = std::move(read);
    return true;
}

// Each file gets a new row under StoredName, and its new ID comes from lastInsertId. Its events
// are numbered 1..n by position, with columns bound in kEventColumns order. The returned IDs
// follow the order of `files`.
std::vector<int> Import(TFDQuery& query, enZvoraContext labType, const std::vector<TFile>& files)
{
    return InTransaction(query, [&] {
        QSqlQuery file(query.Connection());
        if (!file.prepare(QStringLiteral("INSERT INTO TabLabFiles (Tipo, Nome) VALUES (?, ?)")))
            Fail(file);
        QStringList names{QStringLiteral("IDArquivo"), QStringLiteral("EvtOrder"), QStringLiteral("Detail")};
        for (const TEventColumn& column : kEventColumns)
            names << QLatin1String(column.name);
        QSqlQuery event(query.Connection());
        // One placeholder per name: with N settings columns that is 3 + N question marks.
        if (!event.prepare(QStringLiteral("INSERT INTO TabEventos (%1) VALUES (%2)")
                               .arg(names.join(QStringLiteral(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")))))
            Fail(event);
        std::vector<int> ids;
        for (const TFile& f : files) {
            file.addBindValue(int(labType));
            file.addBindValue(LabStore::StoredName(f.name));
            if (!file.exec())
                Fail(file);
            const int id = file.lastInsertId().toInt();
            ids.push_back(id);
            int order = 0;
            for (const TEvent& e : f.events) {
                event.addBindValue(id);
                event.addBindValue(++order);
                event.addBindValue(e.detail);
                for (const QVariant& value : e.columns)
                    event.addBindValue(value);
                if (!event.exec())
                    Fail(event);
            }
        }
        return ids;
    });
}

bool ReadFile(const QString& path, QByteArray& bytes, QString& reason)
{
    // A pipe or a device would hold the window until something wrote to it.
    if (!QFileInfo(path).isFile()) {
        reason = QStringLiteral("O pacote não foi importado: \"%1\" não é um arquivo comum.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("Não foi possível abrir o pacote: ") + file.errorString();
        return false;
    }
    // One byte past the limit tells a pack that is too big without reading all of it.
    bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        reason = QStringLiteral("O pacote não foi importado: ele tem mais de 4 MB.");
        return false;
    }
    // The read error is checked after the size, so an oversized pack reports its size first.
    if (file.error() != QFile::NoError) {
        reason = QStringLiteral("Não foi possível ler o pacote: ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace LabPack
