// The lab pages on a real main window: lab files, event lists and buzzer and LED
// runs, with the frames a loopback kit receives and the rows the store keeps.
#include "labwindowrig.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// The frame the kit gets when a run stops; the tests count it and check where it falls.
const QByteArray kLabStop = ExpectByteFrame(3, 1, 1);
} // namespace

// Each slot builds its own TLabWindowRig with a main window, a store and a loopback kit, and
// checks the frames the kit gets and the rows the store keeps.
class TstLabPages : public QObject {
    Q_OBJECT

private slots:
    void ledFilePlaysOnce();
    void leavingALoopRunStopsTheKit_data();
    void leavingALoopRunStopsTheKit();
    void longUploadShowsProgressAndStops();
    void leavingDuringAnUploadEndsIt_data();
    void leavingDuringAnUploadEndsIt();
    void singleEventPlaysFromTheList();
    void playNeedsTheKitNetwork();
    void unreadableFileIsNotPlayed();
    void eachLabListsItsOwnFiles();
    void deletingAFileAsksAndTakesItsEvents();
    void deletingAnEventRenumbers();
    void deleteKeyActsOnlyOnTheFocusedEventList_data();
    void deleteKeyActsOnlyOnTheFocusedEventList();
    void failedRenumberKeepsTheOldNumbers();
    void contextFrameOnlyOnTheKitNetwork_data();
    void contextFrameOnlyOnTheKitNetwork();
    void storeFailureLeavesTheWindowUsable();
    void editingWaitsForTheRunToEnd();
    void aFileTheKitCannotNumberIsNotPlayed();
    void theEditorRefusesThe256thEvent();
    void storedTextsAreShownAsText();
};

namespace {
// Tells whether anything opened a file after Watch(): markup in a label loads the files it names.
class TOpenWatch {
public:
    // The inotify descriptor is non-blocking and watches the path for opens and reads from this
    // point on.
    explicit TOpenWatch(const QString& path) : FFd(inotify_init1(IN_NONBLOCK))
    {
        inotify_add_watch(FFd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~TOpenWatch() { ::close(FFd); }
    bool Opened() const
    {
        char buffer[4096];
        // With a non-blocking descriptor, read fails at once when no event is queued, so this
        // returns false instead of waiting; any queued event gives a positive count.
        return ::read(FFd, buffer, sizeof buffer) > 0;
    }

private:
    // Owned inotify descriptor, closed by the destructor.
    int FFd;
};
} // namespace

void TstLabPages::ledFilePlaysOnce()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Semáforo"));
    // Event 1 lasts 500 ms and event 2 lasts 1000 ms, 1500 ms in all.
    rig.AddLedEvent(file, 1, 0, 500, 2);
    rig.AddLedEvent(file, 2, 1, 1000, 0);
    rig.Open(enListBoxMenu::LAB_LED);
    QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2"}));
    // Opening the file's event page sends one frame, the same one playNeedsTheKitNetwork expects
    // first once the kit is reached.
    QVERIFY(rig.kit.WaitForCount(1, 2s));
    QCOMPARE(rig.kit.Bytes(), QList<QByteArray>{ExpectByteFrame(0, 1, 6)});
    rig.kit.Clear();

    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(5, 6s));
    QVERIFY(rig.WaitLoopEnd());
    const auto frames = rig.kit.Frames();
    // The two event frames in list order, the frame that starts the run, then two stop frames.
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectFrame(3, 0, FromHex("01 03 00 01 F4 00 02")),
                                                  ExpectFrame(3, 0, FromHex("02 05 00 03 E8 00 00")),
                                                  ExpectByteFrame(3, 2, 2), kLabStop, kLabStop}));
    // The stop comes only after the events' total time, 500 + 1000 ms, has passed since the start
    // frame.
    QVERIFY(frames.at(3).at - frames.at(2).at >= 1500ms);
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    // After the run the loop button can be used again.
    QVERIFY(rig.Find<QWidget>("RctLabPlayLoop")->isEnabled());
}

