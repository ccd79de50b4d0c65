// The serial driver against socat pty pairs: listing, opening, writing, reading,
// closing from every side, and what a vanished adapter leaves behind.
#include "base/handover.h"
#include "fakes.h"
#include "firmware/commportdriver.h"
#include "permissions.h"
#include "ptypair.h"

#include <QDir>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {
// Each handler call is kept as one entry, so tests can check how many deliveries there were and
// where one burst ended and the next began.
struct TReceived {
    // The handler may be called on the driver's receive thread while the test thread calls All or
    // Count, so every access to calls takes this mutex.
    std::mutex lock;
    QList<QByteArray> calls;
    // Joins every delivery in order under the lock and returns a copy, so the caller can compare
    // it without holding the lock.
    QByteArray All()
    {
        std::lock_guard guard(lock);
        QByteArray all;
        for (const QByteArray& call : calls)
            all += call;
        return all;
    }
    int Count()
    {
        std::lock_guard guard(lock);
        return int(calls.size());
    }
    // The returned lambda captures this, so the TReceived must outlive every call the driver makes
    // through it.
    TReceiveDataEvent Handler()
    {
        return [this](QObject*, const char* data, quint32 size) {
            std::lock_guard guard(lock);
            // Copies exactly size bytes, so NUL bytes inside the data are kept.
            calls.append(QByteArray(data, qsizetype(size)));
        };
    }
};

// Context switches of every thread but the calling one, from /proc.
qint64 OtherThreadsSwitches()
{
    // gettid gives the calling thread's id, which is also the name of its entry under
    // /proc/self/task. That entry is skipped, so the test thread's own sleeps are not counted.
    const QString self = QString::number(gettid());
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        // A thread that ends between the listing and the open has no status file left; it is
        // skipped.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Both voluntary_ctxt_switches and nonvoluntary_ctxt_switches contain this text, so
            // both are summed. For example, "voluntary_ctxt_switches:\t12" splits at ':' into
            // "\t12", which trims to 12.
            if (line.contains("ctxt_switches"))
                total += line.split(':').value(1).trimmed().toLongLong();
        }
    }
    return total;
}

// A port that another program (or a second driver) can take: nobody holds it.
bool PortIsFree(const QString& name)
{
    // Returns whether a separate QSerialPort could open the port read-write. The probe closes
    // before returning, so the check itself leaves the port free.
    QSerialPort probe(name);
    const bool opened = probe.open(QIODevice::ReadWrite);
    probe.close();
    return opened;
}
} // namespace

class TstSerial : public QObject {
    Q_OBJECT

private slots:
    void portList_data();
    void portList();
    void missingPortStaysClosed();
    void sendAndReceive();
    void writtenBytesSurviveAClose();
    void burstsArriveAsTheyCame();
    void portNameChangesOnlyWhileClosed();
    void closedDriverRefusesWritesAndCloses();
    void disconnectFromInsideTheHandler();
    void reopenAfterCloseFromInsideTheHandler();
    void quickCloseAndOpenKeepsOneReader();
    void handlerWaitingForTheOwner();
    void destroyWhileOpen();
    void unpluggedPortIsClosedAndReported();
    void idlePortCostsNoWakeUps();
    void openProblemsAreTold_data();
    void openProblemsAreTold();
};

void TstSerial::portList_data()
{
    // Each row gives the names in the order the enumerator returns them and the text GetCommPorts
    // must build. Names are joined with commas, a name with a space or comma is put in double
    // quotes, and an inner quote is doubled, so a"b becomes "a""b".
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("in the system's order") << QStringList{"COM4", "COM3"} << QStringLiteral("COM4,COM3");
    QTest::newRow("linux names") << QStringList{"ttyUSB0", "ttyACM1"} << QStringLiteral("ttyUSB0,ttyACM1");
    QTest::newRow("space is quoted") << QStringList{"My Port", "COM1"} << QStringLiteral("\"My Port\",COM1");
    QTest::newRow("comma is quoted") << QStringList{"a,b"} << QStringLiteral("\"a,b\"");
    QTest::newRow("quote is doubled") << QStringList{"a\"b"} << QStringLiteral("\"a\"\"b\"");
}

void TstSerial::portList()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    // The second constructor argument stands in for the system port list. It captures names by
    // value and gives every entry the same description.
    TCommPortDriver driver(nullptr, [names] {
        QList<TCommPortEntry> ports;
        for (const QString& name : names)
            ports.append({name, QStringLiteral("adapter")});
        return ports;
    });
    QCOMPARE(driver.GetCommPorts(), text);
    // The list keeps one entry per name, none dropped or merged.
    QCOMPARE(driver.GetCommPortList().size(), names.size());
}

