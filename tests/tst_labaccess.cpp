// The lab pages as assistive technology and the keyboard reach them: the accessible
// tree of the lists (each row's whole text and its actions), a name on every control,
// the Tab order, and a lab used from the menu to a played event with the keyboard alone.
#include "labwindowrig.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

namespace {
// Adds helpers for reading the accessible tree and driving the keyboard to the window rig, and
// reuses its constructors unchanged.
struct TAccessRig : TLabWindowRig {
    using TLabWindowRig::TLabWindowRig;

    // Returns the accessibility interface of the widget that Find gives for this name.
    QAccessibleInterface* Tree(const char* name) { return QAccessible::queryAccessibleInterface(Find<QWidget>(name)); }
    // Collects the Name text of each direct child of the list's interface, in child order, so one
    // comparison checks both each row's whole text and the order of the rows. The interface is
    // used without a null check, so the named list must exist.
    QStringList RowNames(const char* list)
    {
        QStringList names;
        QAccessibleInterface* iface = Tree(list);
        for (int i = 0; i < iface->childCount(); ++i)
            names << iface->child(i)->text(QAccessible::Name);
        return names;
    }
    // The key goes where the keyboard is.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // When nothing has focus, the press goes to the main window instead, so it is never
        // dropped.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
    }
    QString Focus()
    {
        QWidget* focus = QApplication::focusWidget();
        // An empty string when nothing has focus makes a later comparison fail plainly instead of
        // dereferencing null.
        return focus ? focus->objectName() : QString();
    }
    void Activate()
    {
        // Focus and keyboard checks need an active window. A QVERIFY failure here returns only
        // from this helper: it is recorded, but the calling test goes on.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

// Counts the widget kinds that take input and so must carry an accessible name. Labels and plain
// containers fall outside the check.
bool IsControl(QWidget* w)
{
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
}
} // namespace

class TstLabAccess : public QObject {
    Q_OBJECT

private slots:
    void eventRowsReadWholeAndOfferTheirActions();
    void fileRowsOpenAndDelete();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void tabFollowsThePage();
    void keyboardAloneFromTheMenuToAPlayedEvent();
};

void TstLabAccess::eventRowsReadWholeAndOfferTheirActions()
{
    // Sets up three LED events in one file. Each row's accessible name is expected as its order
    // number, a comma and a space, then the stored detail.
    TAccessRig rig;
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Semáforo"));
    rig.AddLedEvent(file, 1, 0, 500, 0, QStringLiteral("Led vermelho (500ms, OFF)"));
    rig.AddLedEvent(file, 2, 2, 1000, 4, QStringLiteral("Led amarelo (1000ms, 2,0Hz)"));
    rig.AddLedEvent(file, 3, 1, 750, 16, QStringLiteral("Led verde (750ms, ON)"));
    rig.Open(enListBoxMenu::LAB_LED);
    // Opening the page sends a frame to the kit. Clear drops it, so the byte comparisons below see
    // only what the actions send.
    rig.kit.WaitForCount(1, 2s);
    rig.kit.Clear();

    QAccessibleInterface* list = rig.Tree("LVEvents");
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Eventos"));
    QCOMPARE(rig.RowNames("LVEvents"), (QStringList{"1, Led vermelho (500ms, OFF)", "2, Led amarelo (1000ms, 2,0Hz)",
                                                    "3, Led verde (750ms, ON)"}));
    // The middle row is checked as a full accessible child: its role, its parent, its index, its
    // actions, and hit-testing at its centre.
    QAccessibleInterface* second = list->child(1);
    QCOMPARE(second->role(), QAccessible::ListItem);
    QCOMPARE(second->parent(), list);
    QCOMPARE(list->indexOfChild(second), 1);
    QVERIFY(second->actionInterface());
    QCOMPARE(second->actionInterface()->actionNames(), (QStringList{"Play", "Excluir"}));
    // rect() and childAt both use screen coordinates, so the centre of the row's rect must map
    // back to the very same interface object.
    QVERIFY(list->childAt(second->rect().center().x(), second->rect().center().y()) == second);

    // "Play" plays that event; "Excluir" deletes it and the others are numbered again.
    second->actionInterface()->doAction(QStringLiteral("Play"));
    // Play sends exactly two frames. Comparing Describe of both lists checks their content and
    // their order together.
    QVERIFY(rig.kit.WaitForCount(2, 2s));
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectFrame(3, 0, FromHex("02 04 00 03 E8 00 04")), ExpectByteFrame(3, 2, 2)}));
    // Rows offer no actions while something plays, as checked further down. The test therefore
    // pumps events until the run has ended before asking for Excluir.
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !rig.window->LabPages().Run().Playing();
        },
        2s));
    // Deleting the first row renumbers the rest, so the former second event is now stored and
    // shown as number 1.
    list->child(0)->actionInterface()->doAction(QStringLiteral("Excluir"));
    QCOMPARE(rig.StoredEvents(file), (QStringList{"1:Led amarelo (1000ms, 2,0Hz)", "2:Led verde (750ms, ON)"}));
    QCOMPARE(rig.RowNames("LVEvents"), (QStringList{"1, Led amarelo (1000ms, 2,0Hz)", "2, Led verde (750ms, ON)"}));

    // The row the keyboard is on is the focused child.
    rig.Activate();
    // The window must be active for the click to give the list real keyboard focus. Without that,
    // focusChild would have nothing to report.
    rig.ClickItem("LVEvents", 1);
    QAccessibleInterface* focused = list->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("2, Led verde (750ms, ON)"));
    QVERIFY(focused->state().focused);
    QVERIFY(focused->state().selected);

    // While a file plays, a row offers no action that would change what the kit plays.
    rig.Click("RctLabPlayLoop");
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitFrames(3));
    QVERIFY(list->child(0)->actionInterface()->actionNames().isEmpty());
    // A second press on the same button stops the loop run. Once it ends, the row's two actions
    // come back.
    rig.Click("RctLabPlayOnce");
    QVERIFY(rig.WaitLoopEnd());
    QCOMPARE(list->child(0)->actionInterface()->actionNames(), (QStringList{"Play", "Excluir"}));
}

