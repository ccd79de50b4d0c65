// The event editor on a real main window: new events, loading an event into its
// panel, each change the user makes stored with its detail, moving and copying events.
#include "labwindowrig.h"

#include <QComboBox>
#include <QSpinBox>

namespace {
// Extends the window rig with direct reads and writes of TabEventos, plus input helpers that act
// as a user would.
struct TEditorRig : TLabWindowRig {
    using TLabWindowRig::TLabWindowRig;

    // The column name and the ID are pasted into the SQL text, so only test constants may be
    // passed. When no row matches, the result is a null QVariant.
    QVariant Column(int id, const char* column)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT %1 FROM TabEventos WHERE ID = %2").arg(QLatin1String(column)).arg(id));
        return q.next() ? q.value(0) : QVariant();
    }
    // Rows come back in ID order, which is insertion order and not EvtOrder. The move tests rely
    // on this to show that rows keep their IDs.
    QList<int> Ids(int file)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT ID FROM TabEventos WHERE IDArquivo = %1 ORDER BY ID").arg(file));
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }
    // columns and values are raw SQL fragments placed after the fixed columns. detail goes inside
    // single quotes, so it must not contain one. The value Exec returns is used by the tests as
    // the new row's ID.
    int AddEvent(int file, int order, const QString& columns, const QString& values, const QString& detail)
    {
        return Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, %1) VALUES (%2, %3, '%4', %5)")
                        .arg(columns)
                        .arg(file)
                        .arg(order)
                        .arg(detail, values));
    }
    TLabPages& Pages() { return window->LabPages(); }
    // What a user's choice in a closed list does.
    void Choose(const char* combo, int index)
    {
        auto* box = Find<QComboBox>(combo);
        // setCurrentIndex emits only currentIndexChanged. Qt emits activated only for a user's
        // choice, so it is emitted here by hand. It then fires even when the index does not
        // change.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // setValue emits valueChanged, just as typing a value into the box would.
    void Type(const char* spin, int value) { Find<QSpinBox>(spin)->setValue(value); }
};

struct TLocaleScope {
    // old is filled from the current default before the constructor body runs. The destructor puts
    // it back even when a failed check leaves the test early.
    QLocale old;
    explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(old); }
};
} // namespace

class TstLabEditor : public QObject {
    Q_OBJECT

private slots:
    void newEventTakesThePanelAndIsSelected_data();
    void newEventTakesThePanelAndIsSelected();
    void changesAreStoredWithTheirDetail_data();
    void changesAreStoredWithTheirDetail();
    void loadingWritesNothingAndTheNextEditCounts_data();
    void loadingWritesNothingAndTheNextEditCounts();
    void aChangeThatFailsLeavesTheRowWhole();
    void moveAndDuplicateKeepTheOrder();
    void aMoveOrCopyThatFailsHalfwayChangesNothing_data();
    void aMoveOrCopyThatFailsHalfwayChangesNothing();
};

void TstLabEditor::newEventTakesThePanelAndIsSelected_data()
{
    // Each row gives the lab, its menu entry, the settings panel a new event shows and the detail
    // a fresh event is stored with.
    QTest::addColumn<int>("lab");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("detail");
    QTest::newRow("buzzer") << int(ZVORA_LABBUZZER) << int(enListBoxMenu::LAB_BUZZER)
                            << QStringLiteral("LytEvtBuzSettings") << QStringLiteral("Beep (0ms, 535Hz)");
    QTest::newRow("LED") << int(ZVORA_LABLED) << int(enListBoxMenu::LAB_LED) << QStringLiteral("LytEvtLedSettings")
                         << QStringLiteral("Led verde (500ms, OFF)");
    QTest::newRow("programmed car") << int(ZVORA_LABPROG) << int(enListBoxMenu::LAB_PROG)
                                    << QStringLiteral("LytEvtProGCarSettings") << QStringLiteral("PARADO (1s)");
}

