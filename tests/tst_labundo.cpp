// Undo and redo of the event list on a real main window: every kind of change goes
// back to exactly the rows and order numbers before, and forward again, each step
// one transaction; the history ends with the file's page.
#include "labwindowrig.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>

namespace {
// Adds to the lab window rig the keyboard shortcuts the undo tests press, and a way to seed
// programmed-car events straight into the store.
struct TUndoRig : TLabWindowRig {
    using TLabWindowRig::TLabWindowRig;

    // Key clicks reach the focused widget only while the window is active. A failed QVERIFY here
    // returns from this helper alone, not from the calling test.
    void Activate()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sending the key to the focused widget makes Delete and the shortcuts act where a user's
        // key would. With no focus, the window itself takes the key.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key(key), modifiers);
    }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    // Redo is reachable both by Ctrl+Shift+Z and by Ctrl+Y (RedoY), and the test presses both.
    void Redo() { Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    void RedoY() { Key(Qt::Key_Y, Qt::ControlModifier); }
    bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    // Inserts one event row at the given order number. Detail is built from the movement name and
    // the time: move 2 with time 3 gives PgCarMoveName(2) followed by " (3s)". The LED, buzzer,
    // speed and curve columns are fixed. The result of Exec is returned as it comes.
    int AddCar(int file, int order, int move, int time)
    {
        return Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, LedColor, LedFreq, LedTime, "
                                   "BuzFreq, BuzTime, PgCarMov, PgCarTime, PgCarVel, PgCarCurve) VALUES "
                                   "(%1, %2, '%3', 1, 0, 500, 0, 0, %4, %5, 100, 100)")
                        .arg(file)
                        .arg(order)
                        .arg(PgCarMoveName(move) + QStringLiteral(" (%1s)").arg(time))
                        .arg(move)
                        .arg(time));
    }
};
} // namespace

class TstLabUndo : public QObject {
    Q_OBJECT

private slots:
    void everyChangeGoesBackAndForth_data();
    void everyChangeGoesBackAndForth();
    void typingANumberIsOneStep();
    void leavingThePageEndsTheHistory();
    void aStepThatFailsChangesNothing();
};

void TstLabUndo::everyChangeGoesBackAndForth_data()
{
    QTest::addColumn<QString>("change");
    for (const char* change : {"add", "delete button", "delete key", "up", "down", "duplicate", "movement", "time box",
                               "speed slider", "undo button"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TstLabUndo::everyChangeGoesBackAndForth()
{
    QFETCH(QString, change);
    TUndoRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Percurso"));
    // Order numbers as a damaged store could hold them: undo brings back exactly these.
    const int orders[] = {1, 2, 2, 5};
    // Row i gets movement i+1 and time i+2, so the four rows carry movements 1 to 4 and times 2 to
    // 5, with orders 1, 2, 2 and 5.
    for (int i = 0; i < 4; ++i)
        rig.AddCar(file, orders[i], i + 1, i + 2);
    rig.Activate();
    rig.Open(enListBoxMenu::LAB_PROG);
    // Selecting the second row gives the delete key, up, down, duplicate and the editors a row to
    // act on.
    rig.ClickItem("LVEvents", 1);
    const QStringList before = rig.Rows(file);
    // No step has been made yet, so undo starts disabled.
    QVERIFY(!rig.Enabled("BtEvtUndo"));

    if (change == "add")
        rig.Click("BtEvtAdd");
    else if (change == "delete button")
        rig.ClickInItem("LVEvents", 1, "BtEvtDelete");
    else if (change == "delete key")
        rig.Key(Qt::Key_Delete);
    else if (change == "up")
        rig.Click("BtEvtUp");
    else if (change == "down")
        rig.Click("BtEvtDown");
    else if (change == "duplicate")
        rig.Click("BtEvtDuplicate");
    else if (change == "movement") {
        auto* box = rig.Find<QComboBox>("ComboBoxPgCarMovimento");
        // A programmatic setCurrentIndex does not emit activated, because Qt sends that signal
        // only for a user's choice. The test therefore emits it by hand.
        box->setCurrentIndex(6);
        emit box->activated(6);
    } else if (change == "time box")
        rig.Find<QSpinBox>("SpinBoxPgCarTempo")->setValue(40);
    else if (change == "speed slider")
        rig.Find<QSlider>("TrackBarLabProgCarVel")->setValue(30);
    else
        rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    const QStringList after = rig.Rows(file);
    // Every change must reach the store. A fresh step enables undo and leaves nothing to redo.
    QVERIFY(after != before);
    QVERIFY(rig.Enabled("BtEvtUndo"));
    QVERIFY(!rig.Enabled("BtEvtRedo"));

    if (change == "undo button")
        rig.Click("BtEvtUndo");
    else
        rig.Undo();
    // Undo restores the stored rows exactly, including the duplicate order 2, and the list shows
    // as many items as there are rows.
    QCOMPARE(rig.Rows(file), before);
    QCOMPARE(rig.Texts("LVEvents").size(), before.size());
    QVERIFY(rig.Enabled("BtEvtRedo"));
    if (change == "undo button")
        rig.Click("BtEvtRedo");
    else
        rig.Redo();
    QCOMPARE(rig.Rows(file), after);
    rig.Undo();
    rig.RedoY();
    QCOMPARE(rig.Rows(file), after);
    rig.Undo();
    QCOMPARE(rig.Rows(file), before);
    // Pressing undo again with no older step leaves the store as it is.
    rig.Undo(); // nothing older
    QCOMPARE(rig.Rows(file), before);
    // No error message appears anywhere along the round trip.
    QVERIFY(rig.messages.FTexts.isEmpty());
    // What the list shows is what the store holds.
    QStringList shown;
    for (const QString& row : before)
        shown << row.section(QLatin1Char('|'), 2, 2);
    QCOMPARE(rig.Texts("LVEvents"), shown);
}

void TstLabUndo::typingANumberIsOneStep()
{
    TUndoRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Notas"));
    rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime, Detail) VALUES "
                            "(%1, 1, 0, 300, 'Beep (300ms, 535Hz)')")
                 .arg(file));
    rig.Activate();
    rig.Open(enListBoxMenu::LAB_BUZZER);
    rig.ClickItem("LVEvents", 0);
    const QStringList before = rig.Rows(file);
    auto* box = rig.Find<QSpinBox>("SBBuzTime");
    // These four values follow one another as digits typed into the box. Each one is written to
    // the store (checked next), yet all four must undo as a single step once focus leaves the box.
    for (int value : {1, 12, 120, 1200})
        box->setValue(value);
    QVERIFY(rig.Rows(file).first().contains(QStringLiteral("'Beep (1200ms, 535Hz)'")));
    rig.ClickItem("LVEvents", 0); // the keyboard leaves the box
    rig.Undo();
    QCOMPARE(rig.Rows(file), before);
    // Undo restores the spin box value and the list detail as well as the stored row.
    QCOMPARE(box->value(), 300);
    QCOMPARE(rig.Details("LVEvents"), QStringList{"Beep (300ms, 535Hz)"});
}