void TstLabPages::leavingALoopRunStopsTheKit_data()
{
    QTest::addColumn<QString>("way");
    // Sair, Back, Escape, the application going inactive, and closing the window each stop a loop
    // run.
    for (const char* way : {"Sair", "back", "Escape", "focus lost", "close"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

void TstLabPages::leavingALoopRunStopsTheKit()
{
    QFETCH(QString, way);
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Melodia"));
    // One 100 ms buzzer event, so a run that kept going without the loop would already have ended.
    rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime) VALUES (%1, 1, 0, 100)")
                 .arg(file));
    rig.Open(enListBoxMenu::LAB_BUZZER);
    rig.Click("RctLabPlayLoop");
    QCOMPARE(rig.Text("LbLabPlayLoop"), QStringLiteral("LOOP ON"));
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(2));
    // The second frame is the start of the run.
    QCOMPARE(rig.kit.Bytes().at(1), ExpectByteFrame(3, 2, 3));
    QVERIFY(!rig.kit.WaitForCount(3, 250ms)); // past the file's time, still playing

    if (way == "Sair")
        rig.Click("RctLabOut");
    else if (way == "back")
        rig.Click("BtBack");
    else if (way == "Escape")
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
    else if (way == "focus lost")
        rig.window->HandleApplicationEvent(TApplicationEvent::WillBecomeInactive);
    else
        rig.window->close();
    QVERIFY(rig.WaitLoopEnd());
    const auto frames = rig.kit.Bytes();
    // The frame after the start must be a stop, so nothing else was sent between them.
    QVERIFY2(frames.size() >= 3 && frames.at(2) == kLabStop, Describe(frames).constData());
    QVERIFY(!rig.window->Link().LoopThreadAlive());
    // Going inactive keeps the page, and every other way except close returns to the menu.
    if (way == "focus lost") {
        // The lab keeps its page across a deactivation, ready to play again.
        QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
        QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    } else if (way != "close") {
        QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));
    }
}

void TstLabPages::longUploadShowsProgressAndStops()
{
    TLabWindowRig rig(kKitNetwork, RealPace()); // the upload's pace is what the label shows
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Longo"));
    for (int i = 1; i <= 12; ++i)
        rig.AddLedEvent(file, i, 0, 100, 1);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    // The label shows the upload count from the moment of the click, before any frame has gone.
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("ENVIANDO 0/12"));
    QVERIFY(rig.WaitFrames(4));
    // Lets the label updates that were posted from the upload reach the widget before it is read.
    QCoreApplication::processEvents();
    QVERIFY2(rig.Text("LbLabPlayOnce").startsWith(QStringLiteral("ENVIANDO ")), qPrintable(rig.Text("LbLabPlayOnce")));
    QVERIFY(rig.Text("LbLabPlayOnce").endsWith(QStringLiteral("/12")));

    // An edit made now does not change the run that is going up.
    rig.Exec(QStringLiteral("UPDATE TabEventos SET LedTime = 9000 WHERE IDArquivo = %1").arg(file));
    // Thirteen frames: the twelve events and the frame after them.
    QVERIFY(rig.WaitFrames(13));
    // A stored 100 ms is below the LED box's 500: the kit gets what the editor shows.
    QVERIFY(rig.kit.Bytes().at(11) == ExpectFrame(3, 0, FromHex("0C 03 00 01 F4 00 01")));
    QVERIFY(rig.WaitFrames(13));
    // The label is polled while events are processed, because the change to STOP arrives through
    // the event loop.
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return rig.Text("LbLabPlayOnce") == QStringLiteral("STOP");
        },
        2s));

    // STOP during a second upload ends it after the frame in flight.
    rig.Click("RctLabPlayOnce");
    // The first run is stopped and finished before the second upload starts.
    QVERIFY(rig.WaitLoopEnd(3s));
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(2));
    rig.Click("RctLabPlayOnce");
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QVERIFY(rig.WaitLoopEnd());
    const auto frames = rig.kit.Bytes();
    // A second upload of twelve events stopped after two frames leaves at most six frames, the
    // last two being stops.
    QVERIFY2(frames.size() <= 6, Describe(frames).constData());
    QCOMPARE(frames.mid(frames.size() - 2), (QList<QByteArray>{kLabStop, kLabStop}));
}

void TstLabPages::leavingDuringAnUploadEndsIt_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Sair") << false;
    QTest::newRow("close") << true;
}

