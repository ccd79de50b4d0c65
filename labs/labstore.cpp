#include "labs/labstore.h"

#include "labs/labs.h"
#include "storage/fdquery.h"
#include "storage/tablehelpers.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {
const QString kFiles = QStringLiteral("TabLabFiles");
const QString kEvents = QStringLiteral("TabEventos");
const QString kFileField = QStringLiteral("IDArquivo");
const QString kOrder = QStringLiteral("EvtOrder");

// Commits what `work` did as one transaction, or undoes all of it.
template <class Work>
auto InTransaction(TFDQuery& query, Work work)
{
    QSqlDatabase db = query.Connection();
    if (!db.transaction())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text());
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (!db.commit())
                throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text());
        } else {
            auto result = work();
            if (!db.commit())
                throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text());
            return result;
        }
    } catch (...) {
        query.Close();
        db.rollback();
        throw;
    }
}

// The values of a new event: the event editor's controls at load.
QString NewEventDetail(enZvoraContext labType)
{
    switch (labType) {
    case ZVORA_LABBUZZER:
        return QStringLiteral("Beep (0ms, ") + TLabs::UpdateLbBuzFreq(0) + QLatin1Char(')');
    case ZVORA_LABLED:
        return QStringLiteral("Led verde (500ms, OFF)");
    case ZVORA_LABPROG:
        return QStringLiteral("PARADO (1s)");
    default:
        return {};
    }
}
} // namespace

namespace LabStore {

int CreateLabFile(TFDQuery& query, enZvoraContext labType, const QString& name)
{
    query.Open(QStringLiteral("SELECT * FROM ") + kFiles + QStringLiteral(" WHERE ID = -1"));
    query.Append();
    query.SetFieldByName(QStringLiteral("Tipo"), int(labType));
    query.SetFieldByName(QStringLiteral("Nome"), name);
    query.Post();
    const int id = query.FieldByName(QStringLiteral("ID")).toInt();
    query.Close();
    return id;
}

void DeleteLabFile(TFDQuery& query, int fileId)
{
    InTransaction(query, [&] {
        DeleteWhere(query, kEvents, kFileField, QString::number(fileId));
        DeleteWhere(query, kFiles, QStringLiteral("ID"), QString::number(fileId));
    });
}

void RenumberEvents(TFDQuery& query, int fileId)
{
    FindID(query, kEvents, kFileField, QString::number(fileId));
    int n = 1;
    for (query.First(); !query.Eof(); query.Next(), ++n) {
        // Rows already in place are left alone: deleting near the end touches few rows.
        if (query.FieldByName(kOrder).toInt() == n && !query.FieldByName(kOrder).isNull())
            continue;
        query.Edit();
        query.SetFieldByName(kOrder, n);
        query.Post();
    }
    query.Close();
}

void RenumberFile(TFDQuery& query, int fileId)
{
    InTransaction(query, [&] { RenumberEvents(query, fileId); });
}

bool DeleteEvent(TFDQuery& query, int fileId, int eventId)
{
    return InTransaction(query, [&] {
        FindID(query, kEvents, QStringLiteral("ID"), QString::number(eventId));
        const bool ours = query.RecordCount() == 1 && query.FieldByName(kFileField).toInt() == fileId;
        query.Close();
        if (!ours)
            return false;
        DeleteWhere(query, kEvents, QStringLiteral("ID"), QString::number(eventId));
        RenumberEvents(query, fileId);
        return true;
    });
}

std::vector<TLabEvent> ReadFileEvents(TFDQuery& query, int fileId, enZvoraContext labType)
{
    std::vector<TLabEvent> events;
    try {
        FindID(query, kEvents, kFileField, QString::number(fileId));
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

int AppendEvent(TFDQuery& query, int fileId, enZvoraContext labType)
{
    return InTransaction(query, [&] {
        FindID(query, kEvents, kFileField, QString::number(fileId));
        const int count = query.RecordCount();
        query.Close();
        query.Open(QStringLiteral("SELECT * FROM ") + kEvents + QStringLiteral(" WHERE ID = -1"));
        query.Append();
        query.SetFieldByName(kFileField, fileId);
        query.SetFieldByName(kOrder, count + 1);
        query.SetFieldByName(QStringLiteral("LedColor"), 1);
        query.SetFieldByName(QStringLiteral("LedFreq"), 0);
        query.SetFieldByName(QStringLiteral("LedTime"), 500);
        query.SetFieldByName(QStringLiteral("BuzFreq"), 0);
        query.SetFieldByName(QStringLiteral("BuzTime"), 0);
        query.SetFieldByName(QStringLiteral("Detail"), NewEventDetail(labType));
        query.SetFieldByName(QStringLiteral("PgCarTime"), 1);
        query.SetFieldByName(QStringLiteral("PgCarMov"), 0);
        query.SetFieldByName(QStringLiteral("PgCarVel"), 100);
        query.SetFieldByName(QStringLiteral("PgCarCurve"), 100);
        query.Post();
        const int id = query.FieldByName(QStringLiteral("ID")).toInt();
        query.Close();
        return id;
    });
}

} // namespace LabStore
