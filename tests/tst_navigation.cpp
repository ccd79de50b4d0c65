// Menu, entering and leaving activities, keys and the touch pad, with a real
// main window and the frames a loopback kit receives.
#include "widgets/pictures.h"
#include "windowrig.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <condition_variable>
#include <mutex>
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
    void heldInputForgottenWithTheKeyboard_data();
    void heldInputForgottenWithTheKeyboard();
    void keyRepeatIsNoRelease_data();
    void keyRepeatIsNoRelease();
    void leavingNeverWaitsForTheKit_data();
    void leavingNeverWaitsForTheKit();
};

namespace {
// Holds every frame's sending thread until opened: a kit that takes its time.
struct TGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    bool overran = false; // a sender gave up waiting: someone waited for the kit
    void Pause(std::chrono::milliseconds pause)
    {
        {
            std::unique_lock lock(mutex);
            if (!cv.wait_for(lock, 5s, [&] { return open; }))
                overran = true;
        }
        // Once let go, the tests' usual pace: no flood the receiver could drop frames of.
        std::this_thread::sleep_for(pause / 10);
    }
    void Set(bool value)
    {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        cv.notify_all();
    }
};
} // namespace

void TstNavigation::menuListsTheActivities()
{
    TWindowRig rig;
    auto* menu = rig.Find<QListWidget>("LVMenu");
    const QStringList expected{"EXPLORADOR", "INTELIGENTE", "SUMO",    "SEGUIDOR DE LINHA", "SEGUIDOR DE LUZ",
                               "LAB MOTOR",  "LAB BUZZER",  "LAB LED", "LAB PROG CAR"};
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
    QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_RESERVED);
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
    QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_EXPLORADOR);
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
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 3s));
    QCOMPARE(rig.kit.Bytes().count(forward), 1);
    rig.Release("BtFrente");
    int before = rig.kit.Count();
    QVERIFY(rig.kit.WaitForCount(before + 2, 3s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(before, 2)), Describe({stop, stop}));

    before = rig.kit.Count();
    rig.Click("BtBack2");
    // Back returns at once; the loop's thread sends the stop mode, then the stop
    // settings, once each, and ends. Nothing else follows.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    const auto afterBack = rig.kit.Bytes().mid(before);
    QCOMPARE(Describe(AfterStopStream(afterBack)), Describe({ExpectByteFrame(2, 2, 1), stop}));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 3s));
    QCOMPARE(rig.kit.Count(), before + afterBack.size());

    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QVERIFY(rig.Shown("LVMenu"));
    QVERIFY(rig.Shown("PanelHorizontal"));
    QVERIFY(!rig.Shown("PanelVertical"));
    QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_RESERVED);
}

void TstNavigation::keyboardDriving_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("move");
    // The movement codes as the kit knows them, written out: PARADO 0, TRAS 1, FRENTE 2,
    // TRAS_ESQUERDA 3, TRAS_DIREITA 4, FRENTE_ESQUERDA 5, FRENTE_DIREITA 6.
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << 2;
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << 5;
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << 6;
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << 3;
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << int(Qt::AltModifier) << 4;
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << 1;
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 1;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << 1;
    QTest::newRow("Shift+Up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << 0;
}

void TstNavigation::keyboardDriving()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, move);
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();

    const int before = rig.kit.Count();
    QTest::keyPress(rig.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (move == 0) {
        QVERIFY(rig.kit.WaitForCount(before + 3, 3s));
        QVERIFY2(WithoutStopStream(rig.kit.Bytes().mid(before)).isEmpty(), Describe(rig.kit.Bytes().mid(before)));
    } else {
        const auto frame = ExpectCarSettings(move, 100, 100);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.kit.Bytes().mid(before).contains(frame), Describe(rig.kit.Bytes().mid(before)),
                                  3000);
    }
    QTest::keyRelease(rig.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(rig.window->Drive().KeyCarMove.load(), THeldKey::NONE);
    rig.Click("SwCarStart");
}