void TstSerial::missingPortStaysClosed()
{
    TMessageRecorder messages;
    // Messages the driver posts go to the recorder, so the test can check that nothing was said.
    TCommPortDriver driver(nullptr, {}, &messages);
    // A fresh temporary directory makes sure no device by that name exists.
    QTemporaryDir dir;
    driver.SetPortName(dir.filePath(QStringLiteral("ttyNothing")));
    driver.Connect();
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.HasReceiveThread());
    // A port that does not exist fails to open without posting any message.
    QVERIFY(messages.FTexts.isEmpty());
}

void TstSerial::sendAndReceive()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TReceived received;
    TCommPortDriver driver;
    driver.SetOnReceiveData(received.Handler());
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    QVERIFY(driver.HasReceiveThread());
    // Held exclusively while open.
    QVERIFY(!PortIsFree(pty.Near()));

    // The length is given explicitly, so the embedded \x00 is kept as data: \x02, \x00, \xFF and
    // the five letters make 8 bytes.
    const QByteArray frame("\x02\x00\xFFhello", 8);
    QVERIFY(driver.SendData(frame.constData(), quint32(frame.size())));
    QCOMPARE(pty.Read(frame.size()), frame);
    QVERIFY(driver.SendString(QStringLiteral("olá")));
    // Reads 4 bytes, the size of "olá" when the local 8-bit encoding is UTF-8, where á takes two
    // bytes.
    QCOMPARE(pty.Read(4), QStringLiteral("olá").toLocal8Bit());

    QVERIFY(pty.Write("ping"));
    // The receive path is asynchronous, so QTRY_COMPARE keeps running the event loop until the
    // bytes arrive or it times out.
    QTRY_COMPARE(received.All(), QByteArray("ping"));

    driver.Disconnect();
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.HasReceiveThread());
    QVERIFY(PortIsFree(pty.Near()));
}

void TstSerial::writtenBytesSurviveAClose()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    driver.SetPortName(pty.Near());
    driver.Connect();
    // More than the far end takes in before it is read, so some of it still
    // waits in the line's queue when the port closes.
    QByteArray image;
    // 12000 bytes cycling through the digits 0 to 9, so a lost or reordered byte shows up in the
    // comparison.
    for (int i = 0; i < 12000; ++i)
        image.append(char('0' + i % 10));
    // Reported sent, then closed at once: the bytes must still reach the module.
    QVERIFY(driver.SendData(image.constData(), quint32(image.size())));
    driver.Disconnect();
    // Read collects at the far end everything the near end sent, including what was still queued
    // when Disconnect returned.
    QCOMPARE(pty.Read(image.size()), image);
}

void TstSerial::burstsArriveAsTheyCame()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TReceived received;
    TCommPortDriver driver;
    driver.SetOnReceiveData(received.Handler());
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    QVERIFY(pty.Write("abc"));
    QTRY_COMPARE(received.Count(), 1);
    // The pause lets the first burst be delivered alone, so the second write reaches the handler
    // as a separate call.
    QTest::qWait(100);
    QVERIFY(pty.Write("defg"));
    QTRY_COMPARE(received.Count(), 2);
    // calls is read directly here rather than through All or Count, so the lock is taken by hand.
    std::lock_guard guard(received.lock);
    QCOMPARE(received.calls, (QList<QByteArray>{"abc", "defg"}));
}

void TstSerial::portNameChangesOnlyWhileClosed()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    // While the port is open, SetPortName is ignored and the open line keeps its name.
    driver.SetPortName(QStringLiteral("ttyOther"));
    QCOMPARE(driver.PortName(), pty.Near());
    // A second Connect leaves the open line alone.
    driver.Connect();
    QVERIFY(driver.Connected());
    driver.Disconnect();
    driver.SetPortName(QStringLiteral("ttyOther"));
    QCOMPARE(driver.PortName(), QStringLiteral("ttyOther"));
}

void TstSerial::closedDriverRefusesWritesAndCloses()
{
    TCommPortDriver driver;
    // Disconnect on a driver that was never connected is harmless, and both send calls then report
    // failure.
    driver.Disconnect();
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.SendData("x", 1));
    QVERIFY(!driver.SendString(QStringLiteral("x")));
}