void TstLabEditor::newEventTakesThePanelAndIsSelected()
{
    QFETCH(int, lab);
    QFETCH(int, entry);
    QFETCH(QString, panel);
    QFETCH(QString, detail);
    TEditorRig rig;
    const int file = rig.AddFile(enZvoraContext(lab), QStringLiteral("Novo"));
    rig.Open(enListBoxMenu(entry));
    // With no event selected, the settings area is hidden.
    QVERIFY(!rig.Shown("LytEvtSettings"));

    rig.Click("BtEvtAdd");
    QVERIFY(rig.Shown(panel.toLatin1().constData()));
    // The first new event takes order 1, and its detail is built from the default settings.
    QCOMPARE(rig.StoredEvents(file), QStringList{QStringLiteral("1:") + detail});
    const int first = rig.Ids(file).at(0);
    // Every column is written with the row: nothing is left for a second statement.
    for (const char* column :
         {"LedColor", "LedFreq", "LedTime", "BuzFreq", "BuzTime", "PgCarTime", "PgCarMov", "PgCarVel", "PgCarCurve"})
        QVERIFY2(!rig.Column(first, column).isNull(), column);
    // The defaults are checked beyond being non-null: colour item 1 matches the "Led verde"
    // detail, and the car speed starts at 100.
    QCOMPARE(rig.Column(first, "LedColor").toInt(), 1);
    QCOMPARE(rig.Column(first, "PgCarVel").toInt(), 100);
    QCOMPARE(rig.Pages().Editor().SelectedEventId(), first);

    // The panel's next change goes to the new event; a second one takes order 2 and the selection.
    if (lab == ZVORA_LABBUZZER)
        rig.Type("SBBuzTime", 300);
    else if (lab == ZVORA_LABLED)
        rig.Type("SBLedTime", 750);
    else
        rig.Type("SpinBoxPgCarTempo", 5);
    // The second event takes the panel's current values. That is why the checks below find the
    // edited time in both rows.
    rig.Click("BtEvtAdd");
    const QList<int> ids = rig.Ids(file);
    QCOMPARE(ids.size(), 2);
    QCOMPARE(rig.Column(ids[1], "EvtOrder").toInt(), 2);
    QCOMPARE(rig.Pages().Editor().SelectedEventId(), ids[1]);
    if (lab == ZVORA_LABBUZZER) {
        // The edit was stored in the first row, and the second row's detail already shows the
        // copied time of 300.
        QCOMPARE(rig.Column(ids[0], "BuzTime").toInt(), 300);
        QCOMPARE(rig.Column(ids[1], "Detail").toString(), QStringLiteral("Beep (300ms, 535Hz)"));
    } else if (lab == ZVORA_LABLED) {
        QCOMPARE(rig.Column(ids[0], "Detail").toString(), QStringLiteral("Led verde (750ms, OFF)"));
        QCOMPARE(rig.Column(ids[1], "LedTime").toInt(), 750);
    } else {
        QCOMPARE(rig.Column(ids[0], "Detail").toString(), QStringLiteral("PARADO (5s)"));
        QCOMPARE(rig.Column(ids[1], "PgCarTime").toInt(), 5);
    }
    // The list's shown texts are the order numbers of both events.
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2"}));
}

void TstLabEditor::changesAreStoredWithTheirDetail_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("labelText");
    const int buz = int(enListBoxMenu::LAB_BUZZER);
    const int led = int(enListBoxMenu::LAB_LED);
    const int car = int(enListBoxMenu::LAB_PROG);
    // Columns: the menu entry, the control to change, the value to set, the column that must then
    // hold it, the expected detail, and a label with its text (empty when none is checked). The
    // base event has BuzFreq 0 and BuzTime 300, giving "Beep (300ms, 535Hz)"; choosing note 9
    // turns it into 885Hz.
    QTest::newRow("note (1)LÁ") << buz << "CBBuzFreq" << 9 << "BuzFreq"
                                << "Beep (300ms, 885Hz)"
                                << "LbBuzFreqVal"
                                << "885Hz";
    QTest::newRow("buzzer time") << buz << "SBBuzTime" << 1200 << "BuzTime"
                                 << "Beep (1200ms, 535Hz)"
                                 << "LbBuzTimeVal"
                                 << "1200ms";
    // The LED rows start from colour 2, time 1250 and blink 3, shown as amarelo, 1250ms and 1,5Hz.
    // Only the changed part of the detail differs from that.
    QTest::newRow("LED colour") << led << "CBLedColor" << 0 << "LedColor"
                                << "Led vermelho (1250ms, 1,5Hz)"
                                << ""
                                << "";
    QTest::newRow("LED time") << led << "SBLedTime" << 2000 << "LedTime"
                              << "Led amarelo (2000ms, 1,5Hz)"
                              << "LbLedTimeVal"
                              << "2000ms";
    QTest::newRow("blink on") << led << "SBLedFreq" << 16 << "LedFreq"
                              << "Led amarelo (1250ms, ON)"
                              << "LbLedFreqVal"
                              << "ON";
    QTest::newRow("blink 5,0Hz") << led << "SBLedFreq" << 10 << "LedFreq"
                                 << "Led amarelo (1250ms, 5,0Hz)"
                                 << "LbLedFreqVal"
                                 << "5,0Hz";
    // The car rows start from movement 2 and time 3, shown as "FRENTE (3s)". Curve and speed
    // change their labels but leave the detail as it was.
    QTest::newRow("FRENTE_DIREITA") << car << "ComboBoxPgCarMovimento" << 6 << "PgCarMov"
                                    << "FRENTE_DIREITA (3s)"
                                    << ""
                                    << "";
    QTest::newRow("car time") << car << "SpinBoxPgCarTempo" << 12 << "PgCarTime"
                              << "FRENTE (12s)"
                              << "LabelPgCarTempo"
                              << "12s";
    QTest::newRow("curve") << car << "TrackBarLabProgCarCurve" << 150 << "PgCarCurve"
                           << "FRENTE (3s)"
                           << "LbPgCarCurveVal"
                           << "150";
    QTest::newRow("speed") << car << "TrackBarLabProgCarVel" << 40 << "PgCarVel"
                           << "FRENTE (3s)"
                           << "LbPgCarVelVal"
                           << "40";
}

