// The Kit virtual's window fed by a socket on loopback: what it shows, read as a
// screen reader reads it, reached by keyboard, and quiet at rest.
#include "findnamed.h"
#include "kitreceiver.h"
#include "link/kitframe.h"
#include "link/kitsocket.h"
#include "sim/frmkitvirtual.h"
#include "sim/kitvirtualsession.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUdpSocket>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Returns the Description text a screen reader would get for the widget, or an empty string when
// Qt gives no accessible interface for it.
QString Description(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
}

// Same lookup as Description, but returns the accessible Name. The keyboard test uses it to
// require that every focusable control has a non-empty name.
QString Name(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// A Kit virtual, its window and the link's socket pointed at it.
struct TSimRig {
    // Declared before window and link, so it is built first and destroyed last. The window is
    // built from the kit, and the kit outlives it.
    TKitVirtual kit;
    std::unique_ptr<TFrmKitVirtual> window;
    std::unique_ptr<TKitSocket> link;
    // Counts FrameLogged emissions from the kit. Send waits on this counter, so it also counts
    // frames the kit rejects.
    int logged = 0;

    // The window is shown and exposed before any frame arrives, so the tests read labels and
    // descriptions from a laid-out window.
    TSimRig()
    {
        window = std::make_unique<TFrmKitVirtual>(kit);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        TKitEndpoint endpoint = kit.Endpoint();
        endpoint.localPort = 0;
        link = std::make_unique<TKitSocket>(endpoint);
        // The pacer gets a no-op callback, so the durations the socket would wait between sends
        // are ignored and frames go out back to back.
        link->SetPacer([](std::chrono::milliseconds) {});
        // The window is the connection's context, so the counting lambda is dropped when the
        // window is destroyed. It captures this, so it must not outlive the rig.
        QObject::connect(&kit, &TKitVirtual::FrameLogged, window.get(), [this] { ++logged; });
    }

    // Sends the frames as the link does and waits until the kit has taken them all.
    void Send(const QList<QByteArray>& frames)
    {
        // The target is taken before sending, and each frame must produce exactly one FrameLogged.
        // For example, with logged at 0 and four frames, Send waits until logged reaches 4. A
        // frame the kit never logs makes the test time out.
        const int target = logged + int(frames.size());
        for (const QByteArray& frame : frames)
            link->Send(reinterpret_cast<const std::uint8_t*>(frame.constData()), int(frame.size()));
        // Datagrams arrive asynchronously on loopback. QTRY spins the event loop for up to 5000 ms
        // until the count matches.
        QTRY_COMPARE_WITH_TIMEOUT(logged, target, 5000);
    }

    template <class T>
    T* Find(const char* name) const
    {
        return FindNamed<T>(window.get(), name);
    }
    // The label must exist: the pointer from Find is dereferenced without a check.
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
};
} // namespace

class TstSimWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void showsTheCarDriving();
    void showsTheArmAndClaw();
    void saysPlainlyWhenTheKitDrivesItself_data();
    void saysPlainlyWhenTheKitDrivesItself();
    void turnsTheLabMotor();
    void playsALedFileInALoop();
    void logsFaultsInRedAndCountsThem();
    void reachesEveryControlByKeyboard();
    void closingTheWindowAsksToTurnItOff();
    void turnsOnBesideTheMainWindowAndOffFromItsOwnClose();
    void fitsAt480x600_data();
    void fitsAt480x600();
};

void TstSimWindow::init()
{
    // The default locale is C before every test. The decimal commas expected below therefore come
    // from the window's own formatting, not from the default locale.
    QLocale::setDefault(QLocale::c());
}

