/*
 * Reads and writes lab files in TabLabFiles and their events in TabEventos, through the shared
 * TFDQuery or through QSqlQuery statements on its connection. An event's place in its file follows
 * ascending ID, and EvtOrder holds that place as 1..n. Moving and duplicating never change IDs:
 * they shift settings and detail between rows, then RenumberEvents rewrites EvtOrder. Changes that
 * touch several rows run inside InTransaction, the readers that use the shared query close it
 * before they return, and failed statements raise TDataError with the store's message.
 */
#include "labs/labstore.h"

#include "labs/labs.h"
#include "storage/fdquery.h"
#include "storage/tablehelpers.h"
#include "storage/transaction.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
const QString kFiles = QStringLiteral("TabLabFiles");
const QString kEvents = QStringLiteral("TabEventos");
const QString kFileField = QStringLiteral("IDArquivo");
const QString kOrder = QStringLiteral("EvtOrder");

// A row's ID, stored settings and detail, read in full so moves and copies can rewrite rows from
// this snapshot while the table changes under them.
struct TStoredEvent {
    int id = 0;
    TEventValues values;
    QString detail;
};

// The settings as stored, out-of-range values included: moving or copying an event keeps them.
TEventValues StoredValuesOfRow(const TFDQuery& row)
{
    TEventValues values;
    for (const TEventColumn& column : kEventColumns)
        values.*column.member = row.FieldByName(QLatin1String(column.name)).toInt();
    return values;
}

// Snapshot of the file's events, taken before any write; the query is closed afterwards so the
// writes that follow can use it.
std::vector<TStoredEvent> ReadStoredEvents(TFDQuery& query, int fileId)
{
    std::vector<TStoredEvent> rows;
    FindID(query, kEvents, kFileField, QString::number(fileId));
    for (query.First(); !query.Eof(); query.Next())
        rows.push_back({query.FieldByName(QStringLiteral("ID")).toInt(), StoredValuesOfRow(query),
                        query.FieldByName(QStringLiteral("Detail")).toString()});
    query.Close();
    return rows;
}

// Every setting and the detail of one row, in one statement; texts go as bound values.
void WriteSettings(TFDQuery& query, int id, const TEventValues& values, const QString& detail)
{
    // For columns A and B the text becomes "UPDATE TabEventos SET Detail = :Detail, A = :A, B = :B
    // WHERE ID = :ID", and each placeholder is bound below under the same name.
    QString sql = QStringLiteral("UPDATE TabEventos SET Detail = :Detail");
    for (const TEventColumn& column : kEventColumns)
        sql += QStringLiteral(", %1 = :%1").arg(QLatin1String(column.name));
    sql += QStringLiteral(" WHERE ID = :ID");
    QSqlQuery q(query.Connection());
    if (!q.prepare(sql))
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    q.bindValue(QStringLiteral(":Detail"), detail);
    for (const TEventColumn& column : kEventColumns)
        q.bindValue(QLatin1Char(':') + QLatin1String(column.name), values.*column.member);
    q.bindValue(QStringLiteral(":ID"), id);
    if (!q.exec())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
}

} // namespace

namespace LabStore {

QString CleanFileName(const QString& name)
{
    QString clean = name;
    for (QChar& c : clean)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    // Trimming again after the cut drops a space left at the end: a 62-character name whose 60th
    // character is a space is kept as 59 characters.
    return clean.trimmed().left(kLabFileNameMax).trimmed();
}

QVariant StoredName(const QString& name)
{
    // Nome has numeric affinity: "007" or "1e3" would come back as 7 or 1000. Bytes are
    // kept as they are and read back as the same text.
    bool number = false;
    // The C locale reads '.' as the decimal point on every system, so "1.5" counts as a number
    // whatever the user's locale is.
    QLocale::c().toDouble(name, &number);
    return number ? QVariant(name.toUtf8()) : QVariant(name);
}

int CreateLabFile(TFDQuery& query, enZvoraContext labType, const QString& name)
{
    QSqlQuery q(query.Connection());
    if (!q.prepare(QStringLiteral("INSERT INTO TabLabFiles (Tipo, Nome) VALUES (?, ?)")))
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    q.addBindValue(int(labType));
    q.addBindValue(StoredName(name));
    if (!q.exec())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    return q.lastInsertId().toInt();
}

std::vector<TLabListRow> ReadLabFiles(TFDQuery& query, enZvoraContext labType)
{
    std::vector<TLabListRow> rows;
    // The guard closes the query on every exit, including a throw from FindID or from a field
    // read.
    const auto closer = qScopeGuard([&query] { query.Close(); });
    FindID(query, kFiles, QStringLiteral("Tipo"), QString::number(int(labType)));
    rows.reserve(std::size_t(query.RecordCount()));
    for (query.First(); !query.Eof(); query.Next())
        rows.push_back({query.FieldByName(QStringLiteral("ID")).toInt(),
                        query.FieldByName(QStringLiteral("Nome")).toString(),
                        {},
                        query.FieldByName(QStringLiteral("Tipo")).toInt()});
    return rows;
}

std::vector<TLabListRow> ReadEventRows(TFDQuery& query, int fileId)
{
    // Stored order is ascending ID; a forward-only read of three columns keeps a file
    // of 10,000 events quick to open.
    QSqlQuery q(query.Connection());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT ID, EvtOrder, Detail FROM TabEventos WHERE IDArquivo = ? ORDER BY ID")))
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    q.addBindValue(fileId);
    if (!q.exec())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    std::vector<TLabListRow> rows;
    // Values follow the select list: ID, EvtOrder as text, Detail; the lab type stays 0 for an
    // event row.
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), 0});
    return rows;
}