void TstLabPages::leavingDuringAnUploadEndsIt()
{
    QFETCH(bool, close);
    // Fifty events of 250 ms each.
    TLabWindowRig rig(kKitNetwork, RealPace()); // 50 events take 5 s to go up at the kit's pace
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Cinquenta"));
    for (int i = 1; i <= 50; ++i)
        rig.AddLedEvent(file, i, 1, 250, 3);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(3));
    QElapsedTimer leaving;
    // Measures how long leaving takes while frames are still being uploaded.
    leaving.start();
    if (close)
        rig.window->close();
    else
        rig.Click("RctLabOut");
    // The frame in flight and the stop frames, not the 4 s left of the upload.
    QVERIFY2(leaving.elapsed() < 1500, qPrintable(QString::number(leaving.elapsed())));
    QVERIFY(rig.WaitLoopEnd());
    rig.kit.WaitQuiet(300ms, 3s);
    const auto frames = rig.kit.Bytes();
    // Far fewer than the fifty events of the file were sent.
    QVERIFY2(frames.size() < 10, Describe(frames).constData());
    int stops = 0;
    for (const QByteArray& frame : frames)
        stops += frame == kLabStop;
    // At least one stop came, and it was not the first frame, so something had been sent before
    // it.
    QVERIFY2(stops >= 1 && frames.indexOf(kLabStop) > 0, Describe(frames).constData());
    // From the first stop on, any frame whose first byte is 3 must be a stop itself.
    for (const QByteArray& frame : frames.mid(frames.indexOf(kLabStop)))
        QVERIFY2(frame[0] != 3 || frame == kLabStop, Describe(frames).constData()); // nothing plays after the stop
}

void TstLabPages::singleEventPlaysFromTheList()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Um só"));
    // Event 1, the one played; event 2 must not be sent.
    rig.AddLedEvent(file, 1, 2, 750, 16);
    rig.AddLedEvent(file, 2, 0, 500, 0);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.kit.Clear();
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    QVERIFY(rig.kit.WaitForCount(2, 2s));
    // Nothing more comes after the event and the start frame, so no list run follows the single
    // event.
    QVERIFY(!rig.kit.WaitForCount(3, kQuietPasses));
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectFrame(3, 0, FromHex("01 04 00 02 EE 00 10")), ExpectByteFrame(3, 2, 2)}));
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    // Playing one event leaves no loop thread running.
    QVERIFY(!rig.window->Link().LoopThreadAlive());
}

void TstLabPages::playNeedsTheKitNetwork()
{
    // A network other than the kit's, so the kit cannot be reached.
    TLabWindowRig rig(QStringLiteral("CasaDaVovo"));
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Pisca"));
    rig.AddLedEvent(file, 1, 0, 500, 2);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.Click("RctLabPlayOnce");
    QCOMPARE(rig.messages.FTexts, QStringList{"Conecte-se em seu Zelvora primeiro!"});
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    // The row's play button gives a second message of its own.
    QCOMPARE(rig.messages.FTexts.size(), 2);
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
    QVERIFY(!rig.window->Link().LoopThreadAlive());

    // Once the kit is reached, the run tells it the lab first: opening the file could not.
    rig.network->Join(kKitNetwork);
    // Waits until the link reports the kit as reachable before the play is tried again.
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return rig.window->Link().KitReachable();
        },
        2s));
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(3));
    // The first three frames: the lab frame, the event, and the start.
    QCOMPARE(Describe(rig.kit.Bytes().mid(0, 3)),
             Describe({ExpectByteFrame(0, 1, 6), ExpectFrame(3, 0, FromHex("01 03 00 01 F4 00 02")),
                       ExpectByteFrame(3, 2, 2)}));
    // Stops the run so the rig closes with no loop left running.
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitLoopEnd());
}

void TstLabPages::unreadableFileIsNotPlayed()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Quebrado"));
    rig.AddLedEvent(file, 1, 0, 500, 2);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.kit.Clear();
    // Renaming the events table makes the next read of the file fail while the page still shows
    // its rows.
    rig.Exec(QStringLiteral("ALTER TABLE TabEventos RENAME TO TabEventosVelha"));
    rig.Click("RctLabPlayOnce");
    // One message for the failed read, with the button unchanged and nothing sent.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
    QVERIFY(!rig.window->Link().LoopThreadAlive());
}

