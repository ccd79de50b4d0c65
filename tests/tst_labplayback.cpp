// Programmed-car runs and single events on a real main window: the frames a loopback
// kit receives and their holds, stopping a run every way a user leaves, one playback
// at a time, and a store that fails when a run should start.
#include "labwindowrig.h"

#include <QComboBox>
#include <QElapsedTimer>

namespace {
// One step of a programmed-car file as the tests write it to the store: a movement code, speed,
// curve and a time counted in kUnit steps.
struct TCarEvent {
    int move, speed, curve, time;
};

struct TPlaybackRig : TLabWindowRig {
    using TLabWindowRig::TLabWindowRig;

    // Inserts one car row into TabEventos for the given file and order, tagged 'carro', and
    // returns what Exec returns; onePlaybackAtATime passes that value to LVEventsButtonClick as
    // the new event's id.
    int AddCarEvent(int file, int order, const TCarEvent& e)
    {
        return Exec(
            QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, PgCarMov, PgCarVel, PgCarCurve, "
                           "PgCarTime) VALUES (%1, %2, 'carro', %3, %4, %5, %6)")
                .arg(file)
                .arg(order)
                .arg(e.move)
                .arg(e.speed)
                .arg(e.curve)
                .arg(e.time));
    }
    // Opens the programmed-car file and forgets the frames of entering it.
    void OpenCar()
    {
        // Entering the file makes the kit receive two frames. The helper waits for both, then for
        // a quiet spell, and clears them, so every later frame check sees only what a playback
        // sends.
        Open(enListBoxMenu::LAB_PROG);
        kit.WaitForCount(2, 2s);
        kit.WaitQuiet(150ms, 1s);
        kit.Clear();
    }
    TLabPages& Pages() { return window->LabPages(); }
    // Polls on the window's UI thread, pumping events on each pass so the run can report its end,
    // until the run is no longer playing or the limit passes; the result is what WaitUntil
    // returns.
    bool WaitIdle(std::chrono::milliseconds limit)
    {
        return window->UiThread().WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !Pages().Run().Playing();
            },
            limit);
    }
    // The play button's fill, compared with kRed while a run is going and with kGreen when idle.
    QColor PlayFill() { return Find<TRectButton>("RctLabPlayOnce")->Fill(); }
};

const QColor kGreen(0x79, 0xF5, 0x42);
const QColor kRed(0xF1, 0x08, 0x08);
// One time step is 864 ms, so an event's hold is its time times this; a time of 3 gives 2592 ms.
constexpr auto kUnit = std::chrono::microseconds(864000);

// A frame counts as movement only when it is 12 bytes long, its first two bytes are 2 and 0, and
// its third byte is non-zero.
bool IsMovement(const QByteArray& frame)
{
    return frame.size() == 12 && frame[0] == 2 && frame[1] == 0 && frame[2] != 0;
}
} // namespace

// Lets QList<TCarEvent> be a QTest data column.
Q_DECLARE_METATYPE(QList<TCarEvent>)

class TstLabPlayback : public QObject {
    Q_OBJECT

private slots:
    // Each _data slot fills the rows of the test slot of the same name, which QtTest then runs
    // once per row.
    void fileRunSendsEachStepWithItsHold_data();
    void fileRunSendsEachStepWithItsHold();
    void everyWayOfLeavingStopsTheCar_data();
    void everyWayOfLeavingStopsTheCar();
    void singleCarEventKeepsTheEditorAndStops();
    void onePlaybackAtATime();
    void leavingStopsASingleEventTheKitStillPlays();
    void storeFailureAtPlayStopsTheCarAndFreesTheControls();
    void offTheKitNetworkNothingPlays();
    void stopWorksAfterTheKitNetworkIsGone();
    void movementNamesReachTheKitAsTheirCodes_data();
    void movementNamesReachTheKitAsTheirCodes();
};

