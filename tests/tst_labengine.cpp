// The lab engine without a window: value tables, stored rows to wire records,
// and runs on the update loop against a loopback kit.
#include "labrig.h"
#include "labs/labs.h"
#include "labs/labstore.h"
#include "link/kitsocket.h"
#include "link/linkservice.h"
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class TstLabEngine : public QObject {
    Q_OBJECT

private slots:
    void buzzerNotes_data();
    void buzzerNotes();
    void ledColours_data();
    void ledColours();
    void blinkLabels_data();
    void blinkLabels();
    void storedRowToWireRecord_data();
    void storedRowToWireRecord();
    void onceRunWaitsOnItsDeadline();
    void loopRunGoesOnUntilStop();
    void stopDuringUploadEndsAfterTheFrameInFlight();
    void singleEventPlaysOnce();
    void killedRenumberLeavesOneNumbering_data();
    void killedRenumberLeavesOneNumbering();
};

void TstLabEngine::buzzerNotes_data()
{
    // One row per table entry, plus two indexes outside the table.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("hz");
    // The note table: step x 35 + 500.
    const int hz[kBuzNotes] = {535,  570,  605,  640,  675,  710,  745,  815,  850,  885,  920,  990,
                               1060, 1130, 1200, 1270, 1340, 1410, 1480, 1585, 1690, 1760, 1865, 1970};
    for (int i = 0; i < kBuzNotes; ++i)
        QTest::addRow("note %d", i) << i << hz[i];
    // A damaged row must not read past the table.
    QTest::newRow("below the list") << -1 << 535;
    // Both out-of-range indexes fall back to the first entry, 535.
    QTest::newRow("past the list") << 24 << 535;
}

void TstLabEngine::buzzerNotes()
{
    QFETCH(int, index);
    QFETCH(int, hz);
    // Each index is checked twice: the frequency value, and the label, which is that number
    // followed by "Hz".
    QCOMPARE(int(TLabs::CalcBuzFreq(index)), hz);
    QCOMPARE(TLabs::UpdateLbBuzFreq(index), QString::number(hz) + QStringLiteral("Hz"));
}

void TstLabEngine::ledColours_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("device");
    QTest::newRow("LED Vermelho") << 0 << 3;
    QTest::newRow("LED Verde") << 1 << 5;
    QTest::newRow("LED Amarelo") << 2 << 4;
    // Item 7 is not in the list and gets the same device as item 0.
    QTest::newRow("other") << 7 << 3;
}

void TstLabEngine::ledColours()
{
    QFETCH(int, item);
    QFETCH(int, device);
    QCOMPARE(int(TLabs::LedSelect(item)), device);
}

void TstLabEngine::blinkLabels_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("off") << 0 << "OFF";
    QTest::newRow("0,5") << 1 << "0,5Hz";
    QTest::newRow("4,5") << 9 << "4,5Hz";
    QTest::newRow("5,0") << 10 << "5,0Hz";
    QTest::newRow("10,0") << 15 << "10,0Hz";
    QTest::newRow("on") << 16 << "ON";
}

void TstLabEngine::blinkLabels()
{
    QFETCH(int, value);
    QFETCH(QString, label);
    // Brazilian on a system that writes "2.0" too.
    const QLocale system;
    // The C locale is the default only for the call, and it is restored before the comparison, so
    // a failing row never leaves it changed.
    QLocale::setDefault(QLocale::c());
    const QString shown = TLabs::UpdateLbLedFreq(value);
    QLocale::setDefault(system);
    QCOMPARE(shown, label);
}