void TstSerial::disconnectFromInsideTheHandler()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    // The handler gets the driver as sender and closes it from the receive thread. That thread
    // cannot join itself, which is why the join is left to the owner.
    driver.SetOnReceiveData([&](QObject* sender, const char*, quint32) {
        ++calls;
        static_cast<TCommPortDriver*>(sender)->Disconnect();
        returned = true;
    });
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    QVERIFY(pty.Write("bye"));
    // returned is set only after Disconnect comes back, so this proves the call did not block
    // inside the handler.
    QTRY_VERIFY(returned.load());
    QVERIFY(!driver.Connected());
    // The thread is joined by the owner's thread once the handler has returned.
    QTRY_VERIFY(!driver.HasReceiveThread());
    QVERIFY(PortIsFree(pty.Near()));
    // Bytes written after the close must not reach the handler; calls stays at the single
    // delivery.
    QVERIFY(pty.Write("more"));
    QTest::qWait(50);
    QCOMPARE(calls.load(), 1);
}

void TstSerial::reopenAfterCloseFromInsideTheHandler()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    TReceived received;
    std::atomic<bool> closeNext{true};
    std::atomic<bool> closed{false};
    driver.SetOnReceiveData([&](QObject* sender, const char* data, quint32 size) {
        // exchange lets only the first delivery close the port; every later one is recorded.
        if (closeNext.exchange(false)) {
            static_cast<TCommPortDriver*>(sender)->Disconnect();
            closed = true;
            return;
        }
        // A fresh lambda is built on each call, but all of them write into the same received.
        received.Handler()(sender, data, size);
    });
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(pty.Write("x"));
    // No event loop in between: the join that was deferred happens in Connect.
    while (!closed)
        QThread::msleep(1);
    // Reconnecting while the old reader has not been joined yet must still give an open port with
    // a working reader.
    driver.Connect();
    QVERIFY(driver.Connected());
    QVERIFY(pty.Write("after"));
    QTRY_COMPARE(received.All(), QByteArray("after"));
}

void TstSerial::quickCloseAndOpenKeepsOneReader()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TReceived received;
    TCommPortDriver driver;
    driver.SetOnReceiveData(received.Handler());
    driver.SetPortName(pty.Near());
    // Twenty quick open and close cycles; any reader left behind would compete with the final one.
    for (int i = 0; i < 20; ++i) {
        driver.Connect();
        QVERIFY(driver.Connected());
        driver.Disconnect();
    }
    driver.Connect();
    QVERIFY(driver.Connected());
    QByteArray data;
    for (int i = 0; i < 2000; ++i)
        data.append(char('a' + i % 26));
    QVERIFY(pty.Write(data));
    // Two readers would split the bytes between them, or both hand them on.
    QTRY_COMPARE(received.All().size(), data.size());
    // Waits a little after the expected size is reached, so duplicated deliveries would show as
    // extra bytes.
    QTest::qWait(50);
    QCOMPARE(received.All(), data);
}

void TstSerial::handlerWaitingForTheOwner()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    QObject ui;
    // The handover is tied to ui, whose thread is the test thread. Sync runs its closure there and
    // waits for it.
    THandOver handover(&ui);
    TCommPortDriver driver(nullptr, {}, nullptr, &handover);
    std::atomic<int> served{0};
    // A handler that shows what it got on the owner's thread and waits for that.
    driver.SetOnReceiveData([&](QObject*, const char*, quint32) { handover.Sync([&] { ++served; }); });
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    // The module talks all the time; stopped and joined however the test ends.
    struct TChatter {
        std::atomic<bool> writing{true};
        std::thread thread;
        ~TChatter()
        {
            writing = false;
            thread.join();
        }
    } module;
    // Writes one byte about every millisecond, so a delivery is almost always waiting on the owner
    // when the sends and Disconnect below run.
    module.thread = std::thread([&] {
        while (module.writing) {
            pty.Write("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // At least one closure has run on the owner's thread, so the handover path works.
    QTRY_VERIFY(served > 0);
    // The owner writes and closes while the handler waits for it: neither may hang.
    for (int i = 0; i < 20; ++i)
        QVERIFY(driver.SendString(QStringLiteral("y")));
    driver.Disconnect();
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.HasReceiveThread());
    // The far end must hold exactly the twenty 'y' bytes the driver sent.
    QCOMPARE(pty.Read(20, 1000), QByteArray(20, 'y'));
}

void TstSerial::destroyWhileOpen()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    std::atomic<int> bytes{0};
    {
        TCommPortDriver driver;
        driver.SetOnReceiveData([&](QObject*, const char*, quint32 size) { bytes += int(size); });
        driver.SetPortName(pty.Near());
        driver.Connect();
        QVERIFY(driver.Connected());
        QVERIFY(pty.Write(QByteArray(512, 'z')));
    }
    // Destruction releases the port without an explicit Disconnect.
    QVERIFY(PortIsFree(pty.Near()));
    const int before = bytes.load();
    // Data sent after destruction must not reach the handler, which would otherwise touch bytes
    // after the driver is gone.
    QVERIFY(pty.Write("late"));
    QTest::qWait(50);
    QCOMPARE(bytes.load(), before);
}

void TstSerial::unpluggedPortIsClosedAndReported()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    QSignalSpy lost(&driver, &TCommPortDriver::PortLost);
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    // Unplug takes away the near end while the driver holds it open.
    pty.Unplug();
    // PortLost is emitted once, not once per failed read.
    QTRY_COMPARE(lost.count(), 1);
    // The signal's first argument is the name of the port that was lost.
    QCOMPARE(lost.at(0).at(0).toString(), pty.Near());
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.HasReceiveThread());
    // After the loss, writes are refused the same way as on a closed driver.
    QVERIFY(!driver.SendString(QStringLiteral("x")));
}

