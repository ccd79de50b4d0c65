#include "storage/tablehelpers.h"

#include <QScopeGuard>

namespace {

// A double quote inside the value is doubled, so the value stays one token and
// cannot end the statement's text early.
QString Quoted(QString value)
{
    return QLatin1Char('"') + value.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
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
    query.SetCommandText(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + field +
                         QStringLiteral(" = ") + Quoted(value));
    query.ExecSQL();
}

int FindID(TFDQuery& query, const QString& table, const QString& field, const QString& value)
{
    query.Open(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + field + QStringLiteral(" = ") +
               value);
    switch (query.RecordCount()) {
    case 0:
        return 0;
    case 1:
        return query.FieldByName(QStringLiteral("ID")).toInt();
    default:
        return -1;
    }
}

int FindIDByText(TFDQuery& query, const QString& table, const QString& field, const QString& value)
{
    return FindID(query, table, field, Quoted(value));
}

int FindIDByInt(TFDQuery& query, const QString& table, const QString& field, int value)
{
    return FindID(query, table, field, QString::number(value));
}
