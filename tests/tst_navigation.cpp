// Menu, entering and leaving activities, keys and the touch pad, with a real
// main window and the frames a loopback kit receives.
#include "widgets/pictures.h"
#include "windowrig.h"

#include <QStackedWidget>
#include <thread>

using namespace std::chrono_literals;
Q_DECLARE_METATYPE(TCarMove)

class TstNavigation : public QObject {
    Q_OBJECT

private slots:
    void menuListsTheActivities();
    void picturesLookAsQtDrawsThem_data();
    void picturesLookAsQtDrawsThem();
    void typicalRequest();
    void keyboardDriving_data();
    void keyboardDriving();
    void escapeLeavesActivityThenCloses();
    void releasingShiftClearsTheHeldKey();
    void leavingWithoutKitNetworkSendsNothing();
    void labEntriesOnlyResetTheSwitchPage();
    void enteringAnActivityStartsStopped();
};

void TstNavigation::menuListsTheActivities()
{
    TWindowRig rig;
    auto* menu = rig.Find<QListWidget>("LVMenu");
    const QStringList expected{"EXPLORADOR", "INTELIGENTE", "SUMO", "SEGUIDOR DE LINHA", "SEGUIDOR DE LUZ",
                               "LAB MOTOR", "LAB BUZZER", "LAB LED", "LAB PROG CAR"};
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i) {
        texts << menu->item(i)->text();
        QVERIFY2(!menu->item(i)->icon().isNull(), qPrintable(menu->item(i)->text()));
    }
    QCOMPARE(texts, expected);
    const auto picture = [&](int row) { return menu->item(row)->icon().pixmap(70, 70).toImage(); };
    QCOMPARE(picture(7), picture(6)); // the LED lab shows the buzzer lab's board
    QVERIFY(picture(5) != picture(6));
    QVERIFY(!rig.Shown("BtBack"));
    QVERIFY(!rig.Shown("PanelVertical"));
    QCOMPARE(rig.window->Link().moduloAtivo.load(), ZVORA_RESERVED);
}

void TstNavigation::picturesLookAsQtDrawsThem_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ahead"); // drawn beforehand on another thread

    QTest::newRow("menu picture") << ":/images/menu_explorer.svg" << QSize(70, 70) << int(QIcon::Normal) << false;
    QTest::newRow("menu picture, other size")
        << ":/images/menu_board.svg" << QSize(48, 48) << int(QIcon::Normal) << false;
    QTest::newRow("menu picture in a wide box")
        << ":/images/menu_ldr.svg" << QSize(90, 40) << int(QIcon::Normal) << false;
    QTest::newRow("menu picture drawn ahead")
        << ":/images/menu_sumo.svg" << QSize(70, 70) << int(QIcon::Normal) << true;
    QTest::newRow("wide picture drawn ahead")
        << ":/images/menu_progcar.svg" << QSize(90, 40) << int(QIcon::Normal) << true;
    QTest::newRow("tool button") << ":/images/refresh.svg" << QSize(26, 26) << int(QIcon::Normal) << false;
    QTest::newRow("disabled tool button drawn ahead")
        << ":/images/arrow_back.svg" << QSize(26, 26) << int(QIcon::Disabled) << true;
    QTest::newRow("disabled tool button") << ":/images/refresh.svg" << QSize(26, 26) << int(QIcon::Disabled) << false;
    QTest::newRow("turned arrow, selected")
        << ":/images/arrow_back_turned.svg" << QSize(26, 26) << int(QIcon::Selected) << false;
}

// Each picture is drawn once and kept; what the user sees is what Qt's own SVG
// icons drew, in every size and mode.
void TstNavigation::picturesLookAsQtDrawsThem()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(int, mode);
    QFETCH(bool, ahead);

    if (ahead) {
        std::thread drawing([&] { DrawPicturesAhead({{path, size}}, 1.0); });
        drawing.join();
    }
    const QIcon ours = PictureIcon(path);
    const QImage expected = QIcon(path).pixmap(size, QIcon::Mode(mode)).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(ours.pixmap(size, QIcon::Mode(mode)).toImage(), expected);
    // Asked again, the same pixels come back (kept, not drawn anew).
    QCOMPARE(PictureIcon(path).pixmap(size, QIcon::Mode(mode)).cacheKey(),
             ours.pixmap(size, QIcon::Mode(mode)).cacheKey());
}