void DeleteLabFile(TFDQuery& query, int fileId)
{
    // Events first, then the file row, both in one transaction: a failure in either leaves both
    // tables as they were.
    InTransaction(query, [&] {
        DeleteWhere(query, kEvents, kFileField, QString::number(fileId));
        DeleteWhere(query, kFiles, QStringLiteral("ID"), QString::number(fileId));
    });
}

void RenumberEvents(TFDQuery& query, int fileId)
{
    // One statement: the rows' positions in stored order, written only where they
    // differ, so deleting near the end touches few rows and a file of 10,000 events
    // is numbered at once.
    QSqlQuery q(query.Connection());
    // ROW_NUMBER over ascending ID gives positions, so IDs 4, 9 and 12 get 1, 2 and 3. IS NOT also
    // matches a NULL order, which <> would skip.
    if (!q.prepare(
            QStringLiteral("UPDATE TabEventos SET EvtOrder = r.n FROM (SELECT ID, ROW_NUMBER() OVER (ORDER BY ID) AS n "
                           "FROM TabEventos WHERE IDArquivo = :file) AS r WHERE TabEventos.ID = r.ID AND "
                           "TabEventos.EvtOrder IS NOT r.n")))
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    q.bindValue(QStringLiteral(":file"), fileId);
    if (!q.exec())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
}

void RenumberFile(TFDQuery& query, int fileId)
{
    InTransaction(query, [&] { RenumberEvents(query, fileId); });
}

bool DeleteEvent(TFDQuery& query, int fileId, int eventId)
{
    return InTransaction(query, [&] {
        FindID(query, kEvents, QStringLiteral("ID"), QString::number(eventId));
        // There must be exactly one row with this ID, and it must belong to the given file; an ID
        // from another file leaves the store untouched and returns false.
        const bool ours = query.RecordCount() == 1 && query.FieldByName(kFileField).toInt() == fileId;
        query.Close();
        if (!ours)
            return false;
        DeleteWhere(query, kEvents, QStringLiteral("ID"), QString::number(eventId));
        // Renumbering in the same transaction closes the gap: deleting order 2 of 1..4 leaves 1,
        // 2, 3.
        RenumberEvents(query, fileId);
        return true;
    });
}

std::vector<TLabEvent> ReadFileEvents(TFDQuery& query, int fileId, enZvoraContext labType)
{
    std::vector<TLabEvent> events;
    try {
        FindID(query, kEvents, kFileField, QString::number(fileId));
        // The kit numbers the events of a run with one byte: more would wrap and mix.
        if (query.RecordCount() > MaxFileEvents(labType))
            throw TDataError(TooManyEventsText(labType));
        events.reserve(std::size_t(query.RecordCount()));
        for (query.First(); !query.Eof(); query.Next()) {
            TLabEvent event;
            LoadEventFromRow(query, labType, event);
            events.push_back(event);
        }
    } catch (...) {
        query.Close();
        throw;
    }
    query.Close();
    return events;
}

int AppendEvent(TFDQuery& query, int fileId, enZvoraContext labType, const TEventValues& values)
{
    return InTransaction(query, [&] {
        FindID(query, kEvents, kFileField, QString::number(fileId));
        // Order numbers stay 1..n after every change made here, so the new event's number is count
        // + 1.
        const int count = query.RecordCount();
        query.Close();
        // A file already at the limit raises before any row is written.
        if (count >= MaxFileEvents(labType))
            throw TDataError(TooManyEventsText(labType));
        // An ID of -1 is not expected to match any row: the query opens empty only to give Append
        // a record with the table's columns.
        query.Open(QStringLiteral("SELECT * FROM ") + kEvents + QStringLiteral(" WHERE ID = -1"));
        query.Append();
        query.SetFieldByName(kFileField, fileId);
        query.SetFieldByName(kOrder, count + 1);
        for (const TEventColumn& column : kEventColumns)
            query.SetFieldByName(QLatin1String(column.name), values.*column.member);
        query.SetFieldByName(QStringLiteral("Detail"), LabEventDetail(labType, values));
        query.Post();
        // The ID is read from the posted record before Close discards it.
        const int id = query.FieldByName(QStringLiteral("ID")).toInt();
        query.Close();
        return id;
    });
}