void TstNavigation::escapeLeavesActivityThenCloses()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::SUMO);
    rig.Start();
    QTest::keyClick(rig.window.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QVERIFY(rig.window->isVisible());

    // On the menu Escape closes the application, whichever widget has the focus.
    QTest::keyClick(rig.Find<QListWidget>("LVMenu"), Qt::Key_Escape);
    QTRY_VERIFY(!rig.window->isVisible()); // a release counts once no repeat follows it
}

void TstNavigation::releasingShiftClearsTheHeldKey()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    QTest::keyPress(rig.window.get(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), THeldKey::MODIFIED_LEFT);
    QTest::keyRelease(rig.window.get(), Qt::Key_Shift);
    QTRY_COMPARE(rig.window->Drive().KeyCarMove.load(), THeldKey::NONE);
    // The next repeat of the still-held Left drives forward-left again; its own
    // repeat-release is not a key-up.
    QTest::sendKeyEvent(QTest::KeyAction::Release, rig.window.get(), Qt::Key_Left, QString(), Qt::NoModifier);
    QTest::keyEvent(QTest::Press, rig.window.get(), Qt::Key_Left, Qt::NoModifier);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), THeldKey::LEFT);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(rig.window.get(), &repeatRelease);
    QCOMPARE(rig.window->Drive().KeyCarMove.load(), THeldKey::LEFT);
}

void TstNavigation::leavingWithoutKitNetworkSendsNothing()
{
    TWindowRig rig(QStringLiteral("CasaWiFi"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    rig.Choose(enListBoxMenu::INFRARED);
    rig.Click("BtBack2");
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QCOMPARE(rig.window->Car().FMode.load(), CAR_MODE_STOP);
    QVERIFY(!rig.kit.WaitForCount(1, kQuietPasses));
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
        QCOMPARE(rig.window->Link().moduloAtivo(), context);
        rig.Click("BtBack");
        QCOMPARE(rig.window->Link().moduloAtivo(), ZVORA_RESERVED);
    }
    // Leaving sends the car stop frames only; entering a lab's file list sends nothing.
    rig.kit.WaitQuiet(kQuietPasses, std::chrono::seconds(3));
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
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    QVERIFY(rig.Checked("SwTouch"));
    QVERIFY(!rig.Checked("SwSenseEnable"));
    QCOMPARE(rig.Text("LbSenseMode"), QStringLiteral("Segue luz"));
    QVERIFY(rig.Shown("LytSenseType"));
    QVERIFY(!rig.Find<QWidget>("LytSenseEnable")->isEnabled());
}

void TstNavigation::heldInputForgottenWithTheKeyboard_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("pad");
    for (const char* how : {"deactivation", "another window", "back"}) {
        QTest::addRow("%s, Up key", how) << QString::fromLatin1(how) << true << false;
        QTest::addRow("%s, pad button", how) << QString::fromLatin1(how) << false << true;
        QTest::addRow("%s, both", how) << QString::fromLatin1(how) << true << true;
    }
}

void TstNavigation::heldInputForgottenWithTheKeyboard()
{
    // Up or "F" held, and the release happens where this window never sees it. What
    // was held must count as released: the car must not drive on by itself, neither
    // now nor at the next start.
    QFETCH(QString, how);
    QFETCH(bool, key);
    QFETCH(bool, pad);
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    if (key)
        QTest::keyPress(rig.window.get(), Qt::Key_Up);
    if (pad)
        rig.Press("BtFrente");
    const auto forward = ExpectCarSettings(int(TCarMove::FRENTE), 100, 100);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(forward), 3000);
    const auto stop = ExpectCarSettings(0, 100, 100);

    if (how == QStringLiteral("another window")) {
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        // Still in the activity: the drive step stops the car on its next pass.
        const int before = rig.kit.Count();
        QVERIFY2(rig.kit.WaitForFrame(stop, before, 3s), Describe(rig.kit.Bytes().mid(before)));
        rig.Click("SwCarStart");
        return;
    }
    if (how == QStringLiteral("deactivation")) {
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    } else {
        rig.Click("BtBack2");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    QVERIFY(!rig.Find<QPushButton>("BtFrente")->isDown());

    // Next start, nothing held: the kit is told to stand still.
    rig.Choose(enListBoxMenu::EXPLORADOR);
    QVERIFY(rig.kit.Flush(3s));
    const int before = rig.kit.Count();
    rig.Click("SwCarStart");
    QVERIFY(rig.kit.WaitForCount(before + 2, 3s));
    QCOMPARE(Describe(rig.kit.Bytes().mid(before, 2)), Describe({ExpectByteFrame(2, 1, 2), stop}));
    rig.Click("SwCarStart");
}

