#include "storage/tablehelpers.h"

#include <QScopeGuard>

namespace {

// The value as SQLite would have read the statement's literal: a number when it
// is one, text otherwise. Bound, so it can never read as a column name or end the
// statement early.
QVariant Literal(const QString& value)
{
    bool isNumber = false;
    const qlonglong number = value.trimmed().toLongLong(&isNumber);
    return isNumber ? QVariant(number) : QVariant(value);
}

QString WhereStatement(const QString& verb, const QString& table, const QString& field)
{
    return verb + table + QStringLiteral(" WHERE ") + field + QStringLiteral(" = ?");
}

int FindWhere(TFDQuery& query, const QString& table, const QString& field, const QVariant& value)
{
    query.Open(WhereStatement(QStringLiteral("SELECT * FROM "), table, field), {value});
    switch (query.RecordCount()) {
    case 0:
        return 0;
    case 1:
        return query.FieldByName(QStringLiteral("ID")).toInt();
    default:
        return -1;
    }
}

} // namespace

int InsertRecord(TFDQuery& query, const QString& table, const QString& field, const QString& value, bool alreadyOpen)
{
    if (!alreadyOpen)
        query.Open(QStringLiteral("SELECT * FROM ") + table);
    query.Append();
    if (!field.isEmpty())
        query.SetFieldByName(field, value);
    query.Post();
    query.Edit();
    return query.FieldByName(QStringLiteral("ID")).toInt();
}

bool UpdateFieldByID(TFDQuery& query, const QString& table, int id, const QString& field, const QVariant& value)
{
    const auto closer = qScopeGuard([&query] { query.Close(); });

    query.Open(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ID = ") + QString::number(id));
    if (query.RecNo() != 1)
        return false;
    query.Edit();
    query.SetFieldByName(field, value);
    query.Post();
    return true;
}

void DeleteWhere(TFDQuery& query, const QString& table, const QString& field, const QString& value)
{
    // Always text, as the quoted literal was: SQLite still matches "7" with an integer key.
    query.SetCommandText(WhereStatement(QStringLiteral("DELETE FROM "), table, field), {value});
    query.ExecSQL();
}

int FindID(TFDQuery& query, const QString& table, const QString& field, const QString& value)
{
    return FindWhere(query, table, field, Literal(value));
}

int FindIDByText(TFDQuery& query, const QString& table, const QString& field, const QString& value)
{
    return FindWhere(query, table, field, value);
}

int FindIDByInt(TFDQuery& query, const QString& table, const QString& field, int value)
{
    return FindWhere(query, table, field, value);
}