void TstLabPages::eachLabListsItsOwnFiles()
{
    TLabWindowRig rig;
    // What each new file row held the moment it was written: never a row without its name.
    rig.Exec(QStringLiteral("CREATE TABLE Escritos (Nome STRING)"));
    rig.Exec(QStringLiteral("CREATE TRIGGER escrito AFTER INSERT ON TabLabFiles "
                            "BEGIN INSERT INTO Escritos VALUES (NEW.Nome); END"));
    rig.Choose(enListBoxMenu::LAB_LED);
    QCOMPARE(rig.Page(), QStringLiteral("TabLabFiles"));
    QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_LABLED);
    // Typed names are trimmed; numbers stay as typed; Return saves as "Salvar" does.
    const QStringList typed{QStringLiteral("  Aula 1 "), QStringLiteral("Aula 1"), QStringLiteral("007"),
                            QStringLiteral("1e3"), QStringLiteral("Aula \"2\"; DROP TABLE TabEventos")};
    for (int i = 0; i < typed.size(); ++i) {
        rig.Click("BtAddLabFile");
        QVERIFY(rig.Shown("LayoutLabFile"));
        // The file list's navigation is disabled while the name editor is open.
        QVERIFY(!rig.Find<QWidget>("LayoutLabFilesNav")->isEnabled());
        QTest::keyClicks(rig.Find<QLineEdit>("EdLabFileName"), typed[i]);
        // Odd passes save with Return and even passes with Salvar, so both paths are covered.
        if (i % 2)
            QTest::keyClick(rig.Find<QLineEdit>("EdLabFileName"), Qt::Key_Return);
        else
            rig.Click("BtLabFileSave");
        QVERIFY(!rig.Shown("LayoutLabFile"));
    }
    const QStringList names{"Aula 1", "Aula 1", "007", "1e3", "Aula \"2\"; DROP TABLE TabEventos"};
    QCOMPARE(rig.Texts("LVLabFiles"), names);
    QSqlQuery q(rig.Db());
    q.exec(QStringLiteral("SELECT Tipo, Nome FROM TabLabFiles ORDER BY ID"));
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    // Each file is stored with the LED lab's Tipo, 6, and its trimmed name.
    QCOMPARE(stored, (QStringList{"6:Aula 1", "6:Aula 1", "6:007", "6:1e3", "6:Aula \"2\"; DROP TABLE TabEventos"}));
    QVERIFY(rig.messages.FTexts.isEmpty());

    // A name of nothing but spaces is refused and nothing is stored; the editor stays for another try.
    for (const QString& empty : {QString(), QStringLiteral("   ")}) {
        rig.Click("BtAddLabFile");
        QTest::keyClicks(rig.Find<QLineEdit>("EdLabFileName"), empty);
        QTest::keyClick(rig.Find<QLineEdit>("EdLabFileName"), Qt::Key_Return);
        QVERIFY(rig.Shown("LayoutLabFile"));
        QCOMPARE(rig.messages.FTexts.last(), QStringLiteral("Digite um nome para o arquivo."));
        rig.Click("BtBack");
    }
    // One message for each refused name, and no other.
    QCOMPARE(rig.messages.FTexts.size(), 2);
    QCOMPARE(rig.Count("TabLabFiles"), names.size());
    QCOMPARE(rig.Count("TabEventos"), 0); // the table is still there
    const auto column = [&](const char* sql) {
        QSqlQuery q(rig.Db());
        q.exec(QLatin1String(sql));
        QStringList out;
        while (q.next())
            out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    };
    // Names recorded at insert equal the final names, so each row was written with its name and
    // not filled in later.
    QCOMPARE(column("SELECT Nome FROM Escritos"), column("SELECT Nome FROM TabLabFiles ORDER BY ID"));

    // Back with the editor open closes only the editor.
    rig.Click("BtAddLabFile");
    rig.Click("BtBack");
    QVERIFY(!rig.Shown("LayoutLabFile"));
    QCOMPARE(rig.Page(), QStringLiteral("TabLabFiles"));
    rig.Click("BtBack");
    QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));

    rig.Choose(enListBoxMenu::LAB_BUZZER);
    QVERIFY(rig.Texts("LVLabFiles").isEmpty());
    rig.Click("BtBack");
    rig.Choose(enListBoxMenu::LAB_PROG);
    QVERIFY(rig.Texts("LVLabFiles").isEmpty());
    // After leaving the lab pages, the car is back in manual mode.
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_MANUAL);
    // Leaving told the car to stop; nothing told the kit about labs or files.
    rig.kit.WaitQuiet(kQuietPasses, 2s);
    for (const QByteArray& frame : rig.kit.Bytes())
        QVERIFY2(frame[0] == 2, Hex(frame).constData());
}

