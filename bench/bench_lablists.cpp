// The lab lists at 10,000 programmed-car events, on the main window: opening the file
// until its list is painted, deleting its first event until the list shows it, and
// undoing that; importing a pack of 1000 events. Each beside a baseline of the same
// run: a plain QListView over the same strings, a bare renumbering UPDATE, one
// prepared statement in one transaction.
#include "labs/labpack.h"
#include "labwindowrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <cstdio>
#include <functional>

namespace {
constexpr int kEvents = 10000;
constexpr int kPackEvents = 1000;
constexpr int kRuns = 5;

// The copy is sorted and its middle element returned: index 2 of kRuns = 5. It needs at least one
// time.
double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void Print(const char* name, double value)
{
    std::printf("%s=%.2f\n", name, value);
    std::fflush(stdout);
}

// The list as the user sees it: laid out and drawn.
void Painted(QAbstractItemView* list)
{
    // Pending layout and update events are handled first, then the viewport is drawn at once, so
    // the timer stops only after pixels exist.
    QCoreApplication::processEvents();
    list->viewport()->repaint();
}

int FillCarFile(TLabWindowRig& rig)
{
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Longo"));
    QSqlDatabase db = rig.Db();
    // One transaction around the 10,000 prepared inserts; without it each insert would commit on
    // its own. EvtOrder runs 1 to 10,000.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, LedColor, LedFreq, LedTime, "
                                  "BuzFreq, BuzTime, PgCarMov, PgCarTime, PgCarVel, PgCarCurve) "
                                  "VALUES (?, ?, 'FRENTE (3s)', 1, 0, 500, 0, 0, 2, 3, 100, 100)"));
    for (int i = 1; i <= kEvents; ++i) {
        insert.addBindValue(file);
        insert.addBindValue(i);
        insert.exec();
    }
    db.commit();
    return file;
}

void ListFigures()
{
    TLabWindowRig rig;
    const int file = FillCarFile(rig);
    // The window must be active for the Ctrl+Z key click below to reach the list.
    rig.window->activateWindow();
    (void)QTest::qWaitForWindowActive(rig.window.get());
    TLabListView* events = nullptr;
    std::vector<double> open, remove, undo;
    for (int run = 0; run < kRuns; ++run) {
        rig.Choose(enListBoxMenu::LAB_PROG);
        QElapsedTimer timer;
        timer.start();
        rig.ClickItem("LVLabFiles", 0);
        events = rig.List("LVEvents");
        Painted(events);
        open.push_back(Ms(timer));
        if (events->Model()->rowCount() != kEvents)
            qFatal("the file did not open whole");

        timer.restart();
        // Deleting the first event makes every later event's order change, the widest renumbering
        // there is.
        rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
        Painted(events);
        remove.push_back(Ms(timer));

        timer.restart();
        QTest::keyClick(events, Qt::Key_Z, Qt::ControlModifier);
        Painted(events);
        undo.push_back(Ms(timer));
        // Both the store and the list must be whole again, or later runs would time a shorter
        // file.
        if (rig.StoredEvents(file).size() != kEvents || events->Model()->rowCount() != kEvents)
            qFatal("the undo did not bring the event back");
        // Leaving the file means the next run's click opens it afresh.
        rig.Click("RctLabOut");
    }
    // The last run scrolls the whole list too: one page per step, as a held Page Down does.
    rig.Open(enListBoxMenu::LAB_PROG);
    events = rig.List("LVEvents");
    events->setFocus();
    QElapsedTimer timer;
    timer.start();
    int pages = 0;
    // One page step per pass until the bar reaches its maximum; `pages` counts the steps, and
    // `std::max(pages, 1)` keeps the division sound when the list fits one page.
    for (; events->verticalScrollBar()->value() < events->verticalScrollBar()->maximum(); ++pages) {
        events->verticalScrollBar()->setValue(events->verticalScrollBar()->value() +
                                              events->verticalScrollBar()->pageStep());
        Painted(events);
    }
    const double scroll = Ms(timer) / std::max(pages, 1);

    QStringList strings;
    // The plain view gets the same "text, detail" strings the lab list shows.
    for (const TLabListRow& row : events->Model()->Rows())
        strings << row.text + QStringLiteral(", ") + row.detail;
    std::vector<double> plain;
    for (int run = 0; run < kRuns; ++run) {
        QListView view;
        view.resize(events->size());
        view.show();
        QStringListModel model;
        QElapsedTimer t;
        // The timer starts after the view is shown, so it covers filling the model, attaching it
        // and drawing.
        t.start();
        model.setStringList(strings);
        view.setModel(&model);
        Painted(&view);
        plain.push_back(Ms(t));
    }
    std::vector<double> bare;
    QSqlDatabase db = rig.Db();
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        db.transaction();
        QSqlQuery(db).exec(
            QStringLiteral("UPDATE TabEventos SET EvtOrder = EvtOrder + 1 WHERE IDArquivo = %1").arg(file));
        db.commit();
        bare.push_back(Ms(t));
    }
    Print("lab_list_load_10000_ms", Median(open));
    Print("baseline_plain_listview_10000_ms", Median(plain));
    Print("lab_delete_one_of_10000_ms", Median(remove));
    Print("baseline_bare_renumber_update_10000_ms", Median(bare));
    Print("undo_delete_10000_ms", Median(undo));
    Print("lab_list_scroll_page_10000_ms", scroll);
}

