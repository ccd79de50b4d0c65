#pragma once
// One statement for one table, run on a query the caller owns. Table and field
// names go into the statement as given (they come from the program, never from
// the user); values are bound to it, so no value can name a column or change the
// statement. Failures raise TDataError.
#include "storage/fdquery.h"

#include <QString>
#include <QVariant>

// Appends a row (setting `field` to `value` unless `field` is empty), posts it
// and leaves it in edit mode; returns its ID. With `alreadyOpen` the query must
// be open on that table already.
int InsertRecord(TFDQuery& query, const QString& table, const QString& field, const QString& value, bool alreadyOpen);
// True when row `id` existed and was updated. The query is closed afterwards.
bool UpdateFieldByID(TFDQuery& query, const QString& table, int id, const QString& field, const QVariant& value);
// Runs the DELETE as the query's command text, the value bound as text; missing
// rows are no error.
void DeleteWhere(TFDQuery& query, const QString& table, const QString& field, const QString& value);
// Leaves the query open on the selected rows, on the first. Returns 0 for none,
// the ID of a single row, -1 for several. FindID binds a value that reads as a
// decimal integer as a number, anything else as text; FindIDByText always as text.
int FindID(TFDQuery& query, const QString& table, const QString& field, const QString& value);
int FindIDByText(TFDQuery& query, const QString& table, const QString& field, const QString& value);
int FindIDByInt(TFDQuery& query, const QString& table, const QString& field, int value);