void TstNavigation::keyRepeatIsNoRelease_data()
{
    QTest::addColumn<int>("pressLateMs");
    // Qt marks neither half as a repeat when it reads the press too late to pair them.
    QTest::newRow("pair read together") << 0;
    QTest::newRow("press read a moment later") << 8;
}

void TstNavigation::keyRepeatIsNoRelease()
{
    QFETCH(int, pressLateMs);
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    const auto send = [&](QEvent::Type type, quint64 timestamp) {
        QKeyEvent event(type, Qt::Key_Up, Qt::NoModifier, QString(), false);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(rig.window.get(), &event);
    };

    quint64 time = 100000;
    send(QEvent::KeyPress, time);
    const auto forward = ExpectCarSettings(int(TCarMove::FRENTE), 100, 100);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(forward), 3000);
    const int held = int(rig.kit.Bytes().indexOf(forward));
    // A second and a half of the X server's repeats: a release and a press with the
    // same timestamp, 33 ms apart.
    time += 500;
    for (int i = 0; i < 45; ++i, time += 33) {
        send(QEvent::KeyRelease, time);
        if (pressLateMs)
            QTest::qWait(pressLateMs);
        send(QEvent::KeyPress, time);
        QTest::qWait(33 - pressLateMs);
    }
    QVERIFY(rig.kit.Flush(3s));
    // Held all along: forward once and nothing else.
    QCOMPARE(Describe(rig.kit.Bytes().mid(held)), Describe({forward}));

    // The real release stops the car.
    send(QEvent::KeyRelease, time);
    const auto stop = ExpectCarSettings(0, 100, 100);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().mid(held).contains(stop), 3000);
    rig.Click("SwCarStart");
}

void TstNavigation::leavingNeverWaitsForTheKit_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("back") << QStringLiteral("back");
    QTest::newRow("deactivation") << QStringLiteral("deactivation");
    QTest::newRow("close with settings pending") << QStringLiteral("close");
}

void TstNavigation::leavingNeverWaitsForTheKit()
{
    QFETCH(QString, how);
    TGate gate;
    TWindowRig rig;
    rig.window->Link().UDPSrv().SetPacer([&](std::chrono::milliseconds pause) { gate.Pause(pause); });
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    gate.Set(false); // from here the kit holds each frame until let go

    if (how == QStringLiteral("back")) {
        rig.Click("BtBack2");
    } else if (how == QStringLiteral("deactivation")) {
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    } else {
        rig.Find<QSlider>("TrackBarCurve")->setValue(150);
        rig.window->close();
    }
    // Back here while the kit still holds the loop's frame: the window waited for nothing.
    QVERIFY(!gate.overran);
    if (how != QStringLiteral("close"))
        QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    const int before = rig.kit.Count();

    gate.Set(true);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    QVERIFY(rig.kit.Flush(3s));
    // Handed over in their order: the stop mode, then the settings, once each, last.
    // Closing sends what was pending (the settings with the new curve); leaving, the
    // stop mode then the settings, handed over in their order, once each, last.
    const bool closing = how == QStringLiteral("close");
    const auto stop = ExpectCarSettings(0, 100, closing ? 150 : 100);
    const auto expected = closing ? QList<QByteArray>{} : QList<QByteArray>{ExpectByteFrame(2, 2, 1), stop};
    QCOMPARE(Describe(AfterStopStream(rig.kit.Bytes().mid(before))), Describe(expected));
    QCOMPARE(Hex(rig.kit.Bytes().last()), Hex(stop));
    QVERIFY(!gate.overran);
}

QTEST_MAIN(TstNavigation)
#include "tst_navigation.moc"
