#pragma once
// Lab files and their events in the store. Each change that touches several rows
// runs in one transaction, so a crash leaves the old rows or the new ones.
// Failures raise TDataError; a failed change leaves the store as it was.
#include "link/kitframe.h"
#include "link/kittypes.h"

#include <QString>
#include <vector>

class TFDQuery;

namespace LabStore {
// A new file row of the lab with its name, written by one statement. Returns its ID.
int CreateLabFile(TFDQuery& query, enZvoraContext labType, const QString& name);
// The file and every event of it.
void DeleteLabFile(TFDQuery& query, int fileId);
// Deletes event `eventId` when it belongs to `fileId` and numbers the rest 1, 2, 3...
// in stored order. False when the event is not one of the file's.
bool DeleteEvent(TFDQuery& query, int fileId, int eventId);
// Numbers the file's events 1, 2, 3... in stored order; the caller holds the transaction.
void RenumberEvents(TFDQuery& query, int fileId);
// The same in a transaction of its own.
void RenumberFile(TFDQuery& query, int fileId);
// The file's events as wire records, in stored order.
std::vector<TLabEvent> ReadFileEvents(TFDQuery& query, int fileId, enZvoraContext labType);
// A new event at the end of the file, with the values a new event starts with. Returns its ID.
int AppendEvent(TFDQuery& query, int fileId, enZvoraContext labType);
} // namespace LabStore