void TstLabPlayback::fileRunSendsEachStepWithItsHold_data()
{
    QTest::addColumn<QList<TCarEvent>>("events");
    QTest::addColumn<QList<QByteArray>>("frames");
    // FRENTE at speed 100 and curve 100 for 3 units: movement, about 2.6 s, stop.
    QTest::newRow("FRENTE 3") << QList<TCarEvent>{{2, 100, 100, 3}}
                              << QList<QByteArray>{ExpectFrame(2, 0, FromHex("02 00 64 00 64 00")),
                                                   ExpectFrame(2, 0, FromHex("00 00 64 00 64 00"))};
    // Two events give four frames, a movement and then a stop for each, and the stop keeps the
    // event's speed and curve.
    QTest::newRow("two events") << QList<TCarEvent>{{1, 50, 150, 1}, {5, 80, 120, 2}}
                                << QList<QByteArray>{ExpectCarSettings(1, 50, 150), ExpectCarSettings(0, 50, 150),
                                                     ExpectCarSettings(5, 80, 120), ExpectCarSettings(0, 80, 120)};
}

void TstLabPlayback::fileRunSendsEachStepWithItsHold()
{
    QFETCH(QList<TCarEvent>, events);
    QFETCH(QList<QByteArray>, frames);
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Percurso"));
    // Orders start at 1, so the list's first row is the first event.
    for (int i = 0; i < events.size(); ++i)
        rig.AddCarEvent(file, i + 1, events[i]);
    rig.OpenCar();

    // Starting the run turns the button into STOP, locks the editor's controls and leaves only the
    // button itself enabled, so the run can still be stopped.
    rig.Click("RctLabPlayOnce");
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("STOP"));
    QCOMPARE(rig.PlayFill(), kRed);
    for (const char* name : {"LVEvents", "BtEvtAdd", "ComboBoxPgCarMovimento", "SpinBoxPgCarTempo",
                             "TrackBarLabProgCarCurve", "TrackBarLabProgCarVel"})
        QVERIFY2(!rig.Find<QWidget>(name)->isEnabled(), name);
    QVERIFY(rig.Find<QWidget>("RctLabPlayOnce")->isEnabled());
    QVERIFY(rig.WaitFrames(1));
    // The first row must be marked as playing within a second of the first frame.
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return rig.RowPlaying(0);
        },
        1s));

    QVERIFY(rig.WaitIdle(10s));
    const auto received = rig.kit.Frames();
    // Checks the exact sequence before timing it, so the pair indexing below always finds a
    // movement frame and its stop.
    QCOMPARE(Describe(rig.kit.Bytes()), Describe(frames));
    for (int i = 0; i < events.size(); ++i) {
        // The hold is the time from an event's movement frame to its stop frame. For time 3 the
        // wanted hold is 2592 ms, and anything from 2587 ms up to 2892 ms passes.
        const auto hold = received[2 * i + 1].at - received[2 * i].at;
        const auto wanted = events[i].time * kUnit;
        QVERIFY2(hold >= wanted - 5ms && hold < wanted + 300ms,
                 qPrintable(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(hold).count())));
    }
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QCOMPARE(rig.PlayFill(), kGreen);
    QVERIFY(rig.Find<QWidget>("LVEvents")->isEnabled());
    QVERIFY(rig.Find<QWidget>("BtEvtAdd")->isEnabled());
    QVERIFY(!rig.RowPlaying(0));
}

