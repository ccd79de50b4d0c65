#pragma once
// A dataset over one SQLite connection: a statement's rows fetched whole at open,
// walked with First/Next, changed with Append/Edit/Post. Each posted row is
// written at once (and committed, unless the caller opened a transaction) with
// its values bound, never spliced into the statement.
//
// A query belongs to the thread that took it from the data module and is used
// only there. Failures raise TDataError.
#include "storage/dataerror.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

class TDMdatabase;

class TFDQuery {
public:
    enum class TState { Inactive, Browse, Edit, Insert };

    ~TFDQuery();
    TFDQuery(const TFDQuery&) = delete;
    TFDQuery& operator=(const TFDQuery&) = delete;

    // The statement text last set or run, and the values bound to its "?" marks
    // in order. Setting it closes an open result.
    const QString& CommandText() const { return FCommandText; }
    const QVariantList& Params() const { return FParams; }
    void SetCommandText(const QString& sql, const QVariantList& params = {});
    // Runs the command text; returns the rows it changed.
    int ExecSQL();
    // Sets the command text and opens it: every row is read before this returns.
    void Open(const QString& sql, const QVariantList& params = {});
    // Drops the rows and any change not posted.
    void Close();

    bool Active() const { return FState != TState::Inactive; }
    TState State() const { return FState; }
    int RecordCount() const { return int(FRows.size()); }
    // 1-based number of the current posted row; 0 when there is none.
    int RecNo() const;
    bool Eof() const { return FEof; }
    void First();
    void Next();

    // Field names are matched regardless of letter case. A field of the result
    // reads as null when no row is current; an unknown name raises.
    QVariant FieldByName(const QString& name) const;
    bool HasField(const QString& name) const { return FFields.indexOf(name) >= 0; }
    void SetFieldByName(const QString& name, const QVariant& value);

    // Edit and Append work on the table named after FROM in the open SELECT,
    // whose rows are told apart by their "ID".
    void Append();
    void Edit();
    void Post();
    void Cancel();

    // This query's connection, for a caller that groups posts in one transaction.
    QSqlDatabase Connection() const;

private:
    friend class TDMdatabase;
    TFDQuery(TDMdatabase* owner, QString connectionName);
    // The store went first: its connection is gone, and every later use raises.
    void Detach();
    void CheckAttached() const;
    bool Prepare(QSqlQuery& query) const;

    int FieldIndex(const QString& name) const;
    QVariant ToColumnType(int field, const QVariant& value) const;
    void PostPending();
    void PostInsert();
    void PostEdit();
    [[noreturn]] void Fail(const QString& what, const QString& detail) const;
    // A statement prepared once for the changed fields of one table, run again
    // for every post that changes the same fields.
    struct TPrepared {
        QString table;
        QVector<bool> fields;
        QSqlQuery query;
    };
    bool Run(TPrepared& cache, const QString& sql, const QVariantList& values);

    TDMdatabase* FOwner;
    QString FConnectionName;
    QString FCommandText;
    QVariantList FParams;
    bool FDetached = false;
    QString FTable;
    TState FState = TState::Inactive;
    QSqlRecord FFields;
    QList<QVector<QVariant>> FRows;
    int FCurrent = -1;
    bool FEof = true;
    QVector<QVariant> FBuffer;
    QVector<bool> FChanged;
    QVector<int> FTypes; // of each field, read once at open
    TPrepared FUpdate;
    TPrepared FInsert;
    TPrepared FReread;
};