void TstSimWindow::showsTheCarDriving()
{
    TSimRig rig;
    // The context, then manual mode, then settings whose first value is 0. That first value gives
    // the stopped car checked below.
    rig.Send({ExpectByteFrame(0, 1, ZVORA_EXPLORADOR), ExpectByteFrame(2, 1, CAR_MODE_MANUAL),
              ExpectCarSettings(0, 100, 100)});
    QCOMPARE(rig.Text("LbSimHeadline"), QStringLiteral("Explorador"));
    QCOMPARE(rig.Text("LbSimModo"), QStringLiteral("Modo do carro: Manual (2)"));
    QCOMPARE(rig.Text("LbSimDetail"), QStringLiteral("Carro parado (PARADO)."));
    // At rest no timer is set: the window stays quiet until something moves.
    QVERIFY(!rig.kit.TimerSet());

    auto* floor = rig.Find<QWidget>("SimFloor");
    // The floor is not a page itself. The current page of SimScenes is the floor's parent.
    QCOMPARE(rig.Find<QStackedWidget>("SimScenes")->currentWidget(), floor->parentWidget());
    const QString atRest = Description(floor);
    QVERIFY2(atRest.contains(QStringLiteral("x 1,00 m · y 0,70 m · 90°")), qPrintable(atRest));

    // A first settings value of 2 is shown as FRENTE, with the speed and turn values copied as
    // they were sent.
    rig.Send({ExpectCarSettings(2, 100, 100)});
    QCOMPARE(rig.Text("LbSimDetail"), QStringLiteral("FRENTE · vel 100 · curva 100"));
    QVERIFY(rig.kit.Animating());
    // The picture follows the car while it drives, without a frame to tell it.
    QTRY_VERIFY(Description(floor) != atRest);
    // The car drives forward until it stops at the wall. Once blocked, its timer is cleared as
    // well, so a car against the wall costs nothing.
    QTRY_VERIFY(rig.kit.Model().CarBlocked());
    QVERIFY(rig.Text("LbSimDetail").contains(QStringLiteral("encostado na parede")));
    QVERIFY(!rig.kit.TimerSet());

    rig.Send({ExpectCarSettings(0, 100, 100)});
    QVERIFY(!rig.kit.TimerSet());
    // Stopping leaves the car where it ended up. Only the centre button puts it back, making the
    // description equal to the one at rest again.
    rig.Find<QPushButton>("BtSimCentro")->click();
    QCOMPARE(Description(floor), atRest);
}

void TstSimWindow::showsTheArmAndClaw()
{
    TSimRig rig;
    auto* arm = rig.Find<QWidget>("SimArm");
    rig.Send({ExpectByteFrame(0, 1, ZVORA_INTELIGENTE)});
    // In the ZVORA_INTELIGENTE context the arm view is hidden.
    QVERIFY(!arm->isVisible());
    rig.Send({ExpectByteFrame(0, 1, ZVORA_EXPLORADOR), ExpectByteFrame(2, 1, CAR_MODE_SERVO), ExpectServo(0, 130, 200),
              ExpectServo(1, 130, 20)});
    QVERIFY(arm->isVisible());
    QCOMPARE(Description(arm), QStringLiteral("Braço em 20°, garra em 130°"));
    QCOMPARE(rig.Text("LbSimDetail"), QStringLiteral("Braço em 20°, garra em 130°. O carro não anda neste modo."));
}

void TstSimWindow::saysPlainlyWhenTheKitDrivesItself_data()
{
    QTest::addColumn<int>("context");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("says");
    // Each row sends context, mode, and forward settings. The mode label must end with the mode
    // number in brackets, for example "(9)" for the first row.
    QTest::newRow("smart") << 2 << 9 << "Inteligente ou sumô"
                           << "O kit dirige sozinho, com os próprios sensores.";
    QTest::newRow("follow the line") << 3 << 3 << "Seguidor de linha"
                                     << "O kit segue a linha sozinho, com os sensores infravermelhos.";
    QTest::newRow("reject the line") << 3 << 4 << "Seguidor de linha"
                                     << "O kit rejeita a linha sozinho, com os sensores infravermelhos.";
    QTest::newRow("one light sensor") << 3 << 5 << "Seguidor de luz"
                                      << "O kit segue a luz sozinho, com um sensor de luz.";
    QTest::newRow("two light sensors, reject") << 3 << 8 << "Seguidor de luz"
                                               << "O kit rejeita a luz sozinho, com dois sensores de luz.";
}

void TstSimWindow::saysPlainlyWhenTheKitDrivesItself()
{
    QFETCH(int, context);
    QFETCH(int, mode);
    QFETCH(QString, headline);
    QFETCH(QString, says);
    TSimRig rig;
    // The settings would drive forward in manual mode. In these self-driving modes the detail
    // instead explains that sensors are not simulated.
    rig.Send({ExpectByteFrame(0, 1, context), ExpectByteFrame(2, 1, mode), ExpectCarSettings(2, 100, 100)});
    QCOMPARE(rig.Text("LbSimHeadline"), headline);
    QVERIFY(rig.Text("LbSimModo").endsWith(QStringLiteral("(%1)").arg(mode)));
    QCOMPARE(rig.Text("LbSimDetail"),
             says + QStringLiteral(" O Kit virtual não simula sensores: aqui o carro fica parado."));
    // Nothing is made up: the car stays where it was.
    QVERIFY(!rig.kit.TimerSet());
}