void TstLabPlayback::everyWayOfLeavingStopsTheCar_data()
{
    QTest::addColumn<QString>("way");
    // One row for each way a user can leave: the STOP button, the Sair button, back, the Escape
    // key, losing application focus and closing the window.
    for (const char* way : {"STOP", "Sair", "back", "Escape", "focus lost", "close"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

void TstLabPlayback::everyWayOfLeavingStopsTheCar()
{
    QFETCH(QString, way);
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Longe"));
    // Two ten-unit events, each with an 8640 ms hold, so leaving always falls inside the first
    // event's hold.
    rig.AddCarEvent(file, 1, {2, 100, 100, 10});
    rig.AddCarEvent(file, 2, {1, 100, 100, 10});
    rig.OpenCar();
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(1));
    QTest::qWait(100); // in the middle of the 8.6 s hold

    QElapsedTimer leaving;
    leaving.start();
    if (way == "STOP")
        rig.Click("RctLabPlayOnce");
    else if (way == "Sair")
        rig.Click("RctLabOut");
    else if (way == "back")
        rig.Click("BtBack");
    else if (way == "Escape")
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
    else if (way == "focus lost")
        rig.window->HandleApplicationEvent(TApplicationEvent::WillBecomeInactive);
    else
        rig.window->close();
    // The worker has ended: nothing of the run is left to send. (Escape's release
    // reaches the window a moment later, once it is known not to be an auto-repeat.)
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Pages().Run().Playing(), 500);
    // Under one second means leaving cut the hold short instead of waiting for it to end.
    QVERIFY2(leaving.elapsed() < 1000, qPrintable(QString::number(leaving.elapsed())));
    QVERIFY(rig.kit.WaitForCount(2, 1s));
    const auto frames = rig.kit.Frames();
    // The second frame the kit receives must be the stop frame.
    QCOMPARE(Hex(frames.at(1).bytes), Hex(ExpectFrame(2, 0, FromHex("00 00 64 00 64 00"))));
    rig.kit.WaitQuiet(kQuietPasses, 3s);
    // After the first frame no movement may arrive, which shows the second event never started.
    for (const QByteArray& frame : rig.kit.Bytes().mid(1))
        QVERIFY2(!IsMovement(frame), Describe(rig.kit.Bytes()).constData());

    // STOP and focus loss keep the user in the editor with the controls freed. Sair, back and
    // Escape return to the menu. After close no page is checked.
    if (way == "STOP" || way == "focus lost") {
        QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
        QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
        QCOMPARE(rig.PlayFill(), kGreen);
        QVERIFY(rig.Find<QWidget>("LVEvents")->isEnabled());
        QVERIFY(rig.Find<QWidget>("ComboBoxPgCarMovimento")->isEnabled());
        QVERIFY(!rig.RowPlaying(0));
    } else if (way != "close") {
        QCOMPARE(rig.Page(), QStringLiteral("TabMenu"));
    }
}

void TstLabPlayback::singleCarEventKeepsTheEditorAndStops()
{
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Um"));
    rig.AddCarEvent(file, 1, {6, 70, 180, 10});
    rig.OpenCar();
    // Plays one row on its own instead of the whole file.
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    QVERIFY(rig.WaitFrames(1));
    QCOMPARE(Hex(rig.kit.Bytes().at(0)), Hex(ExpectCarSettings(6, 70, 180)));
    // The editor stays usable; the play button stops the moving car.
    QVERIFY(rig.Find<QWidget>("LVEvents")->isEnabled());
    QVERIFY(rig.Find<QWidget>("ComboBoxPgCarMovimento")->isEnabled());
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("STOP"));
    rig.Click("RctLabPlayOnce");
    // The run has already ended when the click returns, before the stop frame is seen.
    QVERIFY(!rig.Pages().Run().Playing());
    QVERIFY(rig.kit.WaitForCount(2, 1s));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectCarSettings(6, 70, 180), ExpectCarSettings(0, 70, 180)}));
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
}

