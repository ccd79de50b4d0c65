/*
 * Maps stored event rows onto the editor's values. Each entry of kEventColumns names a field, a
 * range and a member of TEventValues, and EventValuesOfRow fills every member through EditorValue,
 * which keeps the value within the editor's range.
 */
#include "labs/eventvalues.h"

#include "storage/fdquery.h"

#include <algorithm>

const TEventColumn* EventColumn(const QString& name)
{
    // Linear search by name; an unknown name gives nullptr.
    for (const TEventColumn& column : kEventColumns)
        if (name == QLatin1String(column.name))
            return &column;
    return nullptr;
}

bool InEditorRange(const TEventColumn& column, qint64 value)
{
    return value >= column.minimum && value <= column.maximum;
}

int EditorValue(const TEventColumn& column, qint64 stored)
{
    if (InEditorRange(column, stored))
        return int(stored);
    if (column.listIndex)
        return column.minimum;
    // A list index out of range falls back to the minimum; other values are clamped, so with 0 to
    // 100, a stored 150 shows as 100.
    return stored < column.minimum ? column.minimum : column.maximum;
}

TEventValues EventValuesOfRow(const TFDQuery& row)
{
    TEventValues values;
    for (const TEventColumn& column : kEventColumns)
        values.*column.member = EditorValue(column, row.FieldByName(QLatin1String(column.name)).toLongLong());
    return values;
}

int MaxFileEvents(enZvoraContext labType)
{
    return labType == ZVORA_LABPROG ? 10000 : 255;
}

QString TooManyEventsText(enZvoraContext labType)
{
    if (labType == ZVORA_LABPROG)
        return QStringLiteral("Um arquivo do carro programado pode ter no máximo %1 eventos.")
            .arg(MaxFileEvents(labType));
    return QStringLiteral("Um arquivo de buzzer ou de LED pode ter no máximo %1 eventos: o kit numera os eventos "
                          "com um byte.")
        .arg(MaxFileEvents(labType));
}