void TstSimWindow::turnsTheLabMotor()
{
    TSimRig rig;
    rig.Send(
        {ExpectByteFrame(0, 1, ZVORA_LABMOTOR), ExpectByteFrame(2, 1, CAR_MODE_MANUAL), ExpectCarSettings(1, 50, 100)});
    auto* motor = rig.Find<QWidget>("SimMotor");
    QCOMPARE(rig.Find<QStackedWidget>("SimScenes")->currentWidget(), motor);
    QCOMPARE(Description(motor), QStringLiteral("Motor girando no sentido anti-horário · vel 50"));
    QCOMPARE(rig.Text("LbSimHeadline"), QStringLiteral("Lab motor"));
    QVERIFY(rig.kit.Animating());
    // After the stop frame, the same settings sent again leave the motor stopped and no timer set.
    rig.Send({ExpectByteFrame(2, 2, CAR_MODE_STOP), ExpectCarSettings(1, 50, 100)});
    QCOMPARE(Description(motor), QStringLiteral("Motor parado."));
    QVERIFY(!rig.kit.TimerSet());
}

void TstSimWindow::playsALedFileInALoop()
{
    TSimRig rig;
    // Three lab events for the red LED, the green LED and the buzzer. Receiving them only fills
    // the program list and count; nothing plays yet.
    rig.Send({ExpectByteFrame(0, 1, ZVORA_LABLED), ExpectLabEvent(1, KitDevice::LED_RED, 400, 16),
              ExpectLabEvent(2, KitDevice::LED_GREEN, 400, 4), ExpectLabEvent(3, KitDevice::BUZZER, 400, 885)});
    auto* list = rig.Find<QListView>("LVSimProgram");
    QCOMPARE(rig.Find<QStackedWidget>("SimScenes")->currentWidget(), list->parentWidget());
    QCOMPARE(rig.Text("LbSimDetail"), QStringLiteral("Recebendo eventos: 3 até agora."));
    QCOMPARE(list->model()->rowCount(), 3);

    auto* red = rig.Find<QWidget>("SimLedVermelho");
    auto* green = rig.Find<QWidget>("SimLedVerde");
    auto* buzzer = rig.Find<QWidget>("SimBuzzer");
    QCOMPARE(Name(red), QStringLiteral("LED vermelho"));
    // The play-loop frame starts playback at the first event, so the red light is lit at once.
    rig.Send({ExpectByteFrame(3, 2, ZLAB_MODE_PLAY_LOOP)});
    QCOMPARE(Description(red), QStringLiteral("aceso"));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    // The list exposes at least one accessible child per event.
    QVERIFY(rows->childCount() >= 3);
    // Each event takes over from the previous one. While green blinks, red is off; while the
    // buzzer sounds, green is off and the tone is 885.
    QTRY_VERIFY(Description(green) == QStringLiteral("pisca 2,0 Hz"));
    QCOMPARE(Description(red), QStringLiteral("apagado"));
    QTRY_VERIFY(Description(buzzer) == QStringLiteral("885 Hz"));
    QCOMPARE(Description(green), QStringLiteral("apagado"));
    QCOMPARE(rig.window->Buzzer().Tone(), 885);
    // Around again: the second pass starts with the red light.
    QTRY_VERIFY(rig.Text("LbSimDetail").startsWith(QStringLiteral("Tocando em loop (volta 2): evento 1 de 3")));
    QCOMPARE(Description(red), QStringLiteral("aceso"));
    QCOMPARE(rig.window->Buzzer().Tone(), 0);
    QVERIFY(
        list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral("(tocando agora)")));

    // Two stop frames are sent. The second one changes nothing: the same stopped text follows, and
    // the three events stay in memory.
    rig.Send({ExpectByteFrame(3, 1, ZLAB_MODE_STOP), ExpectByteFrame(3, 1, ZLAB_MODE_STOP)});
    QCOMPARE(rig.Text("LbSimDetail"), QStringLiteral("Parado, com 3 eventos na memória."));
    QCOMPARE(Description(red), QStringLiteral("apagado"));
    QVERIFY(!rig.kit.TimerSet());
}