void TstLabEditor::changesAreStoredWithTheirDetail()
{
    QFETCH(int, entry);
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(QString, column);
    QFETCH(QString, detail);
    QFETCH(QString, label);
    QFETCH(QString, labelText);
    // Brazilian Portuguese is the default locale for this whole row, and the scope puts the
    // previous default back on exit.
    const TLocaleScope locale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TEditorRig rig;
    const auto lab = entry == int(enListBoxMenu::LAB_BUZZER) ? ZVORA_LABBUZZER
                     : entry == int(enListBoxMenu::LAB_LED)  ? ZVORA_LABLED
                                                             : ZVORA_LABPROG;
    const int file = rig.AddFile(lab, QStringLiteral("Arquivo"));
    // The first event fills row 0, so the edited event sits at index 1. Its "outro" detail must
    // survive every edit to the other row.
    rig.AddEvent(file, 1, QStringLiteral("BuzTime"), QStringLiteral("100"), QStringLiteral("outro"));
    // The edited event sets every lab's columns, so the expected detail follows from known values
    // whichever lab the row tests.
    const int id = rig.AddEvent(file, 2,
                                QStringLiteral("BuzFreq, BuzTime, LedColor, LedTime, LedFreq, PgCarMov, PgCarTime, "
                                               "PgCarVel, PgCarCurve"),
                                QStringLiteral("0, 300, 2, 1250, 3, 2, 3, 100, 100"), QStringLiteral("antes"));
    rig.Open(enListBoxMenu(entry));
    rig.ClickItem("LVEvents", 1);

    QWidget* widget = rig.Find<QWidget>(control.toLatin1().constData());
    // Dispatches on the widget's type. Combo boxes go through Choose, so that activated fires.
    // Spin boxes and sliders take setValue.
    if (qobject_cast<QComboBox*>(widget))
        rig.Choose(control.toLatin1().constData(), value);
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(value);
    else
        qobject_cast<QSlider*>(widget)->setValue(value);

    // Four checks: the value lands in its column, the detail is rebuilt, the other row is left
    // alone, and the list shows the new detail.
    QCOMPARE(rig.Column(id, column.toLatin1().constData()).toInt(), value);
    QCOMPARE(rig.Column(id, "Detail").toString(), detail);
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:outro", "2:" + detail}));
    QCOMPARE(rig.Details("LVEvents").at(1), detail);
    if (!label.isEmpty())
        QCOMPARE(rig.Text(label.toLatin1().constData()), labelText);
}

void TstLabEditor::loadingWritesNothingAndTheNextEditCounts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("blink");
    // Every locale expects the same "1,5Hz" label.
    QTest::newRow("pt_BR") << QLocale(QLocale::Portuguese, QLocale::Brazil) << QStringLiteral("1,5Hz");
    // The screens speak Brazilian Portuguese whatever the system's locale.
    QTest::newRow("C") << QLocale::c() << QStringLiteral("1,5Hz");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("1,5Hz");
}