void TstLabPages::deletingAFileAsksAndTakesItsEvents()
{
    TLabWindowRig rig;
    const int keep = rig.AddFile(ZVORA_LABLED, QStringLiteral("Fica"));
    const int drop = rig.AddFile(ZVORA_LABLED, QStringLiteral("Sai"));
    rig.AddLedEvent(keep, 1, 0, 500, 0);
    rig.AddLedEvent(drop, 1, 0, 500, 0);
    rig.AddLedEvent(drop, 2, 0, 500, 0);
    rig.Choose(enListBoxMenu::LAB_LED);
    rig.List("LVLabFiles")
        ->SelectId(rig.List("LVLabFiles")->Model()->IdAt(0)); // the selection must not decide which file goes

    // Answering no to the question leaves the file and all three events.
    rig.messages.FAnswer = false;
    rig.ClickInItem("LVLabFiles", 1, "BtLabFileDelete");
    QCOMPARE(rig.messages.FQuestions, QStringList{"Excluir o arquivo \"Sai\"?"});
    QCOMPARE(rig.Texts("LVLabFiles"), (QStringList{"Fica", "Sai"}));
    QCOMPARE(rig.Count("TabEventos"), 3);

    rig.messages.FAnswer = true;
    // A store that fails half-way keeps the file and every event of it.
    rig.Exec(
        QStringLiteral("CREATE TRIGGER preso BEFORE DELETE ON TabLabFiles BEGIN SELECT RAISE(ABORT, 'preso'); END"));
    rig.ClickInItem("LVLabFiles", 1, "BtLabFileDelete");
    // One message for the failed delete, with the list and events unchanged.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QCOMPARE(rig.Texts("LVLabFiles"), (QStringList{"Fica", "Sai"}));
    QCOMPARE(rig.Count("TabEventos"), 3);
    rig.messages.FTexts.clear();
    rig.Exec(QStringLiteral("DROP TRIGGER preso"));
    rig.ClickInItem("LVLabFiles", 1, "BtLabFileDelete");
    QCOMPARE(rig.Texts("LVLabFiles"), QStringList{"Fica"});
    QCOMPARE(rig.Count("TabLabFiles"), 1);
    QCOMPARE(rig.StoredEvents(keep).size(), 1);
    // Both events of "Sai" went with it; only the one of "Fica" is left.
    QCOMPARE(rig.Count("TabEventos"), 1); // nothing left that no file reaches
    QVERIFY(rig.messages.FTexts.isEmpty());
}

void TstLabPages::deletingAnEventRenumbers()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Três"));
    for (int i = 1; i <= 3; ++i)
        rig.AddLedEvent(file, i, 0, 500, 0, QStringLiteral("evento %1").arg(i));
    rig.Open(enListBoxMenu::LAB_LED);
    rig.ClickInItem("LVEvents", 1, "BtEvtDelete");
    // Deleting the middle event moves the third into place 2.
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:evento 1", "2:evento 3"}));
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2"}));

    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    QVERIFY(rig.StoredEvents(file).isEmpty());
    QVERIFY(!rig.Find<QWidget>("RctLabPlayOnce")->isEnabled()); // nothing left to play

    rig.Click("BtEvtAdd");
    rig.Click("BtEvtAdd");
    // New events start with the editor's LED defaults.
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:Led verde (500ms, OFF)", "2:Led verde (500ms, OFF)"}));
    QVERIFY(rig.Find<QWidget>("RctLabPlayOnce")->isEnabled());
}

void TstLabPages::deleteKeyActsOnlyOnTheFocusedEventList_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("left");
    // Only the list case deletes; two presses there take events 2 and 3, leaving 1.
    const QStringList all{"1:e1", "2:e2", "3:e3"};
    QTest::newRow("menu") << "menu" << all;
    QTest::newRow("car switch page") << "car" << all;
    QTest::newRow("file list") << "files" << all;
    QTest::newRow("file name box") << "name box" << all;
    QTest::newRow("event page, the window") << "window" << all;
    QTest::newRow("event page, play button") << "play" << all;
    QTest::newRow("event page, settings box") << "box" << all;
    QTest::newRow("event page, event list") << "list" << QStringList{"1:e1"};
}

