#pragma once
// Lab packs: lab files a teacher shares as one small JSON document with a format
// version, the lab it belongs to, and each file's name and events with their stored
// columns. A pack from elsewhere is untrusted: it is checked whole against the
// editor's ranges and the file limits before anything is stored, and stored in one
// transaction.
#include "labs/eventvalues.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <vector>

class TFDQuery;

namespace LabPack {
constexpr int kFormatVersion = 1;
constexpr qint64 kMaxBytes = qint64(4) * 1024 * 1024;

struct TEvent {
    QString detail;
    // The settings columns in the order of kEventColumns; null where the store had none.
    std::array<QVariant, std::size(kEventColumns)> columns;
};

struct TFile {
    QString name;
    std::vector<TEvent> events;
};

// The pack of the given files of the lab (their events in stored order).
QByteArray Export(TFDQuery& query, enZvoraContext labType, const std::vector<int>& fileIds);
// Checks a pack for the lab. False, with what is wrong in Portuguese, at the first fault.
bool Parse(const QByteArray& bytes, enZvoraContext labType, std::vector<TFile>& files, QString& reason);
// Adds the files as new files of the lab, numbered 1..n, in one transaction; their IDs.
std::vector<int> Import(TFDQuery& query, enZvoraContext labType, const std::vector<TFile>& files);
// Reads a pack from disk, no more than kMaxBytes. False, with the reason, when it cannot.
bool ReadFile(const QString& path, QByteArray& bytes, QString& reason);
// The lab's name as the messages say it ("buzzer", "LED", "carro programado").
QString LabName(enZvoraContext labType);
} // namespace LabPack