void TstSerial::idlePortCostsNoWakeUps()
{
    TPtyPair pty;
    QVERIFY(pty.Ready());
    TCommPortDriver driver;
    driver.SetPortName(pty.Near());
    driver.Connect();
    QVERIFY(driver.Connected());
    // A short settle so the work of opening the port is not counted.
    QThread::msleep(50);
    // A receive loop that polls every millisecond switches hundreds of times here.
    const qint64 before = OtherThreadsSwitches();
    QThread::msleep(500);
    const qint64 woken = OtherThreadsSwitches() - before;
    // Fewer than 25 switches over 500 ms of silence across all other threads.
    QVERIFY2(woken < 25, qPrintable(QStringLiteral("%1 wake-ups while the line was silent").arg(woken)));
}

void TstSerial::openProblemsAreTold_data()
{
    // trouble selects how the test spoils the port; kind is the expected TPortProblem value and
    // says is text that must appear in PortProblemText.
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("held by another program")
        << QStringLiteral("busy") << int(TPortProblem::BUSY) << QStringLiteral("está em uso por outro programa");
    QTest::newRow("group dialout, user not in it")
        << QStringLiteral("dialout") << int(TPortProblem::NO_PERMISSION)
        << QStringLiteral("ela pertence ao grupo dialout, e o usuário root não faz parte dele. Para resolver, execute "
                          "no terminal (ou peça a quem administra o computador): sudo usermod -aG dialout root e "
                          "depois saia da sessão e entre novamente.");
    // A missing port counts as no problem and gives empty text, as in missingPortStaysClosed.
    QTest::newRow("no such port") << QStringLiteral("missing") << int(TPortProblem::NONE) << QString();
}

// Why a port did not open, for the window to tell: the tests run as root, so
// the permission row gives up root's pass over file modes while it opens.
void TstSerial::openProblemsAreTold()
{
    QFETCH(QString, trouble);
    QFETCH(int, kind);
    QFETCH(QString, says);
    TPtyPair pty;
    QVERIFY(pty.Ready());
    std::optional<QSerialPort> other;
    // Resolves the name to the device it points at, so chown and setPermissions change the device
    // itself.
    const QString device = QFileInfo(pty.Near()).canonicalFilePath();
    if (trouble == QLatin1String("busy")) {
        other.emplace(pty.Near());
        // The second port stays open until other is destroyed at the end of the test, so the
        // driver finds the port held.
        QVERIFY(other->open(QIODevice::ReadWrite));
    } else if (trouble == QLatin1String("dialout")) {
        QCOMPARE(::chown(QFile::encodeName(device).constData(), 65534, 20), 0);
        // Read and write for owner and group only; after the chown above, the test user is neither
        // unless root's override is in force.
        QVERIFY(QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup));
    }
    TCommPortDriver driver;
    driver.SetPortName(trouble == QLatin1String("missing") ? pty.Near() + QStringLiteral("-gone") : pty.Near());
    {
        // The override lasts only for this block, so just the Connect runs without root's pass and
        // the rest of the test keeps it.
        std::optional<TNoPermissionOverride> asAUser;
        if (trouble == QLatin1String("dialout"))
            asAUser.emplace();
        driver.Connect();
    }
    QVERIFY(!driver.Connected());
    QVERIFY(!driver.HasReceiveThread());
    const TPortProblem problem = driver.LastOpenProblem();
    QCOMPARE(int(problem.kind), kind);
    // The text is empty exactly when the row expects none.
    QCOMPARE(PortProblemText(problem).isEmpty(), says.isEmpty());
    // contains with an empty says is always true, so the "missing" row passes on the check above
    // alone.
    QVERIFY2(PortProblemText(problem).contains(says), qPrintable(PortProblemText(problem)));
    if (kind != TPortProblem::NONE)
        QVERIFY(PortProblemText(problem).contains(pty.Near()));
}

QTEST_GUILESS_MAIN(TstSerial)
#include "tst_serial.moc"