void TstLabPages::deleteKeyActsOnlyOnTheFocusedEventList()
{
    QFETCH(QString, where);
    QFETCH(QStringList, left);
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Teclas"));
    for (int i = 1; i <= 3; ++i)
        rig.AddLedEvent(file, i, 0, 500, 0, QStringLiteral("e%1").arg(i));
    rig.window->activateWindow();
    // The window must be active so that key clicks go to the focused widget.
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    // The key goes where the keyboard is, as it does on a real desktop.
    const auto del = [&] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : rig.window.get(), Qt::Key_Delete);
    };
    // Each page is reached with an event chosen in the list before, so nothing is left armed by chance.
    rig.Open(enListBoxMenu::LAB_LED);
    // Event 2 is selected before every path, so a Delete that acted on the page it came from would
    // have something to delete.
    rig.ClickItem("LVEvents", 1);
    if (where == "menu" || where == "car") {
        rig.Click("RctLabOut");
        if (where == "car")
            rig.Choose(enListBoxMenu::EXPLORADOR);
    } else if (where == "files" || where == "name box") {
        rig.Click("RctLabOut");
        rig.Choose(enListBoxMenu::LAB_LED);
        if (where == "files")
            rig.List("LVLabFiles")->setFocus();
        else
            rig.Click("BtAddLabFile");
    } else if (where == "window") {
        rig.window->setFocus();
    } else if (where == "play") {
        rig.Find<QWidget>("RctLabPlayLoop")->setFocus();
    } else if (where == "box") {
        rig.Find<QWidget>("SBLedFreq")->setFocus();
    }
    // Apart from the window and car cases, the focus must be on a widget other than the window
    // itself, so the key reaches the widget under test.
    QVERIFY(where == "window" || where == "car" || QApplication::focusWidget() != rig.window.get());
    // Two presses: the second checks that the event which takes the deleted one's place can be
    // deleted by the key too.
    del();
    del();
    QCOMPARE(rig.StoredEvents(file), left);
    QCOMPARE(rig.Count("TabLabFiles"), 1);
    if (where == "list") {
        // The keyboard stayed on the list, on the event that took the place of the one deleted.
        QVERIFY(rig.List("LVEvents")->hasFocus());
        QCOMPARE(rig.Texts("LVEvents"), QStringList{"1"});
        QCOMPARE(rig.List("LVEvents")->CurrentId(), rig.List("LVEvents")->Model()->IdAt(0));
        // The LED settings are shown for the event that is now current.
        QVERIFY(rig.Shown("LytEvtLedSettings"));
    }
}

void TstLabPages::failedRenumberKeepsTheOldNumbers()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Frágil"));
    for (int i = 1; i <= 4; ++i)
        rig.AddLedEvent(file, i, 0, 500, 0, QStringLiteral("e%1").arg(i));
    // The store fails half-way through the renumbering, as a full disk or a crash would.
    rig.Exec(QStringLiteral("CREATE TRIGGER falha BEFORE UPDATE OF EvtOrder ON TabEventos WHEN OLD.EvtOrder = 4 "
                            "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END"));
    rig.Open(enListBoxMenu::LAB_LED);
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    // One message carrying the store's own error text.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.first().contains(QStringLiteral("disco cheio")));
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:e1", "2:e2", "3:e3", "4:e4"}));
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2", "3", "4"}));

    rig.Exec(QStringLiteral("DROP TRIGGER falha"));
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    // With the trigger gone, the same delete succeeds and the rest renumber from 1.
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:e2", "2:e3", "3:e4"}));
}

void TstLabPages::contextFrameOnlyOnTheKitNetwork_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("onKit");
    QTest::addColumn<QList<QByteArray>>("frames");
    // Opening a buzzer file sends one frame; opening a car file sends two.
    QTest::newRow("buzzer") << int(enListBoxMenu::LAB_BUZZER) << true << QList<QByteArray>{ExpectByteFrame(0, 1, 5)};
    QTest::newRow("programmed car") << int(enListBoxMenu::LAB_PROG) << true
                                    << QList<QByteArray>{ExpectByteFrame(0, 1, 7), ExpectByteFrame(2, 1, 2)};
    QTest::newRow("buzzer off the kit") << int(enListBoxMenu::LAB_BUZZER) << false << QList<QByteArray>{};
    QTest::newRow("programmed car off the kit") << int(enListBoxMenu::LAB_PROG) << false << QList<QByteArray>{};
}