void TstSimWindow::logsFaultsInRedAndCountsThem()
{
    TSimRig rig;
    QByteArray bad = ExpectCarSettings(2, 100, 100);
    // Flipping the low bit of byte 11 turns a valid settings frame into one the kit refuses. The
    // frame must be at least 12 bytes long.
    bad[11] = char(bad[11] ^ 1);
    // One good frame and three faulty ones: the corrupted frame, a two-byte frame, and a byte
    // frame for index 5. That gives "4 · com erro: 3".
    rig.Send({ExpectCarSettings(0, 100, 100), bad, QByteArray("\x02\x00", 2), ExpectByteFrame(5, 0, 0)});
    QCOMPARE(rig.Text("LbSimQuadros"), QStringLiteral("Quadros recebidos: 4 · com erro: 3"));
    QAbstractItemModel* log = rig.Find<QListView>("LVSimLog")->model();
    QCOMPARE(log->rowCount(), 4);
    // The good frame keeps the default colour. Only rejected frames get the red foreground and the
    // "(ignorado)" note for screen readers.
    QVERIFY(!log->index(0, 0).data(Qt::ForegroundRole).isValid());
    for (int row = 1; row < 4; ++row) {
        QCOMPARE(log->index(row, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0xD3, 0x2F, 0x2F));
        QVERIFY(log->index(row, 0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("(ignorado)")));
    }
    // The bad frame moved nothing.
    QCOMPARE(rig.kit.Model().Movement(), TCarMove::PARADO);

    // The last 200 stay.
    QList<QByteArray> many;
    // Together with the four frames above, 234 frames are logged, but the log keeps kSimLogSize
    // rows. The last frame has i = 229, so its speed is 1 + 229 % 100 = 30. The newest row sits at
    // the bottom.
    for (int i = 0; i < 230; ++i)
        many.append(ExpectCarSettings(0, 1 + i % 100, 100));
    rig.Send(many);
    QCOMPARE(log->rowCount(), kSimLogSize);
    QVERIFY(log->index(kSimLogSize - 1, 0).data().toString().endsWith(QStringLiteral("2/0 PARADO vel 30 curva 100")));
}

