#pragma once
// Lab files and their events in the store. Each change that touches several rows
// runs in one transaction, so a crash leaves the old rows or the new ones.
// Failures raise TDataError; a failed change leaves the store as it was.
#include "labs/labs.h"
#include "link/kitframe.h"
#include "link/kittypes.h"

#include <QString>
#include <QVariant>
#include <vector>

class TFDQuery;

// A row of the file list or the event list as the screen shows it.
struct TLabListRow {
    int id = 0;
    QString text; // a file's name, an event's order number
    QString detail; // an event's detail line
    int labType = 0; // a file's lab, which picks its picture
};

namespace LabStore {
// The longest file name kept; the name box takes no more.
constexpr int kLabFileNameMax = 60;
// A name as it is stored: control characters as spaces, trimmed, cut to kLabFileNameMax.
QString CleanFileName(const QString& name);
// The value that keeps a name as typed in the Nome column.
QVariant StoredName(const QString& name);
// A new file row of the lab with its name, written by one statement. Returns its ID.
int CreateLabFile(TFDQuery& query, enZvoraContext labType, const QString& name);
// The files of a lab, in stored order.
std::vector<TLabListRow> ReadLabFiles(TFDQuery& query, enZvoraContext labType);
// The events of a file as the list shows them, in stored order; only the columns shown are read.
std::vector<TLabListRow> ReadEventRows(TFDQuery& query, int fileId);
// The file and every event of it.
void DeleteLabFile(TFDQuery& query, int fileId);
// Deletes event `eventId` when it belongs to `fileId` and numbers the rest 1, 2, 3...
// in stored order. False when the event is not one of the file's.
bool DeleteEvent(TFDQuery& query, int fileId, int eventId);
// Numbers the file's events 1, 2, 3... in stored order; the caller holds the transaction.
void RenumberEvents(TFDQuery& query, int fileId);
// The same in a transaction of its own.
void RenumberFile(TFDQuery& query, int fileId);
// The file's events as wire records, in stored order; a buzzer or LED file with more
// events than the kit can number raises.
std::vector<TLabEvent> ReadFileEvents(TFDQuery& query, int fileId, enZvoraContext labType);
// A new event at the end of the file with all its columns, the detail built from
// `values`, in one statement. Returns its ID; raises when the file is full.
int AppendEvent(TFDQuery& query, int fileId, enZvoraContext labType, const TEventValues& values = {});
// The stored settings of an event; false when there is no such event.
bool ReadEvent(TFDQuery& query, int eventId, TEventValues& values);
// One setting of an event and its new detail, written together. `column` is one of
// the settings columns. False when the event no longer exists.
bool SaveEventField(TFDQuery& query, int eventId, const QString& column, int value, const QString& detail);
// The file's car events as run steps, in stored order.
std::vector<TProgCarStep> ReadProgCarSteps(TFDQuery& query, int fileId);
// Moves the settings of an event one place up (-1) or down (+1) by swapping them with
// its neighbour's; IDs stay, order numbers stay 1..n. Returns the ID that holds the
// moved settings now, 0 when it cannot move.
int MoveEvent(TFDQuery& query, int fileId, int eventId, int delta);
// A copy of the event right after it; the events below move one place down. Returns
// the copy's ID, 0 when the event is not one of the file's.
int DuplicateEvent(TFDQuery& query, int fileId, enZvoraContext labType, int eventId);
// How many events the file has.
int EventCount(TFDQuery& query, int fileId);
} // namespace LabStore