void TstLabAccess::fileRowsOpenAndDelete()
{
    // Two buzzer files are added. Deleting one through its row's action must ask the user first.
    TAccessRig rig;
    rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Escala"));
    rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Parabéns a você"));
    rig.Choose(enListBoxMenu::LAB_BUZZER);
    QAccessibleInterface* list = rig.Tree("LVLabFiles");
    QCOMPARE(rig.RowNames("LVLabFiles"), (QStringList{"Escala", "Parabéns a você"}));
    QCOMPARE(list->child(0)->actionInterface()->actionNames(), (QStringList{"Abrir", "Excluir"}));

    list->child(0)->actionInterface()->doAction(QStringLiteral("Excluir"));
    // The question names the file in quotes. The row is gone afterwards, so the rig answers that
    // question yes.
    QCOMPARE(rig.messages.FQuestions, QStringList{"Excluir o arquivo \"Escala\"?"});
    QCOMPARE(rig.RowNames("LVLabFiles"), QStringList{"Parabéns a você"});
    // Opening the only file left switches the stack to the events page.
    list->child(0)->actionInterface()->doAction(QStringLiteral("Abrir"));
    QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
}

void TstLabAccess::everyControlHasAName_data()
{
    // The menu entry is carried as an int column and cast back to enListBoxMenu when the row is
    // run.
    QTest::addColumn<int>("entry");
    QTest::newRow("buzzer") << int(enListBoxMenu::LAB_BUZZER);
    QTest::newRow("LED") << int(enListBoxMenu::LAB_LED);
    QTest::newRow("programmed car") << int(enListBoxMenu::LAB_PROG);
}

void TstLabAccess::everyControlHasAName()
{
    QFETCH(int, entry);
    TAccessRig rig;
    // Maps the menu entry to its lab context. Any entry other than buzzer or LED counts as the
    // programmed car.
    const auto lab = entry == int(enListBoxMenu::LAB_BUZZER) ? ZVORA_LABBUZZER
                     : entry == int(enListBoxMenu::LAB_LED)  ? ZVORA_LABLED
                                                             : ZVORA_LABPROG;
    rig.AddFile(lab, QStringLiteral("Um"));
    rig.Choose(enListBoxMenu(entry));
    rig.Click("BtAddLabFile"); // the name editor shows its controls too
    QStringList nameless;
    int seen = 0;
    // Walks every descendant widget of the named page and counts each visible control. Any control
    // whose interface is missing, or whose name is empty after trimming, is recorded as
    // objectName/className.
    const auto check = [&](const char* page) {
        for (QWidget* w : rig.Find<QWidget>(page)->findChildren<QWidget*>()) {
            // A spin box's own edit line is part of the box, which carries the name.
            if (!IsControl(w) || !w->isVisible() || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;
            ++seen;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
                nameless << w->objectName() + QLatin1Char('/') + QLatin1String(w->metaObject()->className());
        }
    };
    check("TabLabFiles");
    // Leaves the name editor, opens the first file and adds an event, so the events page is
    // checked with its settings panel visible.
    rig.Click("BtBack");
    rig.ClickItem("LVLabFiles", 0);
    rig.Click("BtEvtAdd"); // the settings panel shows
    check("TabLabEvents");
    check("PanelHorizontal"); // the back and firmware buttons above every page
    // Guards against a pass with nothing checked, which would happen if a page were missing or
    // hidden.
    QVERIFY(seen > 10);
    // The failure message lists every nameless control at once rather than stopping at the first.
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1Char(' '))));
}