void TstLabPages::contextFrameOnlyOnTheKitNetwork()
{
    QFETCH(int, entry);
    QFETCH(bool, onKit);
    QFETCH(QList<QByteArray>, frames);
    // "Biblioteca" is a network other than the kit's.
    TLabWindowRig rig(onKit ? kKitNetwork : QStringLiteral("Biblioteca"));
    const auto lab = entry == int(enListBoxMenu::LAB_PROG) ? ZVORA_LABPROG : ZVORA_LABBUZZER;
    rig.AddFile(lab, QStringLiteral("Um"));
    rig.Open(enListBoxMenu(entry));
    QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
    rig.kit.WaitQuiet(kQuietPasses, 2s);
    QCOMPARE(Describe(rig.kit.Bytes()), Describe(frames));
    // Left alone off the kit, so the loop tells the kit once it is reached.
    QCOMPARE(rig.window->Link().LastContextSent(), onKit ? lab : ZVORA_RESERVED);
    // The event page hides the command toolbar and shows Back.
    QVERIFY(!rig.Shown("ToolBarCmd"));
    QVERIFY(rig.Shown("BtBack"));
}

void TstLabPages::storeFailureLeavesTheWindowUsable()
{
    TLabWindowRig rig;
    // Every insert into the file table fails.
    rig.Exec(
        QStringLiteral("CREATE TRIGGER cheio BEFORE INSERT ON TabLabFiles BEGIN SELECT RAISE(ABORT, 'cheio'); END"));
    rig.Choose(enListBoxMenu::LAB_BUZZER);
    rig.Click("BtAddLabFile");
    QTest::keyClicks(rig.Find<QLineEdit>("EdLabFileName"), QStringLiteral("Nova"));
    rig.Click("BtLabFileSave");
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.first().startsWith(QStringLiteral("Não foi possível criar arquivo.")));
    QCOMPARE(rig.Count("TabLabFiles"), 0);
    // After the failed create, the page check reads TabMenu.
    QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));

    // With the file table gone the list shows why, and the menu still works.
    rig.Exec(QStringLiteral("DROP TABLE TabLabFiles"));
    rig.Click("BtBack"); // closes the editor left open
    rig.Choose(enListBoxMenu::LAB_LED);
    QCOMPARE(rig.messages.FTexts.size(), 2);
    QCOMPARE(rig.Page(), QStringLiteral("TabLabFiles"));
    rig.Click("BtBack");
    QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));
}

void TstLabPages::editingWaitsForTheRunToEnd()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Em cena"));
    for (int i = 1; i <= 3; ++i)
        rig.AddLedEvent(file, i, 0, 500, 1, QStringLiteral("e%1").arg(i));
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    rig.Open(enListBoxMenu::LAB_LED);
    rig.ClickItem("LVEvents", 1);
    // The controls that would change the list or the selected event's settings.
    const char* const editing[] = {"BtEvtAdd",   "BtEvtUp",   "BtEvtDown", "BtEvtDuplicate",
                                   "CBLedColor", "SBLedTime", "SBLedFreq"};
    for (const char* name : editing)
        QVERIFY2(rig.Find<QWidget>(name)->isEnabled(), name);
    // Loop on, then play, so the run is still going while the controls are checked.
    rig.Click("RctLabPlayLoop");
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(5));
    // The kit plays what it was sent at PLAY: nothing changes the list meanwhile.
    for (const char* name : editing)
        QVERIFY2(!rig.Find<QWidget>(name)->isEnabled(), name);
    // The row's delete action is disabled as well.
    QVERIFY(!rig.List("LVEvents")->ActionEnabled(TLabRowAction::Delete));
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    rig.List("LVEvents")->setFocus();
    QTest::keyClick(rig.List("LVEvents"), Qt::Key_Delete);
    // A direct call to the add handler, bypassing the disabled button, must also change nothing,
    // so the handler checks the run itself.
    rig.window->LabPages().Editor().BtEvtAddClick();
    // Neither the row button, the Delete key nor the direct call changed the stored events.
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:e1", "2:e2", "3:e3"}));
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitLoopEnd());
    for (const char* name : editing)
        QVERIFY2(rig.Find<QWidget>(name)->isEnabled(), name);
    QVERIFY(rig.List("LVEvents")->ActionEnabled(TLabRowAction::Delete));
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:e2", "2:e3"}));
}