void TstNavigation::typicalRequest()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenuSwitch"));
    QVERIFY(rig.Shown("LayoutAcel"));
    QVERIFY(rig.Shown("PanelVertical"));
    QVERIFY(!rig.Shown("PanelHorizontal"));
    QCOMPARE(rig.window->Link().moduloAtivo.load(), ZVORA_EXPLORADOR);
    QCOMPARE(rig.kit.Count(), 0);

    rig.Click("SwCarStart");
    QCOMPARE(rig.Text("LbCarStart"), QStringLiteral("Ativado"));
    QVERIFY(rig.kit.WaitForCount(4, 3s));
    const auto stop = ExpectCarSettings(0, 100, 100);
    QCOMPARE(Describe(rig.kit.Bytes().mid(0, 4)),
             Describe({ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2), stop, stop}));

    // Holding forward: one frame, then nothing until it is let go.
    rig.Press("BtFrente");
    const auto forward = ExpectCarSettings(2, 100, 100);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(forward), 3000);
    QVERIFY(rig.kit.WaitQuiet(400ms, 3s));
    QCOMPARE(rig.kit.Bytes().count(forward), 1);
    rig.Release("BtFrente");
    int before = rig.kit.Count();
    QVERIFY(rig.kit.WaitForCount(before + 2, 3s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(before, 2)), Describe({stop, stop}));

    before = rig.kit.Count();
    rig.Click("BtBack2");
    // The back button waits for the loop: once it returns, nothing else is sent.
    QVERIFY(!rig.window->Link().LoopThreadAlive());
    const auto afterBack = rig.kit.Bytes().mid(before);
    // The running loop reports the stop mode too; the settings frame comes last.
    QCOMPARE(Describe(Informative(afterBack)), Describe({ExpectByteFrame(2, 2, 1)}));
    QCOMPARE(Hex(afterBack.last()), Hex(stop));
    for (const QByteArray& frame : afterBack)
        QVERIFY2(frame == stop || frame == ExpectByteFrame(2, 2, 1), Describe(afterBack));
    QVERIFY(rig.kit.WaitQuiet(300ms, 3s));
    QCOMPARE(rig.kit.Count(), before + afterBack.size());

    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QVERIFY(rig.Shown("LVMenu"));
    QVERIFY(rig.Shown("PanelHorizontal"));
    QVERIFY(!rig.Shown("PanelVertical"));
    QCOMPARE(rig.window->Link().moduloAtivo.load(), ZVORA_RESERVED);
}

void TstNavigation::keyboardDriving_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<TCarMove>("move");
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << TCarMove::FRENTE;
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << TCarMove::FRENTE_ESQUERDA;
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << TCarMove::FRENTE_DIREITA;
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << TCarMove::TRAS_ESQUERDA;
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << int(Qt::AltModifier) << TCarMove::TRAS_DIREITA;
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << TCarMove::TRAS;
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << TCarMove::TRAS;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << TCarMove::TRAS;
    QTest::newRow("Shift+Up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << TCarMove::PARADO;
}

void TstNavigation::keyboardDriving()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(TCarMove, move);
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();

    const int before = rig.kit.Count();
    QTest::keyPress(rig.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (move == TCarMove::PARADO) {
        QVERIFY(rig.kit.WaitForCount(before + 3, 3s));
        QVERIFY2(WithoutStopStream(rig.kit.Bytes().mid(before)).isEmpty(), Describe(rig.kit.Bytes().mid(before)));
    } else {
        const auto frame = ExpectCarSettings(int(move), 100, 100);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.kit.Bytes().mid(before).contains(frame), Describe(rig.kit.Bytes().mid(before)),
                                  3000);
    }
    QTest::keyRelease(rig.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(rig.window->Drive().KeyCarMove.load(), std::uint8_t(0));
    rig.Click("SwCarStart");
}

