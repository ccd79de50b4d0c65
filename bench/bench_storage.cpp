// Renumbering the 1000 events of one lab file the way the event list does it:
// FindID on the file, then Edit, EvtOrder, Post row by row, each post committed
// alone; next to the same work in one transaction. Prints name=value lines.
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    std::printf("%s=%.1f\n", name, value);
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

        const int file = InsertRecord(*query, QStringLiteral("TabLabFiles"), QStringLiteral("Tipo"),
                                      QStringLiteral("3"), false);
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

        Print("renumber_1000_ms", MedianMs(5, [&](int run) { Renumber(*query, file, run * kEvents); }));
        Print("renumber_1000_one_transaction_ms", MedianMs(5, [&](int run) {
                  db.transaction();
                  Renumber(*query, file, run * kEvents);
                  db.commit();
              }));

        // What the same work costs with SQLite's default rollback journal.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        Print("renumber_1000_rollback_journal_ms",
              MedianMs(3, [&](int run) { Renumber(*query, file, run * kEvents); }));
    } catch (const TDataError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
