#pragma once
// One statement for one table, run on a query the caller owns. Table and field
// names go into the statement as given; a quoted value is a double-quoted token,
// which SQLite reads as text when it names no column. Failures raise TDataError.
#include "storage/fdquery.h"

#include <QString>
#include <QVariant>

// Appends a row (setting `field` to `value` unless `field` is empty), posts it
// and leaves it in edit mode; returns its ID. With `alreadyOpen` the query must
// be open on that table already.
int InsertRecord(TFDQuery& query, const QString& table, const QString& field, const QString& value, bool alreadyOpen);
// True when row `id` existed and was updated. The query is closed afterwards.
bool UpdateFieldByID(TFDQuery& query, const QString& table, int id, const QString& field, const QVariant& value);
// Runs the DELETE as the query's command text; missing rows are no error.
void DeleteWhere(TFDQuery& query, const QString& table, const QString& field, const QString& value);
// Leaves the query open on the selected rows, on the first. Returns 0 for none,
// the ID of a single row, -1 for several.
int FindID(TFDQuery& query, const QString& table, const QString& field, const QString& value);
int FindIDByText(TFDQuery& query, const QString& table, const QString& field, const QString& value);
int FindIDByInt(TFDQuery& query, const QString& table, const QString& field, int value);