void TstSimWindow::reachesEveryControlByKeyboard()
{
    TSimRig rig;
    rig.window->activateWindow();
    // Focus and Tab handling need the window to be the active one.
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    // The explorer shows the floor page; the lab events page is reached in a lab.
    for (int context : {int(ZVORA_EXPLORADOR), int(ZVORA_LABLED)}) {
        rig.Send({ExpectByteFrame(0, 1, context)});
        rig.Find<QWidget>("SwSimSom")->setFocus();
        QSet<QWidget*> reached;
        // Twelve Tab presses starting from SwSimSom collect every control reached. A control with
        // no accessible name fails the test, which prints its class name.
        for (int i = 0; i < 12; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached.insert(focus);
            QVERIFY2(!Name(focus).isEmpty(), focus->metaObject()->className());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QVERIFY(reached.contains(rig.Find<QWidget>("SwSimSom")));
        QVERIFY(reached.contains(rig.Find<QWidget>("BtSimDesligar")));
        QVERIFY(reached.contains(rig.Find<QWidget>("LVSimLog")));
        // The centre button is reached only on the explorer floor page. The program list is
        // reached only in the LED lab.
        QCOMPARE(reached.contains(rig.Find<QWidget>("BtSimCentro")), context == ZVORA_EXPLORADOR);
        QCOMPARE(reached.contains(rig.Find<QWidget>("LVSimProgram")), context == ZVORA_LABLED);
    }
    auto* sound = rig.Find<QWidget>("SwSimSom");
    sound->setFocus();
    // Space toggles mute. The description depends on whether a sound device exists, and a second
    // Space unmutes again.
    QTest::keyClick(sound, Qt::Key_Space);
    QVERIFY(rig.window->Buzzer().Muted());
    QCOMPARE(Description(sound),
             rig.window->Buzzer().HasDevice() ? QStringLiteral("Som desligado") : QStringLiteral("Sem saída de som"));
    QTest::keyClick(sound, Qt::Key_Space);
    QVERIFY(!rig.window->Buzzer().Muted());
}

void TstSimWindow::closingTheWindowAsksToTurnItOff()
{
    TSimRig rig;
    QSignalSpy closed(rig.window.get(), &TFrmKitVirtual::Closed);
    rig.window->close();
    // Closing the window emits Closed exactly once. The window survives, which is why it can be
    // shown again below.
    QCOMPARE(closed.count(), 1);
    // Its own button does the same, from the keyboard too.
    rig.window->show();
    auto* turnOff = rig.Find<QPushButton>("BtSimDesligar");
    turnOff->setFocus();
    // The turn-off button emits the same Closed signal, reached here by Space on the focused
    // button.
    QTest::keyClick(turnOff, Qt::Key_Space);
    QCOMPARE(closed.count(), 2);
}

void TstSimWindow::turnsOnBesideTheMainWindowAndOffFromItsOwnClose()
{
    QWidget main;
    // Room on the right of it on the test screen (800 wide).
    main.setGeometry(0, 0, 300, 500);
    main.show();
    (void)QTest::qWaitForWindowExposed(&main);
    TKitVirtualSession session;
    QVERIFY(!session.IsOn());
    const auto endpoint = session.TurnOn(main);
    // TurnOn returns an empty result when it fails. Here it must give a loopback endpoint.
    QVERIFY(endpoint);
    QCOMPARE(endpoint->address, TIPv4Address::LocalHost());
    QVERIFY(session.IsOn());
    TFrmKitVirtual* window = session.Window();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Kit virtual"));
    QVERIFY(!window->frameGeometry().intersects(main.frameGeometry()));
    // Turned on again it is the same kit.
    QCOMPARE(session.TurnOn(main)->port, endpoint->port);

    // The owner turns it off from the window's own close, as the application does.
    int requests = 0;
    // The owner answers CloseRequested by turning the session off from inside the handler, during
    // the window's own close.
    connect(&session, &TKitVirtualSession::CloseRequested, this, [&] {
        ++requests;
        session.TurnOff();
    });
    // The QPointer clears itself when the window is deleted. QTRY allows that deletion to happen
    // on a later pass of the event loop.
    QPointer<TFrmKitVirtual> gone = window;
    window->close();
    QCOMPARE(requests, 1);
    QVERIFY(!session.IsOn());
    QTRY_VERIFY(gone.isNull());
    // Its port is closed with it: nothing listens there any more.
    QUdpSocket probe;
    // The bind succeeds only if no socket still holds the kit's port.
    QVERIFY(probe.bind(QHostAddress::LocalHost, endpoint->port));
}

void TstSimWindow::fitsAt480x600_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("light follower") << QList<QByteArray>{ExpectByteFrame(0, 1, 3), ExpectByteFrame(2, 1, 8)};
    QTest::newRow("explorer driving") << QList<QByteArray>{ExpectByteFrame(0, 1, 1), ExpectByteFrame(2, 1, 2),
                                                           ExpectCarSettings(6, 100, 200)};
    QTest::newRow("lab led") << QList<QByteArray>{ExpectByteFrame(0, 1, 6), ExpectLabEvent(300, 4, 65535, 15),
                                                  ExpectByteFrame(3, 2, 3)};
}

void TstSimWindow::fitsAt480x600()
{
    QFETCH(QList<QByteArray>, frames);
    TSimRig rig;
    // The window is sized to 480 by 600 before the frames, so every scene is laid out at that
    // size.
    rig.window->resize(480, 600);
    rig.Send(frames);
    QCoreApplication::processEvents();
    // Once the layout has settled, every text has the room it needs.
    const auto fits = [](const QLabel* label) {
        const QRect room = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(room.width()) <= room.height() + 1;
        return label->fontMetrics().horizontalAdvance(label->text()) <= room.width();
    };
    for (QLabel* label : rig.window->findChildren<QLabel*>())
        if (label->isVisible())
            QTRY_VERIFY2(fits(label), qPrintable(label->text()));
    // The lights write their state in 12 pixel letters under the light.
    for (auto* light : rig.window->findChildren<TSimLightView*>()) {
        QFont font = light->font();
        font.setPixelSize(12);
        // The state text is measured at 12 pixels and must not exceed the light view's width.
        QVERIFY2(QFontMetrics(font).horizontalAdvance(light->State()) <= light->width(), qPrintable(light->State()));
    }
}

// QTEST_MAIN creates the QApplication the widgets need. The .moc include is required because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TstSimWindow)
#include "tst_simwindow.moc"