void TstLabEditor::loadingWritesNothingAndTheNextEditCounts()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, blink);
    const TLocaleScope scope(locale);
    TEditorRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Luzes"));
    // A stale detail and a time below the box's range: loading must leave both as stored.
    const int amber = rig.AddEvent(file, 1, QStringLiteral("LedColor, LedTime, LedFreq"), QStringLiteral("2, 1250, 3"),
                                   QStringLiteral("guardado"));
    const int shortOne = rig.AddEvent(file, 2, QStringLiteral("LedColor, LedTime, LedFreq"),
                                      QStringLiteral("0, 100, 0"), QStringLiteral("curto"));
    rig.Open(enListBoxMenu::LAB_LED);

    // Loading the first row fills the colour, the time and the blink controls and their value
    // labels from the stored row.
    rig.ClickItem("LVEvents", 0);
    QCOMPARE(rig.Find<QComboBox>("CBLedColor")->currentText(), QStringLiteral("LED Amarelo"));
    QCOMPARE(rig.Find<QSpinBox>("SBLedTime")->value(), 1250);
    QCOMPARE(rig.Text("LbLedTimeVal"), QStringLiteral("1250ms"));
    QCOMPARE(rig.Find<QSpinBox>("SBLedFreq")->value(), 3);
    QCOMPARE(rig.Text("LbLedFreqVal"), blink);

    // The box cannot hold 100 and shows 500. The stored time stays 100 and both details keep their
    // stored text, so loading wrote nothing back.
    rig.ClickItem("LVEvents", 1);
    QCOMPARE(rig.Find<QSpinBox>("SBLedTime")->value(), 500);
    QCOMPARE(rig.Text("LbLedTimeVal"), QStringLiteral("500ms"));
    QCOMPARE(rig.Column(shortOne, "LedTime").toInt(), 100);
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:guardado", "2:curto"}));

    // Right after a tap, with no pause, the user's edit is the one stored.
    rig.ClickItem("LVEvents", 0);
    // The blink edit lands in the amber row only; the short row's LedFreq stays 0.
    rig.Type("SBLedFreq", 16);
    QCOMPARE(rig.Column(amber, "LedFreq").toInt(), 16);
    QCOMPARE(rig.Column(amber, "Detail").toString(), QStringLiteral("Led amarelo (1250ms, ON)"));
    QCOMPARE(rig.Column(shortOne, "LedFreq").toInt(), 0);
    QTest::qWait(150); // past any lock a load might have left behind
    // After the wait, the stored details still reflect the user's edit and nothing from the
    // earlier loads.
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:Led amarelo (1250ms, ON)", "2:curto"}));
}

void TstLabEditor::aChangeThatFailsLeavesTheRowWhole()
{
    TEditorRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Trancado"));
    const int id = rig.AddEvent(file, 1, QStringLiteral("BuzFreq, BuzTime"), QStringLiteral("0, 300"),
                                QStringLiteral("Beep (300ms, 535Hz)"));
    rig.Open(enListBoxMenu::LAB_BUZZER);
    rig.ClickItem("LVEvents", 0);
    // The trigger is created after the row is loaded, so only the edit meets it. From then on
    // every UPDATE on TabEventos aborts with the text 'travado'.
    rig.Exec(
        QStringLiteral("CREATE TRIGGER Trava BEFORE UPDATE ON TabEventos BEGIN SELECT RAISE(ABORT, 'travado'); END"));
    rig.Choose("CBBuzFreq", 9);
    // The failure shows exactly one message, and that message carries the database's error text.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.at(0).contains(QStringLiteral("travado")));
    // Neither the note nor the detail changed: the value and its detail are written together or
    // not at all.
    QCOMPARE(rig.Column(id, "BuzFreq").toInt(), 0);
    QCOMPARE(rig.Column(id, "Detail").toString(), QStringLiteral("Beep (300ms, 535Hz)"));

    // Once the store takes writes again the same choice is stored.
    rig.Exec(QStringLiteral("DROP TRIGGER Trava"));
    // Choosing the same index again still emits activated, so the edit is retried.
    rig.Choose("CBBuzFreq", 9);
    QCOMPARE(rig.Column(id, "BuzFreq").toInt(), 9);
    QCOMPARE(rig.Column(id, "Detail").toString(), QStringLiteral("Beep (300ms, 885Hz)"));
}