void TstNavigation::escapeLeavesActivityThenCloses()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::SUMO);
    rig.Start();
    QTest::keyClick(rig.window.get(), Qt::Key_Escape);
    QVERIFY(!rig.window->Link().LoopThreadAlive());
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QVERIFY(rig.window->isVisible());

    // On the menu Escape closes the application, whichever widget has the focus.
    QTest::keyClick(rig.Find<QListWidget>("LVMenu"), Qt::Key_Escape);
    QVERIFY(!rig.window->isVisible());
}

void TstNavigation::releasingShiftClearsTheHeldKey()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    QTest::keyPress(rig.window.get(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), std::uint8_t(6));
    QTest::keyRelease(rig.window.get(), Qt::Key_Shift);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), std::uint8_t(0));
    // The next repeat of the still-held Left drives forward-left again; its own
    // repeat-release is not a key-up.
    QTest::sendKeyEvent(QTest::KeyAction::Release, rig.window.get(), Qt::Key_Left, QString(), Qt::NoModifier);
    QTest::keyEvent(QTest::Press, rig.window.get(), Qt::Key_Left, Qt::NoModifier);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), std::uint8_t(4));
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(rig.window.get(), &repeatRelease);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), std::uint8_t(4));
}

void TstNavigation::leavingWithoutKitNetworkSendsNothing()
{
    TWindowRig rig(QStringLiteral("CasaWiFi"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    rig.Choose(enListBoxMenu::INFRARED);
    rig.Click("BtBack2");
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_STOP);
    QVERIFY(!rig.kit.WaitForCount(1, 300ms));
}

void TstNavigation::labEntriesOnlyResetTheSwitchPage()
{
    TWindowRig rig;
    const std::pair<enListBoxMenu, enZvoraContext> labs[] = {{enListBoxMenu::LAB_BUZZER, ZVORA_LABBUZZER},
                                                             {enListBoxMenu::LAB_LED, ZVORA_LABLED},
                                                             {enListBoxMenu::LAB_PROG, ZVORA_LABPROG}};
    for (const auto& [entry, context] : labs) {
        rig.Choose(entry);
        QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabLabFiles"));
        QVERIFY(!rig.Checked("SwCarStart"));
        QCOMPARE(rig.window->Link().moduloAtivo.load(), context);
        rig.Click("BtBack");
        QCOMPARE(rig.window->Link().moduloAtivo.load(), ZVORA_RESERVED);
    }
    // Leaving sends the car stop frames only; entering a lab's file list sends nothing.
    rig.kit.WaitQuiet(std::chrono::milliseconds(200), std::chrono::seconds(3));
    for (const QByteArray& frame : rig.kit.Bytes())
        QVERIFY2(frame[0] == 2, Hex(frame).constData());
}

void TstNavigation::enteringAnActivityStartsStopped()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::INTELIGENTE);
    rig.Start();
    QVERIFY(rig.Checked("SwCarStart"));
    // Leaving keeps the start switch on; the next menu choice turns it off and stops.
    rig.Click("BtBack2");
    QVERIFY(rig.Checked("SwCarStart"));
    rig.Choose(enListBoxMenu::LDR);
    QVERIFY(!rig.Checked("SwCarStart"));
    QVERIFY(!rig.window->Link().LoopThreadAlive());
    QVERIFY(rig.Checked("SwTouch"));
    QVERIFY(!rig.Checked("SwSenseEnable"));
    QCOMPARE(rig.Text("LbSenseMode"), QStringLiteral("Segue luz"));
    QVERIFY(rig.Shown("LytSenseType"));
    QVERIFY(!rig.Find<QWidget>("LytSenseEnable")->isEnabled());
}

QTEST_MAIN(TstNavigation)
#include "tst_navigation.moc"
