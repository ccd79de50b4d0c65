/*
 * Wraps one thread's named connection to the store in a dataset that reads a whole SELECT into
 * memory, moves a current row through it and writes edits back as generated UPDATE and INSERT
 * statements. Open fills the field record, the rows and the column types, and takes the table to
 * change from the first FROM in the text. Edit or Append copies a row into a buffer,
 * SetFieldByName marks changed columns, and Post, or moving to another row, sends only those
 * columns. Three cached prepared statements (update, insert, read-back) are rebuilt only when the
 * table or the set of changed columns differs. Once the owner detaches the query, every later
 * statement raises.
 */
#include "storage/fdquery.h"

#include "storage/dmdatabase.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Takes the first identifier after a FROM, allowing one opening quote, backtick or bracket:
// "SELECT * FROM [TabApp] WHERE ID = ?" gives TabApp. With no match the result is empty, and Edit
// and Append then refuse.
QString TableOf(const QString& select)
{
    static const QRegularExpression from(QStringLiteral(R"(\bFROM\s+["`\[]?([A-Za-z_][A-Za-z0-9_]*))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(select);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Quotes through the connection's driver, or returns the name as it is when there is no driver.
QString Identifier(const QSqlDatabase& db, const QString& name, QSqlDriver::IdentifierType type)
{
    return db.driver() ? db.driver()->escapeIdentifier(name, type) : name;
}

bool IsIntegerType(int type)
{
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
           type == QMetaType::ULongLong;
}

} // namespace

TFDQuery::TFDQuery(TDMdatabase* owner, QString connectionName)
    : FOwner(owner), FConnectionName(std::move(connectionName))
{}

// After Detach FOwner is null, so a detached query no longer reaches its owner's list.
TFDQuery::~TFDQuery()
{
    if (FOwner)
        FOwner->ForgetQuery(this);
}

QSqlDatabase TFDQuery::Connection() const
{
    // The false argument looks up the thread's existing connection by name without opening it.
    return QSqlDatabase::database(FConnectionName, false);
}

void TFDQuery::Fail(const QString& what, const QString& detail) const
{
    throw TDataError(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

// Drops the prepared statements as well as the rows, so nothing still refers to the connection.
// Clearing each table forces a fresh prepare.
void TFDQuery::Detach()
{
    Close();
    for (TPrepared* prepared : {&FUpdate, &FInsert, &FReread}) {
        prepared->query = QSqlQuery();
        prepared->table.clear();
    }
    FOwner = nullptr;
    FDetached = true;
}

void TFDQuery::CheckAttached() const
{
    if (FDetached)
        Fail(QStringLiteral("Erro no banco de dados: o banco de dados já foi fechado"), {});
}

// Discards the current result; the cached write statements are kept.
void TFDQuery::SetCommandText(const QString& sql, const QVariantList& params)
{
    Close();
    FCommandText = sql;
    FParams = params;
}

// Values only ever reach SQLite bound to the statement's marks, never spliced into it.
bool TFDQuery::Prepare(QSqlQuery& query) const
{
    CheckAttached();
    if (!query.prepare(FCommandText))
        return false;
    // Marks are bound by position, so FParams must follow the order of the ? marks in the text.
    for (int i = 0; i < FParams.size(); ++i)
        query.bindValue(i, FParams[i]);
    return true;
}

// Runs FCommandText with FParams as set by SetCommandText and returns the affected row count.
int TFDQuery::ExecSQL()
{
    QSqlQuery query(Connection());
    if (!Prepare(query) || !query.exec())
        Fail(QStringLiteral("Erro no banco de dados"), query.lastError().text());
    return query.numRowsAffected();
}

void TFDQuery::Open(const QString& sql, const QVariantList& params)
{
    SetCommandText(sql, params);
    QSqlQuery query(Connection());
    // Forward-only is enough because every row is copied out below.
    query.setForwardOnly(true);
    if (!Prepare(query) || !query.exec())
        Fail(QStringLiteral("Erro no banco de dados"), query.lastError().text());
    if (!query.isSelect())
        Fail(QStringLiteral("A instrução não devolve registros"), FCommandText);

    // Reading every row now ends the statement, so no read lock outlives Open.
    FFields = query.record();
    const int count = FFields.count();
    while (query.next()) {
        QVector<QVariant> row(count);
        for (int i = 0; i < count; ++i)
            row[i] = query.value(i);
        FRows.append(std::move(row));
    }
    // An error met while stepping through the rows fails Open, even though some rows may already
    // have been read.
    if (query.lastError().isValid())
        Fail(QStringLiteral("Erro no banco de dados"), query.lastError().text());

    FTypes.resize(count);
    for (int i = 0; i < count; ++i)
        FTypes[i] = FFields.field(i).metaType().id();
    FTable = TableOf(FCommandText);
    FState = TState::Browse;
    // An empty result leaves no current row: FCurrent is -1 and FEof is already true.
    FCurrent = FRows.isEmpty() ? -1 : 0;
    FEof = FRows.isEmpty();
}

void TFDQuery::Close()
{
    FState = TState::Inactive;
    FFields.clear();
    FTypes.clear();
    FRows.clear();
    FBuffer.clear();
    FChanged.clear();
    FTable.clear();
    FCurrent = -1;
    FEof = true;
}

// Numbering starts at 1. It is 0 when closed, while a new row is being inserted, or when there is
// no row.
int TFDQuery::RecNo() const
{
    if (FState == TState::Inactive || FState == TState::Insert || FCurrent < 0)
        return 0;
    return FCurrent + 1;
}

void TFDQuery::First()
{
    if (!Active())
        Fail(QStringLiteral("A consulta está fechada"), {});
    PostPending();
    FCurrent = FRows.isEmpty() ? -1 : 0;
    FEof = FRows.isEmpty();
}

void TFDQuery::Next()
{
    if (!Active())
        Fail(QStringLiteral("A consulta está fechada"), {});
    PostPending();
    // At the last row FEof becomes true but FCurrent stays on that row.
    if (FCurrent + 1 < FRows.size())
        ++FCurrent;
    else
        FEof = true;
}

int TFDQuery::FieldIndex(const QString& name) const
{
    const int index = FFields.indexOf(name);
    if (index < 0)
        Fail(QStringLiteral("Campo não encontrado"), name);
    return index;
}

QVariant TFDQuery::FieldByName(const QString& name) const
{
    const int index = FieldIndex(name);
    // While editing or inserting, reads see the unsaved buffer.
    if (FState == TState::Edit || FState == TState::Insert)
        return FBuffer[index];
    if (FCurrent < 0)
        return QVariant(QMetaType(FTypes[index]));
    return FRows[FCurrent][index];
}

QVariant TFDQuery::ToColumnType(int field, const QVariant& value) const
{
    // A null or invalid value is always stored as an empty variant, whatever the column type.
    if (!value.isValid() || value.isNull())
        return QVariant();
    const int type = FTypes[field];
    const bool text = value.typeId() == QMetaType::QString;
    bool ok = true;
    QVariant converted = value;
    if (IsIntegerType(type)) {
        // An empty text clears a number, as an edit box left blank would.
        if (text && value.toString().trimmed().isEmpty())
            return QVariant();
        // Text is trimmed before parsing: " 42 " gives 42, while "4x" sets ok to false and raises
        // below.
        converted = text ? QVariant(value.toString().trimmed().toLongLong(&ok)) : QVariant(value.toLongLong(&ok));
    } else if (type == QMetaType::Double) {
        if (text && value.toString().trimmed().isEmpty())
            return QVariant();
        converted = value.toDouble(&ok);
    } else if (type == QMetaType::QString && value.canConvert<QString>()) {
        converted = value.toString();
    }
    if (!ok)
        Fail(QStringLiteral("Valor inválido para o campo %1").arg(FFields.fieldName(field)), value.toString());
    return converted;
}

void TFDQuery::SetFieldByName(const QString& name, const QVariant& value)
{
    const int index = FieldIndex(name);
    if (FState != TState::Edit && FState != TState::Insert)
        Fail(QStringLiteral("O registro não está em edição"), name);
    FBuffer[index] = ToColumnType(index, value);
    // Only columns marked here are written by Post. Setting a field to its current value still
    // counts as a change.
    FChanged[index] = true;
}

void TFDQuery::Append()
{
    if (!Active())
        Fail(QStringLiteral("A consulta está fechada"), {});
    PostPending();
    if (FTable.isEmpty())
        Fail(QStringLiteral("A consulta não indica a tabela a alterar"), FCommandText);
    FBuffer = QVector<QVariant>(FFields.count());
    FChanged = QVector<bool>(FFields.count(), false);
    FState = TState::Insert;
}

void TFDQuery::Edit()
{
    // Calling Edit again, or while a new row is being inserted, keeps the buffer and its marks.
    if (FState == TState::Edit || FState == TState::Insert)
        return;
    if (!Active() || FCurrent < 0)
        Fail(QStringLiteral("Não há registro para editar"), FCommandText);
    if (FTable.isEmpty())
        Fail(QStringLiteral("A consulta não indica a tabela a alterar"), FCommandText);
    FBuffer = FRows[FCurrent];
    FChanged = QVector<bool>(FFields.count(), false);
    FState = TState::Edit;
}

void TFDQuery::Cancel()
{
    if (FState == TState::Edit || FState == TState::Insert)
        FState = TState::Browse;
    // The buffer is cleared even when nothing was being edited.
    FBuffer.clear();
    FChanged.clear();
}

void TFDQuery::Post()
{
    CheckAttached();
    // If PostInsert or PostEdit raises, the state and buffer stay as they were, so the row can be
    // fixed and posted again.
    if (FState == TState::Insert)
        PostInsert();
    else if (FState == TState::Edit)
        PostEdit();
    else
        Fail(QStringLiteral("O registro não está em edição"), FCommandText);
    FBuffer.clear();
    FChanged.clear();
}

// Moving away from a row being changed keeps the change, as a grid would.
void TFDQuery::PostPending()
{
    if (FState != TState::Edit && FState != TState::Insert)
        return;
    // Append followed by Next with no field set is cancelled, so no empty row is inserted.
    if (FChanged.contains(true))
        Post();
    else
        Cancel();
}

void TFDQuery::PostInsert()
{
    const QSqlDatabase db = Connection();
    const auto quote = [&db](const QString& name) { return Identifier(db, name, QSqlDriver::FieldName); };
    const QString table = Identifier(db, FTable, QSqlDriver::TableName);

    QVariantList values;
    for (int i = 0; i < FFields.count(); ++i) {
        if (FChanged[i])
            values << FBuffer[i];
    }
    QString sql;
    // The SQL is built only when the cache belongs to another table or another set of changed
    // columns. Changing Name and Port gives "INSERT INTO TabX (Name, Port) VALUES (?, ?)".
    if (FInsert.table != FTable || FInsert.fields != FChanged) {
        QStringList columns;
        for (int i = 0; i < FFields.count(); ++i) {
            if (FChanged[i])
                columns << quote(FFields.fieldName(i));
        }
        sql = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, columns.join(QStringLiteral(", ")),
                                           QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    }
    // The mask is stored before running; a failed prepare clears cache.table, so the next post
    // prepares again.
    FInsert.fields = FChanged;
    if (!Run(FInsert, sql, values))
        Fail(QStringLiteral("Erro no banco de dados"), FInsert.query.lastError().text());
    const QVariant id = FInsert.query.lastInsertId();

    // Read the row back so defaults the table filled in show, not only the new ID.
    const QString reread =
        FReread.table == FTable
            ? QString()
            : QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, quote(QStringLiteral("ID")));
    // This assumes the table's key column is named ID and filled by lastInsertId. Columns are
    // copied back by name, so the buffer takes defaults filled in by the table.
    if (Run(FReread, reread, {id}) && FReread.query.next()) {
        const QSqlRecord stored = FReread.query.record();
        for (int i = 0; i < FFields.count(); ++i) {
            const int at = stored.indexOf(FFields.fieldName(i));
            if (at >= 0)
                FBuffer[i] = stored.value(at);
        }
    } else {
        const int idField = FFields.indexOf(QStringLiteral("ID"));
        if (idField >= 0)
            FBuffer[idField] = id;
    }
    // finish releases the read-back statement so it holds no lock between posts.
    FReread.query.finish();
    FRows.append(FBuffer);
    // The new row is appended at the end and becomes current, whatever the query's sort order.
    FCurrent = int(FRows.size()) - 1;
    FEof = false;
    FState = TState::Browse;
}

void TFDQuery::PostEdit()
{
    const int idField = FFields.indexOf(QStringLiteral("ID"));
    // Writing back needs the ID column in the SELECT, since the UPDATE finds the row by it.
    if (idField < 0)
        Fail(QStringLiteral("A consulta não traz o campo ID da tabela %1").arg(FTable), FCommandText);
    if (!FChanged.contains(true)) {
        FState = TState::Browse;
        return;
    }

    QVariantList values;
    for (int i = 0; i < FFields.count(); ++i) {
        if (FChanged[i])
            values << FBuffer[i];
    }
    // The key comes from the stored row, not the buffer, so an edited ID updates the row that had
    // the old ID.
    const QVariant id = FRows[FCurrent][idField];
    // The ID is bound last, matching the final ? in the WHERE clause.
    values << id;
    QString sql;
    if (FUpdate.table != FTable || FUpdate.fields != FChanged) {
        const QSqlDatabase db = Connection();
        const auto quote = [&db](const QString& name) { return Identifier(db, name, QSqlDriver::FieldName); };
        QStringList assignments;
        for (int i = 0; i < FFields.count(); ++i) {
            if (FChanged[i])
                assignments << quote(FFields.fieldName(i)) + QStringLiteral(" = ?");
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                  .arg(Identifier(db, FTable, QSqlDriver::TableName), assignments.join(QStringLiteral(", ")),
                       quote(QStringLiteral("ID")));
    }
    FUpdate.fields = FChanged;
    if (!Run(FUpdate, sql, values))
        Fail(QStringLiteral("Erro no banco de dados"), FUpdate.query.lastError().text());
    // A row someone else deleted meanwhile must not look saved.
    if (FUpdate.query.numRowsAffected() == 0)
        Fail(QStringLiteral("O registro %1 da tabela %2 não existe mais").arg(id.toString(), FTable), {});
    // Only a successful update replaces the stored row. A failure leaves the query in Edit with
    // the buffer intact.
    FRows[FCurrent] = FBuffer;
    FState = TState::Browse;
}

// `sql` is empty when the cached statement fits; a statement whose connection
// was closed and opened again since (a rebuilt store) is prepared once more.
bool TFDQuery::Run(TPrepared& cache, const QString& sql, const QVariantList& values)
{
    const bool reused = sql.isEmpty();
    // A reused statement is tried once as it is (attempt 0). If that fails, it is prepared again
    // from its own text on the current connection (attempt 1). New SQL starts at attempt 1, so it
    // is prepared and run once.
    for (int attempt = reused ? 0 : 1; attempt < 2; ++attempt) {
        if (attempt == 1) {
            const QString text = reused ? cache.query.lastQuery() : sql;
            cache.query = QSqlQuery(Connection());
            cache.query.setForwardOnly(true);
            if (!cache.query.prepare(text)) {
                cache.table.clear();
                return false;
            }
            // The cache is tied to the table only after a successful prepare.
            cache.table = FTable;
        }
        for (int i = 0; i < values.size(); ++i)
            cache.query.bindValue(i, values[i]);
        if (cache.query.exec())
            return true;
    }
    return false;
}