void TstLabEditor::moveAndDuplicateKeepTheOrder()
{
    TEditorRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Escala"));
    // Three events with BuzFreq i, BuzTime i*100 and the detail "nota i".
    for (int i = 1; i <= 3; ++i)
        rig.AddEvent(file, i, QStringLiteral("BuzFreq, BuzTime"), QStringLiteral("%1, %2").arg(i).arg(i * 100),
                     QStringLiteral("nota %1").arg(i));
    const QList<int> ids = rig.Ids(file);
    rig.Open(enListBoxMenu::LAB_BUZZER);
    // Up is disabled right after opening, and Down is disabled once the last row is selected.
    QVERIFY(!rig.Find<QWidget>("BtEvtUp")->isEnabled());

    rig.ClickItem("LVEvents", 2);
    QVERIFY(!rig.Find<QWidget>("BtEvtDown")->isEnabled());
    // Moving row 3 up swaps the settings of rows 2 and 3. The IDs stay put, so ids[1] now holds
    // nota 3 with BuzTime 300, and the selection follows it to ids[1].
    rig.Click("BtEvtUp");
    QCOMPARE(rig.Ids(file), ids); // the rows keep their IDs; their settings move
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:nota 1", "2:nota 3", "3:nota 2"}));
    QCOMPARE(rig.Column(ids[1], "BuzTime").toInt(), 300);
    QCOMPARE(rig.Pages().Editor().SelectedEventId(), ids[1]);
    QCOMPARE(rig.Find<QSpinBox>("SBBuzTime")->value(), 300);

    // The copy goes in right after the selected event and pushes nota 2 to order 4. Going by ID,
    // the newest row after[3] ends up with nota 2's time of 200, and after[2] becomes the selected
    // copy with 300.
    rig.Click("BtEvtDuplicate");
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:nota 1", "2:nota 3", "3:nota 3", "4:nota 2"}));
    const QList<int> after = rig.Ids(file);
    QCOMPARE(rig.Pages().Editor().SelectedEventId(), after[2]);
    QCOMPARE(rig.Column(after[2], "BuzTime").toInt(), 300);
    QCOMPARE(rig.Column(after[3], "BuzTime").toInt(), 200);
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2", "3", "4"}));

    // The copy is an event of its own: its change leaves the original alone.
    rig.Type("SBBuzTime", 900);
    QCOMPARE(rig.Column(after[2], "BuzTime").toInt(), 900);
    QCOMPARE(rig.Column(after[1], "BuzTime").toInt(), 300);

    // Moving the first row down swaps it with the former nota 3. The copy's detail now reads "Beep
    // (900ms, 640Hz)" because the edit rebuilt it from BuzFreq 3 and the new time.
    rig.ClickItem("LVEvents", 0);
    rig.Click("BtEvtDown");
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:nota 3", "2:nota 1", "3:Beep (900ms, 640Hz)", "4:nota 2"}));
}

void TstLabEditor::aMoveOrCopyThatFailsHalfwayChangesNothing_data()
{
    // The same half-failing trigger is tried against a move and against a copy.
    QTest::addColumn<QString>("button");
    QTest::newRow("up") << QStringLiteral("BtEvtUp");
    QTest::newRow("copy") << QStringLiteral("BtEvtDuplicate");
}

void TstLabEditor::aMoveOrCopyThatFailsHalfwayChangesNothing()
{
    QFETCH(QString, button);
    TEditorRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Meio"));
    for (int i = 1; i <= 3; ++i)
        rig.AddEvent(file, i, QStringLiteral("BuzTime"), QString::number(i * 100), QStringLiteral("nota %1").arg(i));
    const QStringList before = rig.StoredEvents(file);
    rig.Open(enListBoxMenu::LAB_BUZZER);
    // The middle row is selected, so both Up and Duplicate are available.
    rig.ClickItem("LVEvents", 1);
    // A move writes "nota 2" over "nota 1" and is refused at the second row; a copy adds
    // its row and is refused at the first write into it.
    rig.Exec(QStringLiteral("CREATE TRIGGER Meio BEFORE UPDATE ON TabEventos WHEN (NEW.Detail = 'nota 1' AND "
                            "OLD.Detail = 'nota 2') OR NEW.EvtOrder = 4 BEGIN SELECT RAISE(ABORT, 'cheio'); END"));
    // The store refuses the operation partway, and exactly one message is shown. The stored
    // events, the three list rows and the selection on the middle row's ID must all be as they
    // were before, so all of the operation's writes are undone together.
    rig.Click(button.toLatin1().constData());
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QCOMPARE(rig.StoredEvents(file), before);
    QCOMPARE(rig.Texts("LVEvents"), (QStringList{"1", "2", "3"}));
    QCOMPARE(rig.Pages().Editor().SelectedEventId(), rig.Ids(file).at(1));
}

QTEST_MAIN(TstLabEditor)
#include "tst_labeditor.moc"
