// Renumbering the 1000 events of one lab file the way the event list does it:
// FindID on the file, then Edit, EvtOrder, Post row by row, each post committed
// alone; next to the same work in one transaction. Beside both, the same work
// done raw: plain QSqlQuery, the file's IDs read once, then one prepared UPDATE
// run for each row. Prints name=value lines.
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kEvents = 1000;

void Renumber(TFDQuery& query, int file, int first)
{
    FindID(query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QString::number(file));
    int order = first;
    for (query.First(); !query.Eof(); query.Next()) {
        query.Edit();
        query.SetFieldByName(QStringLiteral("EvtOrder"), order++);
        query.Post();
    }
}

void RenumberRaw(QSqlDatabase& db, int file, int first)
{
    QSqlQuery select(db);
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT ID FROM TabEventos WHERE IDArquivo = ?"));
    select.addBindValue(file);
    select.exec();
    std::vector<qlonglong> ids;
    while (select.next())
        ids.push_back(select.value(0).toLongLong());
    select.finish();
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE TabEventos SET EvtOrder = ? WHERE ID = ?"));
    int order = first;
    for (const qlonglong id : ids) {
        update.bindValue(0, order++);
        update.bindValue(1, id);
        if (!update.exec())
            throw TDataError(update.lastError().text());
    }
}

double MedianMs(int runs, const std::function<void(int)>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work(run);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Print(const char* name, double value)
{
    std::printf("%s=%.2f\n", name, value);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // On the disk the store lives on: a memory file system would hide the syncs.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_storage-XXXXXX")));
    TDMdatabase dm(dir.path());
    try {
        dm.FormCreate();
        dm.init();
        const std::unique_ptr<TFDQuery> query(dm.getFDQuery());
        if (!query)
            throw TDataError(QStringLiteral("no query"));
        QSqlDatabase db = query->Connection();

        const int file =
            InsertRecord(*query, QStringLiteral("TabLabFiles"), QStringLiteral("Tipo"), QStringLiteral("3"), false);
        db.transaction();
        for (int i = 0; i < kEvents; ++i)
            InsertRecord(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QString::number(file),
                         i > 0);
        db.commit();
        query->Close();

        QSqlQuery mode(db);
        mode.exec(QStringLiteral("PRAGMA journal_mode"));
        mode.next();
        std::printf("journal_mode=%s\n", qPrintable(mode.value(0).toString()));
        mode.finish();

        constexpr int kRuns = 7;
        int next = 0; // every run writes new numbers, so no update is a no-op
        const double raw = MedianMs(kRuns, [&](int) { RenumberRaw(db, file, (next++) * kEvents); });
        const double dataset = MedianMs(kRuns, [&](int) { Renumber(*query, file, (next++) * kEvents); });
        const double rawOne = MedianMs(kRuns, [&](int) {
            db.transaction();
            RenumberRaw(db, file, (next++) * kEvents);
            db.commit();
        });
        const double datasetOne = MedianMs(kRuns, [&](int) {
            db.transaction();
            Renumber(*query, file, (next++) * kEvents);
            db.commit();
        });
        Print("renumber_1000_ms", dataset);
        Print("raw_sqlite_renumber_1000_ms", raw);
        Print("renumber_1000_ratio", dataset / raw);
        Print("renumber_1000_one_transaction_ms", datasetOne);
        Print("raw_sqlite_renumber_1000_one_transaction_ms", rawOne);
        Print("renumber_1000_one_transaction_ratio", datasetOne / rawOne);

        // What the same work costs with SQLite's default rollback journal.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        Print("renumber_1000_rollback_journal_ms",
              MedianMs(3, [&](int) { Renumber(*query, file, (next++) * kEvents); }));
    } catch (const TDataError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
