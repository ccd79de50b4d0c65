#pragma once
// The main window with the lab pages on a loopback kit, and the rows its store keeps.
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
    int Count(const QString& table)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        q.next();
        return q.value(0).toInt();
    }
    QListWidget* List(const char* name) { return Find<QListWidget>(name); }
    QStringList Texts(const char* name)
    {
        QStringList out;
        for (int i = 0; i < List(name)->count(); ++i)
            out << List(name)->item(i)->text();
        return out;
    }
    void ClickItem(const char* name, int row)
    {
        QListWidget* list = List(name);
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).topLeft() + QPoint(12, 12));
    }
    // A button inside an item's row widget.
    void ClickInItem(const char* listName, int row, const char* button)
    {
        QListWidget* list = List(listName);
        QWidget* rowWidget = list->itemWidget(list->item(row));
        QVERIFY(rowWidget);
        auto* found = rowWidget->findChild<QPushButton*>(QLatin1String(button));
        QVERIFY(found);
        QVERIFY(found->isVisible());
        QTest::mouseClick(found, Qt::LeftButton);
    }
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