void PackFigures()
{
    TLabWindowRig rig;
    std::vector<LabPack::TFile> files(1);
    files[0].name = QStringLiteral("Pacote");
    for (int i = 1; i <= kPackEvents; ++i) {
        LabPack::TEvent event;
        event.detail = QStringLiteral("FRENTE (3s)");
        std::size_t at = 0;
        for (const TEventColumn& column : kEventColumns)
            event.columns[at++] = column.minimum + i % (column.maximum - column.minimum + 1);
        files[0].events.push_back(event);
    }
    rig.Choose(enListBoxMenu::LAB_PROG);
    std::vector<double> import, bare;
    for (int run = 0; run < kRuns; ++run) {
        // Written by one lab's export, read back as a user's import does: file, checks, store, list.
        const QByteArray pack = [&] {
            // A real export needs stored events, so they are imported, exported, and then both
            // tables are emptied; the timed import starts from an empty store.
            const std::vector<int> ids = LabPack::Import(*rig.window->FDQry, ZVORA_LABPROG, files);
            const QByteArray bytes = LabPack::Export(*rig.window->FDQry, ZVORA_LABPROG, ids);
            rig.Exec(QStringLiteral("DELETE FROM TabEventos"));
            rig.Exec(QStringLiteral("DELETE FROM TabLabFiles"));
            return bytes;
        }();
        const QString path = rig.workDir.filePath(QStringLiteral("pacote.json"));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(pack);
        out.close();
        QElapsedTimer timer;
        timer.start();
        if (!rig.window->LabPages().Files().ImportPack(path))
            qFatal("the pack was refused");
        Painted(rig.List("LVLabFiles"));
        import.push_back(Ms(timer));

        QSqlDatabase db = rig.Db();
        timer.restart();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, BuzFreq, BuzTime, "
                                      "LedColor, LedTime, LedFreq, PgCarMov, PgCarTime, PgCarVel, PgCarCurve) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        int order = 0;
        for (const LabPack::TEvent& event : files[0].events) {
            // The bare rows go under file ID 999 and are deleted with the rest after each run.
            insert.addBindValue(999);
            insert.addBindValue(++order);
            insert.addBindValue(event.detail);
            // Values are bound in the order of `event.columns`, so the INSERT's column list must
            // name them in that same order.
            for (const QVariant& value : event.columns)
                insert.addBindValue(value);
            insert.exec();
        }
        db.commit();
        bare.push_back(Ms(timer));
        rig.Exec(QStringLiteral("DELETE FROM TabEventos"));
        rig.Exec(QStringLiteral("DELETE FROM TabLabFiles"));
    }
    Print("pack_import_1000_ms", Median(import));
    Print("baseline_prepared_insert_1000_ms", Median(bare));
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ListFigures();
    PackFigures();
    return 0;
}