void TstLabEngine::storedRowToWireRecord_data()
{
    QTest::addColumn<int>("lab");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("car");
    QTest::addColumn<int>("carTime");
    // Columns: BuzFreq, BuzTime, LedColor, LedTime, LedFreq, PgCarMov, PgCarVel, PgCarCurve, PgCarTime.
    const QString row = QStringLiteral("9, 300, 1, 1250, 3, 2, 100, 150, 5");
    QTest::newRow("buzzer") << int(ZVORA_LABBUZZER) << 2 << row << FromHex("02 02 00 01 2C 03 75") << QByteArray() << 0;
    QTest::newRow("led") << int(ZVORA_LABLED) << 2 << row << FromHex("02 05 00 04 E2 00 03") << QByteArray() << 0;
    // Only the order's low byte reaches the record: 300 is 0x12C, so 2C leads where order 2 gives
    // 02.
    QTest::newRow("order above 255") << int(ZVORA_LABLED) << 300 << row << FromHex("2C 05 00 04 E2 00 03")
                                     << QByteArray() << 0;
    // For the car the event record carries only the order. The movement, speed and curve go into
    // the car pack, and PgCarTime 5 comes out as the time.
    QTest::newRow("programmed car") << int(ZVORA_LABPROG) << 2 << row << FromHex("02 00 00 00 00 00 00")
                                    << FromHex("02 00 64 00 96 00") << 5;
    // Out of the editor's ranges: the kit gets what the editor shows (a list's first
    // item, a box's nearest end), never the stored bytes cut to the record's width.
    QTest::newRow("buzzer time -100 as 0")
        << int(ZVORA_LABBUZZER) << 1 << QStringLiteral("9, -100, 1, 1250, 3, 2, 100, 150, 5")
        << FromHex("01 02 00 00 00 03 75") << QByteArray() << 0;
    QTest::newRow("note 40 as (1)DÓ") << int(ZVORA_LABBUZZER) << 1
                                      << QStringLiteral("40, 3001, 1, 1250, 3, 2, 100, 150, 5")
                                      << FromHex("01 02 00 0B B8 02 17") << QByteArray() << 0;
    QTest::newRow("LED time 20000 and blink 40")
        << int(ZVORA_LABLED) << 1 << QStringLiteral("9, 300, 7, 20000, 40, 2, 100, 150, 5")
        << FromHex("01 03 00 27 10 00 10") << QByteArray() << 0;
    QTest::newRow("LED time below its box")
        << int(ZVORA_LABLED) << 1 << QStringLiteral("9, 300, 2, -100, -1, 2, 100, 150, 5")
        << FromHex("01 04 00 01 F4 00 00") << QByteArray() << 0;
    QTest::newRow("movement 99 as PARADO")
        << int(ZVORA_LABPROG) << 1 << QStringLiteral("9, 300, 1, 1250, 3, 99, 0, 500, 300")
        << FromHex("01 00 00 00 00 00 00") << FromHex("00 00 01 00 C8 00") << 120;
    QTest::newRow("car time 0 as 1") << int(ZVORA_LABPROG) << 1 << QStringLiteral("9, 300, 1, 1250, 3, -6, 101, 49, 0")
                                     << FromHex("01 00 00 00 00 00 00") << FromHex("00 00 64 00 32 00") << 1;
}

// Builds a fresh store in a temporary directory, inserts one event for file 1 and loads it through
// the same query.
void TstLabEngine::storedRowToWireRecord()
{
    QFETCH(int, lab);
    QFETCH(int, order);
    QFETCH(QString, values);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, car);
    QFETCH(int, carTime);
    QTemporaryDir dir;
    TDMdatabase store(dir.path());
    store.FormCreate();
    std::unique_ptr<TFDQuery> query(store.getFDQuery());
    QVERIFY(query);
    QVERIFY(QSqlQuery(query->Connection())
                .exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime, LedColor, "
                                     "LedTime, LedFreq, PgCarMov, PgCarVel, PgCarCurve, PgCarTime) VALUES (1, %1, %2)")
                          .arg(order)
                          .arg(values)));
    // On the fresh store the file's only row has ID 1, and FindID must report it.
    QCOMPARE(FindID(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QStringLiteral("1")), 1);
    TLabEvent event;
    TPackCar pack;
    // time starts at 0, so the rows that expect 0 show it left at 0 for labs other than the car.
    std::uint8_t time = 0;
    LoadEventFromRow(*query, enZvoraContext(lab), event, &pack, &time);
    QCOMPARE(Hex(event.ToBytes()), Hex(wire));
    // The car pack is compared only for rows that give one.
    if (!car.isEmpty())
        QCOMPARE(Hex(pack.ToBytes()), Hex(car));
    QCOMPARE(int(time), carTime);
}

