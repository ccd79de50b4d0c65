#pragma once
// The main window with the lab pages on a loopback kit, and the rows its store keeps.
#include "labs/lablists.h"
#include "windowrig.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>

using namespace std::chrono_literals;

struct TLabWindowRig : TWindowRig {
    using TWindowRig::TWindowRig;

    QSqlDatabase Db() { return window->FDQry->Connection(); }
    int Exec(const QString& sql)
    {
        QSqlQuery q(Db());
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.lastInsertId().toInt();
    }
    int AddFile(enZvoraContext lab, const QString& name)
    {
        return Exec(QStringLiteral("INSERT INTO TabLabFiles (Tipo, Nome) VALUES (%1, '%2')").arg(int(lab)).arg(name));
    }
    int AddLedEvent(int file, int order, int colour, int time, int blink, const QString& detail = {})
    {
        return Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, LedColor, LedTime, LedFreq, Detail) "
                                   "VALUES (%1, %2, %3, %4, %5, '%6')")
                        .arg(file)
                        .arg(order)
                        .arg(colour)
                        .arg(time)
                        .arg(blink)
                        .arg(detail));
    }
    // Rows as sqlite3 would show them: "order:detail" in stored order.
    QStringList StoredEvents(int file)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT EvtOrder, Detail FROM TabEventos WHERE IDArquivo = %1 ORDER BY ID").arg(file));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
        return out;
    }
    // Every column of every event of the file, as sqlite3 quotes them, in stored order.
    QStringList Rows(int file)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT quote(ID) || '|' || quote(IDArquivo) || '|' || quote(EvtOrder) || '|' || "
                              "quote(Detail) || '|' || quote(LedColor) || '|' || quote(LedFreq) || '|' || "
                              "quote(LedTime) || '|' || quote(BuzFreq) || '|' || quote(BuzTime) || '|' || "
                              "quote(PgCarTime) || '|' || quote(PgCarMov) || '|' || quote(PgCarVel) || '|' || "
                              "quote(PgCarCurve) FROM TabEventos WHERE IDArquivo = %1 ORDER BY ID")
                   .arg(file));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    int Count(const QString& table)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        q.next();
        return q.value(0).toInt();
    }
    TLabListView* List(const char* name) { return Find<TLabListView>(name); }
    QStringList Texts(const char* name)
    {
        QStringList out;
        for (const TLabListRow& row : List(name)->Model()->Rows())
            out << row.text;
        return out;
    }
    QStringList Details(const char* name)
    {
        QStringList out;
        for (const TLabListRow& row : List(name)->Model()->Rows())
            out << row.detail;
        return out;
    }
    // A click on the row, beside its buttons.
    void ClickItem(const char* name, int row)
    {
        TLabListView* list = List(name);
        const QModelIndex index = list->Model()->index(row);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).topLeft() + QPoint(20, 14));
    }
    // A click on a button of the row ("BtEvtPlay", "BtEvtDelete", "BtLabFileDelete").
    void ClickInItem(const char* listName, int row, const char* button)
    {
        TLabListView* list = List(listName);
        const TLabRowAction action = QByteArray(button) == "BtEvtPlay" ? TLabRowAction::Play : TLabRowAction::Delete;
        list->scrollTo(list->Model()->index(row));
        const QRect rect = list->ActionRect(row, action);
        QVERIFY(!rect.isEmpty());
        QVERIFY(list->viewport()->rect().contains(rect.center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    bool RowPlaying(int row) { return List("LVEvents")->Model()->index(row).data(TLabListModel::PlayingRole).toBool(); }
    QString Page() { return Find<QStackedWidget>("TabMain")->currentWidget()->objectName(); }
    bool WaitFrames(int count, std::chrono::milliseconds limit = 5s)
    {
        return window->UiThread().WaitUntil([&] { return kit.Count() >= count; }, limit);
    }
    bool WaitLoopEnd(std::chrono::milliseconds limit = 3s)
    {
        // Events too: a key's release reaches the window a moment after it (auto-repeat check).
        QElapsedTimer waited;
        waited.start();
        bool ended = false;
        while (!ended && waited.elapsed() < limit.count()) {
            ended = window->UiThread().WaitUntil([&] { return !window->Link().LoopThreadAlive(); }, 20ms);
            QCoreApplication::processEvents();
        }
        return ended;
    }
    // Opens the lab and the file on row `row` of its list, and waits until the frames
    // of opening it (on the kit network) have reached the kit.
    void Open(enListBoxMenu lab, int row = 0)
    {
        Choose(lab);
        ClickItem("LVLabFiles", row);
        WaitLoopEnd();
        kit.Flush(3s);
    }
};