void TstLabAccess::tabFollowsThePage()
{
    TAccessRig rig;
    // Three LED events are stored, so a middle row can be selected.
    const int file = rig.AddFile(ZVORA_LABLED, QStringLiteral("Ordem"));
    rig.AddLedEvent(file, 1, 0, 500, 0, QStringLiteral("um"));
    rig.AddLedEvent(file, 2, 0, 500, 0, QStringLiteral("dois"));
    rig.AddLedEvent(file, 3, 0, 500, 0, QStringLiteral("três"));
    rig.Activate();
    rig.Open(enListBoxMenu::LAB_LED);
    rig.ClickItem("LVEvents", 1); // the LED panel shows; up and down both apply
    // The walk starts at the colour box. Ten Tab presses record eleven focus names, the first one
    // included.
    rig.Find<QWidget>("CBLedColor")->setFocus();
    QStringList order{rig.Focus()};
    // Focus is read after each press, so the list shows every stop the Tab chain makes, in order.
    for (int i = 0; i < 10; ++i) {
        rig.Key(Qt::Key_Tab);
        order << rig.Focus();
    }
    QCOMPARE(order, (QStringList{"CBLedColor", "SBLedTime", "SBLedFreq", "RctLabPlayOnce", "RctLabPlayLoop",
                                 "RctLabOut", "LVEvents", "BtEvtAdd", "BtEvtUp", "BtEvtDown", "BtEvtDuplicate"}));
}

void TstLabAccess::keyboardAloneFromTheMenuToAPlayedEvent()
{
    TAccessRig rig;
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Notas"));
    // Three buzzer events are stored directly, with BuzFreq 2, 4 and 6, a time of 300 and the
    // detail "nota 1" to "nota 3".
    for (int i = 1; i <= 3; ++i)
        rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime, Detail) "
                                "VALUES (%1, %2, %3, 300, 'nota %2')")
                     .arg(file)
                     .arg(i)
                     .arg(i * 2));
    rig.Activate();
    // On activation the menu list holds focus, so the whole walk below needs no mouse.
    QCOMPARE(rig.Focus(), QStringLiteral("LVMenu"));
    // Home goes to the first row, and the loop then moves down as many rows as LAB_BUZZER's value.
    // This only lands on the buzzer entry if that value equals the entry's row in the menu.
    rig.Key(Qt::Key_Home);
    for (int i = 0; i < int(enListBoxMenu::LAB_BUZZER); ++i)
        rig.Key(Qt::Key_Down);
    rig.Key(Qt::Key_Return);
    QCOMPARE(rig.Page(), QStringLiteral("TabLabFiles"));
    QCOMPARE(rig.Focus(), QStringLiteral("LVLabFiles"));
    // Return on the files list opens the current file, which is the only one.
    rig.Key(Qt::Key_Return);
    QCOMPARE(rig.Page(), QStringLiteral("TabLabEvents"));
    QCOMPARE(rig.Focus(), QStringLiteral("LVEvents"));
    // No event is selected yet, so the settings area stays hidden until the keyboard picks a row.
    QVERIFY(!rig.Shown("LytEvtSettings"));
    rig.kit.WaitForCount(1, 2s);
    rig.kit.Clear();

    rig.Key(Qt::Key_Down); // the first event
    QVERIFY(rig.Shown("LytEvtBuzSettings"));
    // End then Up reaches the second of three rows, wherever the selection was before.
    rig.Key(Qt::Key_End);
    rig.Key(Qt::Key_Up); // the second
    QCOMPARE(rig.window->LabPages().Editor().SelectedEventId(), rig.List("LVEvents")->Model()->IdAt(1));
    // The second event was stored with BuzFreq 4, so loading it selects item 4 of the note box.
    QCOMPARE(rig.Find<QComboBox>("CBBuzFreq")->currentIndex(), 4);
    // Return on a selected row plays that one event and sends two frames to the kit.
    rig.Key(Qt::Key_Return);
    QVERIFY(rig.kit.WaitForCount(2, 2s));
    QCOMPARE(Describe(rig.kit.Bytes()),
             Describe({ExpectFrame(3, 0, FromHex("02 02 00 01 2C 02 A3")), ExpectByteFrame(3, 2, 2)}));
    // Escape goes back, from the list as from anywhere.
    rig.Key(Qt::Key_Escape);
    // The page change may come after the key press returns, so the test pumps events until the
    // menu page shows or two seconds pass.
    QVERIFY(rig.window->UiThread().WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return rig.Page() == QStringLiteral("TabMenu");
        },
        2s));
}

QTEST_MAIN(TstLabAccess)
#include "tst_labaccess.moc"