void TstLabPages::aFileTheKitCannotNumberIsNotPlayed()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Longo demais"));
    QSqlDatabase db = rig.Db();
    // One transaction makes the 256 inserts quicker.
    db.transaction();
    for (int i = 1; i <= 256; ++i)
        rig.AddLedEvent(file, i, 0, 500, 1);
    db.commit();
    rig.Open(enListBoxMenu::LAB_LED);
    // The frame sent on opening is waited for and cleared, so what follows is only what the play
    // sends.
    QVERIFY(rig.kit.WaitForCount(1, 2s));
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    QCOMPARE(rig.messages.FTexts.size(), 1);
    // The message names 255, the most events the kit can number.
    QVERIFY2(rig.messages.FTexts.first().contains(QStringLiteral("255")), qPrintable(rig.messages.FTexts.first()));
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QVERIFY(!rig.kit.WaitForCount(1, 300ms));
    QVERIFY(!rig.window->Link().LoopThreadAlive());
}

void TstLabPages::theEditorRefusesThe256thEvent()
{
    TLabWindowRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Cheio"));
    QSqlDatabase db = rig.Db();
    db.transaction();
    // 254 events, one short of the limit.
    for (int i = 1; i <= 254; ++i)
        rig.Exec(
            QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime) VALUES (%1, %2, 0, 100)")
                .arg(file)
                .arg(i));
    db.commit();
    rig.Open(enListBoxMenu::LAB_BUZZER);
    rig.Click("BtEvtAdd");
    // The 255th event is accepted with no message.
    QCOMPARE(rig.StoredEvents(file).size(), 255);
    QVERIFY(rig.messages.FTexts.isEmpty());
    rig.Click("BtEvtAdd");
    QCOMPARE(rig.StoredEvents(file).size(), 255);
    // A 256th is refused, and nothing is added.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.first().contains(QStringLiteral("255")));
    rig.Click("BtEvtDuplicate"); // the new event is the selected one
    QCOMPARE(rig.StoredEvents(file).size(), 255);
    QCOMPARE(rig.messages.FTexts.size(), 2);
    // The last row is still the event added as the 255th.
    QCOMPARE(rig.StoredEvents(file).last(), QStringLiteral("255:Beep (0ms, 535Hz)"));
}

void TstLabPages::storedTextsAreShownAsText()
{
    TLabWindowRig rig;
    const QString bait = rig.workDir.filePath(QStringLiteral("segredo.png"));
    QFile png(bait);
    QVERIFY(png.open(QIODevice::WriteOnly));
    // The file has a .png name but is not an image, and it is what the markup in the texts points
    // at.
    png.write("not a picture");
    png.close();
    const QString markup = QStringLiteral("<img src=\"%1\"><b>x</b>").arg(bait);
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("arquivo"));
    // The name is set by SQL; the markup holds only double quotes, so the single-quoted literal
    // stays whole.
    rig.Exec(QStringLiteral("UPDATE TabLabFiles SET Nome = '%1' WHERE ID = %2").arg(markup).arg(file));
    rig.AddLedEvent(file, 1, 0, 500, 0, markup);
    // The watch starts after the file was written, so the test's own write is not counted.
    const TOpenWatch watch(bait);
    rig.Open(enListBoxMenu::LAB_LED);
    (void)rig.window->grab();
    rig.Click("RctLabOut");
    // The file list is shown and painted too, because the file's name holds the markup.
    rig.Choose(enListBoxMenu::LAB_LED);
    (void)rig.window->grab();
    QCoreApplication::processEvents();
    // No painting opened the picture, so the texts were not read as rich text.
    QVERIFY(!watch.Opened());
    // The list shows the markup as plain characters.
    QCOMPARE(rig.Texts("LVLabFiles"), QStringList{markup});
}

QTEST_MAIN(TstLabPages)
#include "tst_labpages.moc"