int EventCount(TFDQuery& query, int fileId)
{
    QSqlQuery q(query.Connection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM TabEventos WHERE IDArquivo = ?"));
    q.addBindValue(fileId);
    if (!q.exec() || !q.next())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    return q.value(0).toInt();
}

bool ReadEvent(TFDQuery& query, int eventId, TEventValues& values)
{
    const auto closer = qScopeGuard([&query] { query.Close(); });
    // A FindID result at or below 0 means there is no such row; the guard closes the query on both
    // paths.
    if (FindID(query, kEvents, QStringLiteral("ID"), QString::number(eventId)) <= 0)
        return false;
    values = EventValuesOfRow(query);
    return true;
}

bool SaveEventField(TFDQuery& query, int eventId, const QString& column, int value, const QString& detail)
{
    // The column name is spliced into the statement text, because names cannot be bound, so it has
    // to pass EventColumn before any SQL is built.
    if (!EventColumn(column))
        throw TDataError(QStringLiteral("Erro no banco de dados: coluna desconhecida ") + column);
    // One statement: the setting and the detail that describes it land together.
    QSqlQuery q(query.Connection());
    if (!q.prepare(QStringLiteral("UPDATE TabEventos SET %1 = :value, Detail = :detail WHERE ID = :id").arg(column)))
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    q.bindValue(QStringLiteral(":value"), value);
    q.bindValue(QStringLiteral(":detail"), detail);
    q.bindValue(QStringLiteral(":id"), eventId);
    if (!q.exec())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
    // No affected row means the event no longer exists, and that is returned as false.
    return q.numRowsAffected() > 0;
}

std::vector<TProgCarStep> ReadProgCarSteps(TFDQuery& query, int fileId)
{
    std::vector<TProgCarStep> steps;
    const auto closer = qScopeGuard([&query] { query.Close(); });
    FindID(query, kEvents, kFileField, QString::number(fileId));
    steps.reserve(std::size_t(query.RecordCount()));
    for (query.First(); !query.Eof(); query.Next()) {
        TLabEvent event;
        TPackCar car;
        TProgCarStep step;
        // LoadEventFromRow fills the car record and the time byte; `event` receives only the order
        // number and is then dropped.
        LoadEventFromRow(query, ZVORA_LABPROG, event, &car, &step.ProgCarTime);
        step.eventId = query.FieldByName(QStringLiteral("ID")).toInt();
        step.Fcommand = car.Fcommand;
        step.Fspeed = car.Fspeed;
        step.Fcurve = car.Fcurve;
        steps.push_back(step);
    }
    return steps;
}

int MoveEvent(TFDQuery& query, int fileId, int eventId, int delta)
{
    return InTransaction(query, [&] {
        const auto rows = ReadStoredEvents(query, fileId);
        // `at` starts one past the end, which marks the event as not found.
        std::size_t at = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == eventId)
                at = i;
        // With IDs 5, 6, 7, moving 6 by -1 gives at = 1 and to = 0: row 5 takes 6's settings, row
        // 6 takes 5's, and 5 is returned.
        const long to = long(at) + delta;
        // An unknown ID, or a move past either end, returns 0 and writes nothing.
        if (at == rows.size() || to < 0 || to >= long(rows.size()))
            return 0;
        const TStoredEvent& from = rows[at];
        const TStoredEvent& other = rows[std::size_t(to)];
        // Both writes take their values from the snapshot, so the second write does not see the
        // first.
        WriteSettings(query, other.id, from.values, from.detail);
        WriteSettings(query, from.id, other.values, other.detail);
        RenumberEvents(query, fileId);
        return other.id;
    });
}

int DuplicateEvent(TFDQuery& query, int fileId, enZvoraContext labType, int eventId)
{
    return InTransaction(query, [&] {
        auto rows = ReadStoredEvents(query, fileId);
        // The count check comes first, so a full file raises even when the ID is unknown.
        if (int(rows.size()) >= MaxFileEvents(labType))
            throw TDataError(TooManyEventsText(labType));
        std::size_t at = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == eventId)
                at = i;
        if (at == rows.size())
            return 0;
        // A new row at the end; then every event below the original moves one place
        // down, so the copy sits right under it.
        query.Open(QStringLiteral("SELECT * FROM ") + kEvents + QStringLiteral(" WHERE ID = -1"));
        query.Append();
        query.SetFieldByName(kFileField, fileId);
        // The blank row holds order n + 1 until the renumbering.
        query.SetFieldByName(kOrder, int(rows.size()) + 1);
        query.Post();
        const int added = query.FieldByName(QStringLiteral("ID")).toInt();
        query.Close();
        // Only the new entry's ID is read below; its values are never used as a source.
        rows.push_back({added, rows.back().values, rows.back().detail});
        // Going from the end upward, each write reads an entry not yet overwritten. With IDs 10,
        // 11, 12 holding A, B, C and at = 0: 13 gets C, 12 gets B, then 11 gets A, which leaves A,
        // A, B, C.
        for (std::size_t k = rows.size() - 1; k > at + 1; --k)
            WriteSettings(query, rows[k].id, rows[k - 1].values, rows[k - 1].detail);
        WriteSettings(query, rows[at + 1].id, rows[at].values, rows[at].detail);
        RenumberEvents(query, fileId);
        return rows[at + 1].id;
    });
}

} // namespace LabStore