void TstLabPlayback::onePlaybackAtATime()
{
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Dois"));
    rig.AddCarEvent(file, 1, {2, 100, 100, 10});
    // Keeps the second event's id so its Play can be called directly below.
    const int second = rig.AddCarEvent(file, 2, {1, 100, 100, 1});
    rig.OpenCar();
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    QVERIFY(rig.WaitFrames(1));
    // While the first moves, the others' Play is off, and a Play that gets through is refused.
    QVERIFY(!rig.List("LVEvents")->ActionEnabled(TLabRowAction::Play));
    // Calls the row handler directly, skipping the disabled action, to show that the handler
    // refuses too.
    rig.Pages().Editor().LVEventsButtonClick(second);
    QCOMPARE(rig.messages.FTexts, QStringList{QStringLiteral("Aguarde o fim da reprodução em andamento.")});
    // No second frame arrives within the quiet passes, so the refused Play sent nothing.
    QVERIFY(!rig.kit.WaitForCount(2, kQuietPasses));
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.kit.WaitForCount(2, 1s));
    // Once the car is stopped, the rows' Play is available again.
    QVERIFY(rig.List("LVEvents")->ActionEnabled(TLabRowAction::Play));

    // A single LED event while its file loops on the kit is refused as well.
    TPlaybackRig led;
    const int ledFile = led.AddFile(ZVORA_LABLED, QStringLiteral("Pisca"));
    const int blink = led.AddLedEvent(ledFile, 1, 0, 500, 2);
    led.Open(enListBoxMenu::LAB_LED);
    // Turns on looping before playing, so the file keeps repeating on the kit.
    led.Click("RctLabPlayLoop");
    led.Click("RctLabPlayOnce");
    QVERIFY(led.WaitFrames(3));
    led.kit.Clear();
    led.Pages().Editor().LVEventsButtonClick(blink);
    QCOMPARE(led.messages.FTexts.size(), 1);
    // The refused single event sends nothing to the kit.
    QVERIFY(!led.kit.WaitForCount(1, kQuietPasses));
    led.Click("RctLabPlayOnce");
    QVERIFY(led.WaitLoopEnd());

    // Two quick Plays of a single LED event: the second waits for no one, it is refused.
    led.kit.Clear();
    led.messages.FTexts.clear();
    led.Pages().Editor().LVEventsButtonClick(blink);
    led.Pages().Editor().LVEventsButtonClick(blink);
    // Only the first click's two frames arrive; no third ever does, and the single message belongs
    // to the second click.
    QVERIFY(led.kit.WaitForCount(2, 1s));
    QVERIFY(!led.kit.WaitForCount(3, kQuietPasses));
    QCOMPARE(led.messages.FTexts.size(), 1);
}

void TstLabPlayback::leavingStopsASingleEventTheKitStillPlays()
{
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Longo"));
    // A long LED event, which the kit keeps playing after the app has finished sending it.
    rig.AddLedEvent(file, 1, 1, 5000, 4);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.kit.Clear();
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    QVERIFY(rig.WaitFrames(2));
    // The app's worker is idle within a second and the button reads PLAY, while the kit is still
    // playing the event.
    QVERIFY(rig.WaitIdle(1s));
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    rig.Click("RctLabOut");
    // Leaving must still send frames to end what the kit is playing, checked against the first
    // three.
    QVERIFY(rig.kit.WaitForCount(3, 1s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(0, 3)), Describe({ExpectFrame(3, 0, FromHex("01 05 00 13 88 00 04")),
                                                            ExpectByteFrame(3, 2, 2), ExpectByteFrame(3, 1, 1)}));
}

void TstLabPlayback::storeFailureAtPlayStopsTheCarAndFreesTheControls()
{
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Quebrado"));
    rig.AddCarEvent(file, 1, {2, 100, 100, 2});
    rig.OpenCar();
    // Renaming the events table makes the run fail to read its events when Play is pressed.
    rig.Exec(QStringLiteral("ALTER TABLE TabEventos RENAME TO TabEventosVelha"));
    rig.Click("RctLabPlayOnce");
    // The failure shows one message and leaves no run in progress.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(!rig.Pages().Run().Playing());
    QVERIFY(rig.kit.WaitForCount(1, 1s));
    rig.kit.WaitQuiet(kQuietPasses, 2s);
    // Exactly one frame reaches the kit, and it is not a movement, so the car is left stopped.
    QCOMPARE(rig.kit.Bytes().size(), 1);
    QVERIFY(!IsMovement(rig.kit.Bytes().at(0)));
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QCOMPARE(rig.PlayFill(), kGreen);
    QVERIFY(rig.Find<QWidget>("LVEvents")->isEnabled());
    QVERIFY(rig.Find<QWidget>("RctLabPlayOnce")->isEnabled());

    // With the store back the same file plays.
    rig.Exec(QStringLiteral("ALTER TABLE TabEventosVelha RENAME TO TabEventos"));
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(1));
    QCOMPARE(Hex(rig.kit.Bytes().at(0)), Hex(ExpectCarSettings(2, 100, 100)));
    // Stops the run before the rig is destroyed.
    rig.Click("RctLabPlayOnce");
}