void TstLabUndo::leavingThePageEndsTheHistory()
{
    TUndoRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Luzes"));
    rig.AddLedEvent(file, 1, 0, 500, 0, QStringLiteral("um"));
    rig.Activate();
    rig.Open(enListBoxMenu::LAB_LED);
    // Adding an event creates one undoable step on this page.
    rig.Click("BtEvtAdd");
    const QStringList added = rig.Rows(file);
    QCOMPARE(added.size(), 2);
    // Leaving the lab page and opening it again starts a new, empty history. Undo is disabled, and
    // Ctrl+Z leaves the added row in place.
    rig.Click("RctLabOut");
    rig.Open(enListBoxMenu::LAB_LED);
    QVERIFY(!rig.Enabled("BtEvtUndo"));
    rig.Undo();
    QCOMPARE(rig.Rows(file), added);
    // Ctrl+Z off the event page touches nothing either.
    rig.ClickItem("LVEvents", 0);
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    // After a delete, the test goes back to the menu and chooses the lab again. Ctrl+Z is then
    // pressed where no event page history applies, and the store keeps the row count it had on
    // leaving.
    rig.Click("BtBack");
    const QStringList left = rig.Rows(file);
    rig.Choose(enListBoxMenu::LAB_LED);
    rig.Undo();
    QCOMPARE(rig.Rows(file), left);
    QVERIFY(rig.messages.FQuestions.isEmpty()); // deleting an event asks nothing
}

void TstLabUndo::aStepThatFailsChangesNothing()
{
    TUndoRig rig;
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Frágil"));
    for (int i = 1; i <= 3; ++i)
        rig.AddCar(file, i, 2, i);
    rig.Activate();
    rig.Open(enListBoxMenu::LAB_PROG);
    const QStringList before = rig.Rows(file);
    rig.ClickInItem("LVEvents", 0, "BtEvtDelete");
    const QStringList after = rig.Rows(file);
    // The undo is refused half-way (the row comes back, a number cannot be written).
    rig.Exec(QStringLiteral("CREATE TRIGGER Trava BEFORE UPDATE OF EvtOrder ON TabEventos WHEN NEW.EvtOrder = 3 "
                            "BEGIN SELECT RAISE(ABORT, 'travado'); END"));
    rig.Undo();
    // The failure is shown once with the database's own text. The store stays at the deleted
    // state, so the part of the step already done was rolled back, and the step stays available to
    // undo.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.first().contains(QStringLiteral("travado")));
    QCOMPARE(rig.Rows(file), after);
    QVERIFY(rig.Enabled("BtEvtUndo"));
    rig.Exec(QStringLiteral("DROP TRIGGER Trava"));
    // With the trigger dropped, the same undo step succeeds and restores the original rows.
    rig.Undo();
    QCOMPARE(rig.Rows(file), before);
}

QTEST_MAIN(TstLabUndo)
#include "tst_labundo.moc"