void TstLabEngine::onceRunWaitsOnItsDeadline()
{
    {
        // The engine alone: while the run waits it names the moment it ends, so the loop can sleep.
        TKitReceiver kit;
        TKitSocket socket(kit.Endpoint());
        // A pacer that does nothing is installed.
        socket.SetPacer([](std::chrono::milliseconds) {});
        int stops = 0;
        // The first callback reports a total of 700 ms. The second counts each false state it
        // receives as a stop.
        TLabs lab(
            socket, [](std::uint32_t* total) { *total = 700; }, [&](bool state) { stops += !state; }, {});
        lab.SetLabMode(true);
        const auto deadline = lab.Update();
        QVERIFY(deadline);
        QCOMPARE(*deadline, lab.tIni + 700ms);
        // A second Update before the deadline returns the same deadline and reports no stop.
        QCOMPARE(lab.Update(), deadline);
        QCOMPARE(stops, 0);
        // The check is strict at 699 ms and true at exactly 700 ms, so the deadline itself counts
        // as expired.
        QVERIFY(!TLabs::TimeoutCheck(700, lab.tIni, lab.tIni + 699ms));
        QVERIFY(TLabs::TimeoutCheck(700, lab.tIni, lab.tIni + 700ms));
        lab.SetLabMode(false);
        QVERIFY(!lab.Update()); // stopped: nothing to wait for
    }
    TLabRig rig;
    // The full rig plays one 700 ms event. The gap between frames 1 and 2 shows the run waited out
    // the deadline, and the last two frames are the same closing frame.
    rig.file = {LabEvent(1, 3, 700, 2)};
    rig.lab.PlayOnce();
    QVERIFY(rig.WaitFrames(4));
    // The run ends with the loop thread, and FlagPlay is clear afterwards.
    QVERIFY(rig.handover.WaitUntil([&] { return !rig.link.LoopThreadAlive(); }, 2s));
    const auto frames = rig.kit.Frames();
    QVERIFY(frames.at(2).at - frames.at(1).at >= 700ms);
    QCOMPARE(rig.kit.Bytes().mid(2), (QList<QByteArray>{ExpectByteFrame(3, 1, 1), ExpectByteFrame(3, 1, 1)}));
    QVERIFY(!rig.lab.FlagPlay);
}

void TstLabEngine::loopRunGoesOnUntilStop()
{
    TLabRig rig;
    rig.file = {LabEvent(1, 2, 300, 885)};
    // Loop mode is chosen before play starts, and in loop mode the second frame differs from a
    // single run's.
    rig.lab.PlayLoop();
    rig.lab.PlayOnce();
    QVERIFY(rig.WaitFrames(2));
    QCOMPARE(rig.kit.Bytes().at(1), ExpectByteFrame(3, 2, 3));
    // Well past the file's 300 ms, the kit is still left to repeat it.
    QVERIFY(!rig.handover.WaitUntil([&] { return rig.kit.Count() > 2; }, 800ms));
    QVERIFY(rig.link.LoopThreadAlive());
    rig.lab.PlayOnce(); // "STOP"
    QVERIFY(rig.WaitFrames(4));
    QCOMPARE(rig.kit.Bytes().mid(2), (QList<QByteArray>{ExpectByteFrame(3, 1, 1), ExpectByteFrame(3, 1, 1)}));
}

void TstLabEngine::stopDuringUploadEndsAfterTheFrameInFlight()
{
    TLabRig rig;
    // Fifty events make the upload long enough to be stopped partway.
    for (int i = 1; i <= 50; ++i)
        rig.file.push_back(LabEvent(i, 3, 500, 1));
    rig.lab.PlayOnce();
    QVERIFY(rig.WaitFrames(3));
    const auto pressed = std::chrono::steady_clock::now();
    // The stop press returns within 50 ms, and the upload ends soon after it.
    rig.lab.PlayOnce(); // "STOP"
    QVERIFY(std::chrono::steady_clock::now() - pressed < 50ms); // the screen never waits for the upload
    QVERIFY(rig.handover.WaitUntil([&] { return !rig.link.LoopThreadAlive(); }, 2s));
    const auto frames = rig.kit.Bytes();
    QVERIFY2(rig.uploaded < 10, qPrintable(QString::number(rig.uploaded)));
    // Fewer than ten records went out, followed by exactly the two closing frames.
    QCOMPARE(frames.size(), rig.uploaded + 2);
    QCOMPARE(frames.mid(rig.uploaded), (QList<QByteArray>{ExpectByteFrame(3, 1, 1), ExpectByteFrame(3, 1, 1)}));
}