void TstLabPlayback::offTheKitNetworkNothingPlays()
{
    // Builds the rig on a network other than the default one, so the kit cannot be reached.
    TPlaybackRig rig(QStringLiteral("CasaDaVovo"));
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Fora"));
    rig.AddCarEvent(file, 1, {2, 100, 100, 1});
    rig.Open(enListBoxMenu::LAB_PROG);
    rig.Click("RctLabPlayOnce");
    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    // Each of the two Play attempts shows the same message and sends nothing.
    QCOMPARE(rig.messages.FTexts, QStringList(2, QStringLiteral("Conecte-se em seu Zelvora primeiro!")));
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
    QVERIFY(!rig.Pages().Run().Playing());
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
}

void TstLabPlayback::stopWorksAfterTheKitNetworkIsGone()
{
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Laço"));
    rig.AddLedEvent(file, 1, 0, 500, 2);
    rig.Open(enListBoxMenu::LAB_LED);
    rig.Click("RctLabPlayLoop");
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(3));
    // Moves to another network while the loop is running, then waits until the link reports that
    // the kit is unreachable.
    rig.network->Join(QStringLiteral("CasaDaVovo"));
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !rig.window->Link().KitReachable();
        },
        2s));
    // Stopping still works without the kit and shows no message.
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.messages.FTexts.isEmpty());
    QCOMPARE(rig.Text("LbLabPlayOnce"), QStringLiteral("PLAY"));
    QVERIFY(rig.WaitLoopEnd());
}

void TstLabPlayback::movementNamesReachTheKitAsTheirCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    // The kit's movement table, name by name, with the number it knows it by.
    QTest::newRow("PARADO") << QStringLiteral("PARADO") << 0;
    QTest::newRow("TRAS") << QStringLiteral("TRAS") << 1;
    QTest::newRow("FRENTE") << QStringLiteral("FRENTE") << 2;
    QTest::newRow("TRAS_ESQUERDA") << QStringLiteral("TRAS_ESQUERDA") << 3;
    QTest::newRow("TRAS_DIREITA") << QStringLiteral("TRAS_DIREITA") << 4;
    QTest::newRow("FRENTE_ESQUERDA") << QStringLiteral("FRENTE_ESQUERDA") << 5;
    QTest::newRow("FRENTE_DIREITA") << QStringLiteral("FRENTE_DIREITA") << 6;
}

// The movement list of the programmed car: the item a user picks by its name is the
// movement the kit receives, and the event's line in the list names it.
void TstLabPlayback::movementNamesReachTheKitAsTheirCodes()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    TPlaybackRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Nomes"));
    rig.OpenCar();
    rig.Click("BtEvtAdd");
    auto* movements = rig.Find<QComboBox>("ComboBoxPgCarMovimento");
    const int item = movements->findText(name);
    QVERIFY(item >= 0);
    movements->setCurrentIndex(item);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, the way a user's
    // pick would emit it.
    emit movements->activated(item);
    // The new event is stored and listed as its order, the movement name and the default
    // one-second time.
    QCOMPARE(rig.StoredEvents(file), QStringList{QStringLiteral("1:%1 (1s)").arg(name)});

    rig.ClickInItem("LVEvents", 0, "BtEvtPlay");
    QVERIFY(rig.WaitFrames(1));
    // A new event's speed and curve are both 100, so only the movement code changes from row to
    // row.
    QCOMPARE(Hex(rig.kit.Bytes().at(0)), Hex(ExpectCarSettings(code, 100, 100)));
    rig.Click("RctLabPlayOnce"); // STOP
    // Waits for the run to finish stopping before the rig is destroyed.
    QVERIFY(rig.WaitIdle(2s));
}

QTEST_MAIN(TstLabPlayback)
#include "tst_labplayback.moc"