void TstLabEngine::singleEventPlaysOnce()
{
    TLabRig rig;
    // Played where the lab player plays it: never on the thread of the screens.
    std::thread([&] { rig.lab.PlayEvent(LabEvent(4, 5, 1000, 16)); }).join();
    QVERIFY(rig.kit.WaitForCount(2, 2s));
    QCOMPARE(rig.kit.Bytes(),
             (QList<QByteArray>{ExpectFrame(3, 0, FromHex("04 05 00 03 E8 00 10")), ExpectByteFrame(3, 2, 2)}));
    QVERIFY(!rig.lab.FlagPlay);
}

void TstLabEngine::killedRenumberLeavesOneNumbering_data()
{
    QTest::addColumn<int>("killAfterMs");
    // The child process is killed at several delays after its first output.
    for (int ms : {0, 40, 120, 300})
        QTest::addRow("killed after %d ms", ms) << ms;
}

void TstLabEngine::killedRenumberLeavesOneNumbering()
{
    QFETCH(int, killAfterMs);
    // Twenty thousand events make the renumbering take long enough to be cut short.
    constexpr int kEvents = 20000;
    QTemporaryDir dir;
    int file = 0;
    int first = 0;
    {
        TDMdatabase store(dir.path());
        store.FormCreate();
        std::unique_ptr<TFDQuery> query(store.getFDQuery());
        file = LabStore::CreateLabFile(*query, ZVORA_LABLED, QStringLiteral("grande"));
        QSqlDatabase db = query->Connection();
        // All rows go in under one transaction. The fresh table gives them consecutive IDs from
        // first, each with EvtOrder = ID - first + 1.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder) VALUES (?, ?)"));
        for (int i = 1; i <= kEvents; ++i) {
            insert.addBindValue(file);
            insert.addBindValue(i);
            insert.exec();
        }
        db.commit();
        QSqlQuery min(db);
        min.exec(QStringLiteral("SELECT MIN(ID) FROM TabEventos"));
        min.next();
        first = min.value(0).toInt();
    }

    QProcess child;
    // The child gets the store's directory, the file and the first ID. Waiting for its first
    // output makes the kill delay count from the moment it is running.
    child.start(QStringLiteral(LAB_RENUMBER_CHILD), {dir.path(), QString::number(file), QString::number(first)});
    QVERIFY(child.waitForReadyRead(10000));
    QThread::msleep(ulong(killAfterMs));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // finished is true only if the child printed "done" before it died.
    const bool finished = child.readAllStandardOutput().contains("done");

    // The store is reopened in this process after the kill, the way a restart would open it.
    TDMdatabase store(dir.path());
    store.FormCreate();
    std::unique_ptr<TFDQuery> query(store.getFDQuery());
    QSqlQuery check(query->Connection());
    // The SUM counts rows whose order is one lower than first inserted: 0 under the old numbering,
    // every remaining row under the new one.
    check.exec(QStringLiteral("SELECT COUNT(*), MIN(ID), SUM(EvtOrder = ID - %1), MIN(EvtOrder), MAX(EvtOrder) "
                              "FROM TabEventos WHERE IDArquivo = %2")
                   .arg(first)
                   .arg(file));
    QVERIFY(check.next());
    const int count = check.value(0).toInt();
    // The row count decides which numbering was found. A full count must come with no "done", and
    // the first event still in place with orders 1 to 20000.
    if (count == kEvents) {
        // The old rows and numbers, untouched.
        QVERIFY(!finished);
        QCOMPARE(check.value(1).toInt(), first);
        QCOMPARE(check.value(2).toInt(), 0);
        QCOMPARE(check.value(3).toInt(), 1);
        QCOMPARE(check.value(4).toInt(), kEvents);
    } else {
        // The first event gone and every other one numbered one lower.
        QCOMPARE(count, kEvents - 1);
        QCOMPARE(check.value(1).toInt(), first + 1);
        QCOMPARE(check.value(2).toInt(), kEvents - 1);
    }
}

QTEST_GUILESS_MAIN(TstLabEngine)
#include "tst_labengine.moc"
