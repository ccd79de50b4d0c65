// Kit frames as the kit receives them: bytes checked on datagrams that reached a
// real UDP socket on loopback.
#include "base/handover.h"
#include "kitreceiver.h"
#include "link/kitframe.h"
#include "link/kitsocket.h"
#include "link/kittypes.h"
#include "link/linkservice.h"

#include <QScopeGuard>
#include <QTest>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;

namespace {
// What the link socket hands the system when it sends to the kit's own address.
struct TKitSend {
    // Dotted IPv4 text of the destination; only sends to the kit's production address are
    // recorded, so this is always that address.
    QString address;
    // Destination port, converted from network byte order.
    int port = 0;
    // Port the sending socket is bound to, read back with getsockname; stays 0 if that call fails.
    int localPort = 0;
    // True only when getsockopt succeeds and reports SO_BROADCAST as on.
    bool broadcast = false;
};
// Guards gKitSends, which sendto may append to from any sending thread while a test reads it.
std::mutex gKitSendsMutex;
// Every kit send this program has made since start; it is never cleared, so productionEndpoint's
// count of one holds only while no other test sends to that address.
QList<TKitSend> gKitSends;

// Frames reported as sent on the user-interface thread, "command/sub".
std::mutex gUiSendsMutex;
QStringList gUiSends;
// Handed to SetUiThreadSendReport; formats the frame as "command/sub", e.g. command 2 and sub 0
// give "2/0".
void RecordUiSend(std::uint8_t command, std::uint8_t subCommand)
{
    std::lock_guard lock(gUiSendsMutex);
    gUiSends << QStringLiteral("%1/%2").arg(command).arg(subCommand);
}
// Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
QStringList UiSends()
{
    std::lock_guard lock(gUiSendsMutex);
    return gUiSends;
}
} // namespace

// Stands in for the system's sendto in this test program: a datagram for the kit's
// real address is recorded with the state of the socket it leaves from, and never
// sent; everything else goes out as usual.
extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toSize)
{
    // The cast alone reads nothing; in is dereferenced only after to is known non-null and
    // AF_INET.
    const auto* in = reinterpret_cast<const sockaddr_in*>(to);
    // inet_addr yields network byte order, the same order sin_addr holds, so the two compare
    // directly.
    if (to && to->sa_family == AF_INET && in->sin_addr.s_addr == inet_addr("192.168.4.1")) {
        TKitSend send;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        send.address = QString::fromLatin1(text);
        send.port = ntohs(in->sin_port);
        sockaddr_in local{};
        socklen_t localSize = sizeof local;
        // Reads back the local port the socket actually bound, which the test compares with the
        // requested one.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0)
            send.localPort = ntohs(local.sin_port);
        int on = 0;
        socklen_t onSize = sizeof on;
        send.broadcast = getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &onSize) == 0 && on;
        std::lock_guard lock(gKitSendsMutex);
        gKitSends.append(send);
        // Reports the whole datagram as written, so the caller takes the send as successful.
        return ssize_t(size);
    }
    using TSendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    // RTLD_NEXT finds the next sendto after this one in lookup order, i.e. the C library's; the
    // static resolves it once.
    static const auto real = reinterpret_cast<TSendTo>(dlsym(RTLD_NEXT, "sendto"));
    return real(fd, data, size, flags, to, toSize);
}

class TstFrames : public QObject {
    Q_OBJECT

private slots:
    void crcCheckValues_data();
    void crcCheckValues();
    void exampleFrames_data();
    void exampleFrames();
    void payloadSizes_data();
    void payloadSizes();
    void recordByteOrders_data();
    void recordByteOrders();
    void pauseOnlyAfterSuccessfulSend();
    void concurrentSendersArriveWhole();
    void busyLocalPortFallsBack();
    void productionEndpoint();
    void sendOnTheUserInterfaceThreadIsReported();
    void destinationChangesForTheNextFrame();
};

// Checks Crc8 against known values, including the two degenerate inputs.
void TstFrames::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // CRC-8/MAXIM-DOW catalogue check value and a second published value.
    QTest::newRow("123456789") << QByteArray("123456789") << 0xA1;
    QTest::newRow("abc") << QByteArray("abc") << 0x42;
    // Eleven zero bytes, the span a frame's check byte covers, must check to 0.
    QTest::newRow("zero frame head") << QByteArray(11, '\0') << 0x00;
    // With no input Crc8 returns its starting value, which must be 0.
    QTest::newRow("empty") << QByteArray() << 0x00;
}

void TstFrames::crcCheckValues()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(Crc8(reinterpret_cast<const std::uint8_t*>(data.constData()), int(data.size()))), crc);
}

void TstFrames::exampleFrames_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("sub");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    // Car settings record; ToBytes writes each field little-endian, so 100 becomes "64 00".
    TPackCar car;
    car.Fcommand = std::uint16_t(TCarMove::FRENTE);
    car.Fspeed = 100;
    car.Fcurve = 100;
    TPackServo servo;
    servo.val1 = 90;
    servo.val2 = 90;
    // Lab event record; see recordByteOrders for its big-endian layout.
    TLabEvent event;
    event.id = 1;
    event.device = 3;
    event.time = 500;
    event.frequency = 2;

    // The kit's reference frames.
    QTest::newRow("context sense-car") << 0 << 1 << QByteArray(1, char(ZVORA_SENSECAR))
                                       << FromHex("00 01 03 00 00 00 00 00 00 00 00 3B");
    QTest::newRow("car mode stop") << 2 << 2 << QByteArray(1, char(CAR_MODE_STOP))
                                   << FromHex("02 02 01 00 00 00 00 00 00 00 00 92");
    QTest::newRow("car settings") << 2 << 0 << car.ToBytes() << FromHex("02 00 02 00 64 00 64 00 00 00 00 30");
    QTest::newRow("servo claw") << 1 << 0 << servo.ToBytes() << FromHex("01 00 5A 00 00 00 5A 00 00 00 00 91");
    QTest::newRow("lab event") << 3 << 0 << event.ToBytes() << FromHex("03 00 01 03 00 01 F4 00 02 00 00 C6");
}

void TstFrames::exampleFrames()
{
    QFETCH(int, command);
    QFETCH(int, sub);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);

    // A fresh receiver per row, so Bytes().first() is this row's frame.
    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    QVERIFY(SendKitFrame(socket, std::uint8_t(command), std::uint8_t(sub), payload, int(payload.size())));
    QVERIFY(kit.WaitForCount(1, 2s));
    // Compared as hex text so a mismatch prints readable bytes.
    QCOMPARE(Hex(kit.Bytes().first()), Hex(expected));
}

// A frame is command, sub, nine payload bytes at indexes 2 to 10, then the check byte at 11; these
// rows probe the payload bounds.
void TstFrames::payloadSizes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected"); // empty: nothing may be sent

    QTest::newRow("no payload") << QByteArray() << 0 << FromHex("07 05 00 00 00 00 00 00 00 00 00 5B");
    QTest::newRow("negative count copies nothing")
        << QByteArray("\x01", 1) << -1 << FromHex("07 05 00 00 00 00 00 00 00 00 00 5B");
    QTest::newRow("nine bytes fill to byte 10")
        << FromHex("11 22 33 44 55 66 77 88 99") << 9 << FromHex("07 05 11 22 33 44 55 66 77 88 99 00");
    QTest::newRow("count below payload size")
        << FromHex("AA BB") << 1 << FromHex("07 05 AA 00 00 00 00 00 00 00 00 00");
    // Ten bytes would overflow the payload area, so SendKitFrame returns false and sends nothing.
    QTest::newRow("ten bytes refused") << QByteArray(10, '\x01') << 10 << QByteArray();
    // count may not exceed the payload's size; reading past it is refused.
    QTest::newRow("count beyond payload refused") << FromHex("01 02") << 3 << QByteArray();
}

void TstFrames::payloadSizes()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);

    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    const bool sent = SendKitFrame(socket, 7, 5, payload, count);
    QCOMPARE(sent, !expected.isEmpty());
    if (expected.isEmpty()) {
        // A short wait suffices to show that no datagram arrived.
        QVERIFY(!kit.WaitForCount(1, 200ms));
        return;
    }
    QVERIFY(kit.WaitForCount(1, 2s));
    const QByteArray got = kit.Bytes().first();
    // Only bytes 0 to 10 come from the table; its last byte is a placeholder, so the check byte is
    // verified separately.
    QCOMPARE(Hex(got.left(11)), Hex(expected.left(11)));
    // The check byte covers bytes 0 to 10, payload included.
    QCOMPARE(std::uint8_t(got[11]), Crc8(reinterpret_cast<const std::uint8_t*>(got.constData()), 11));
}

void TstFrames::recordByteOrders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    TLabEvent event;
    event.id = 0x12;
    event.device = 2;
    event.time = 500;
    event.frequency = 1970;
    // id and device take one byte each, time 500 three big-endian bytes "00 01 F4", frequency 1970
    // two bytes "07 B2".
    QTest::newRow("lab event big-endian") << event.ToBytes() << FromHex("12 02 00 01 F4 07 B2");

    TPackCar car;
    car.Fcommand = 6;
    car.Fspeed = 100;
    car.Fcurve = 0x1234;
    // Fcurve 0x1234 is written low byte first, as "34 12".
    QTest::newRow("car little-endian") << car.ToBytes() << FromHex("06 00 64 00 34 12");

    TPackServo servo;
    servo.val1 = 300;
    servo.val2 = -1;
    // Each value is four bytes little-endian: 300 is 0x12C, i.e. "2C 01 00 00"; -1 is all ones.
    QTest::newRow("servo little-endian 32") << servo.ToBytes() << FromHex("2C 01 00 00 FF FF FF FF");
}

void TstFrames::recordByteOrders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(Hex(bytes), Hex(expected));
}

void TstFrames::pauseOnlyAfterSuccessfulSend()
{
    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    QList<std::chrono::milliseconds> pauses;
    // The pacer replaces the wait after a send, so the test records pauses instead of sleeping.
    socket.SetPacer([&](std::chrono::milliseconds d) { pauses.append(d); });

    QVERIFY(SendKitByte(socket, 2, 2, 1));
    // A successful send is followed by exactly one pause of 100 ms.
    QCOMPARE(pauses, QList<std::chrono::milliseconds>{100ms});

    pauses.clear();
    // A ten-byte payload is refused before sending, so no pause is taken.
    QVERIFY(!SendKitFrame(socket, 2, 0, QByteArray(10, '\0'), 10));
    socket.Close(); // the socket layer now fails every send
    QVERIFY(!SendKitByte(socket, 2, 2, 1));
    // Neither the refused frame nor the failed send paused.
    QVERIFY(pauses.isEmpty());
}

void TstFrames::concurrentSendersArriveWhole()
{
    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    // Without pausing, 400 frames at 100 ms each would take 40 s.
    socket.SetPacer([](std::chrono::milliseconds) {});
    constexpr int kThreads = 4;
    constexpr int kFrames = 100;

    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&socket, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Byte 2 carries the sender's index and byte 3 its frame number, so each frame can
                // be traced to its sender.
                const QByteArray payload = QByteArray(1, char(t)) + QByteArray(1, char(i));
                SendKitFrame(socket, 3, 0, payload, 2);
            }
        });
    }
    for (auto& sender : senders)
        sender.join();

    // Four senders times 100 frames gives 400 datagrams to wait for.
    QVERIFY(kit.WaitForCount(kThreads * kFrames, 5s));
    int next[kThreads] = {};
    for (const QByteArray& frame : kit.Bytes()) {
        // Every datagram is one whole frame, never a mix of two senders.
        QCOMPARE(frame.size(), KIT_FRAME_SIZE);
        QCOMPARE(std::uint8_t(frame[11]), Crc8(reinterpret_cast<const std::uint8_t*>(frame.constData()), 11));
        const int thread = frame[2];
        // Each sender's frames keep their order.
        QCOMPARE(std::uint8_t(frame[3]), std::uint8_t(next[thread]++));
    }
}

void TstFrames::busyLocalPortFallsBack()
{
    // Another program holds the wanted local port.
    TPortHolder holder;
    const quint16 busyPort = holder.Port();

    TKitReceiver kit;
    TKitEndpoint endpoint = kit.Endpoint();
    endpoint.localPort = busyPort;
    TKitSocket socket(endpoint);
    // The socket reports the conflict but binds elsewhere instead of failing.
    QVERIFY(socket.LocalPortBusy());
    QVERIFY(socket.BoundPort() != 0);
    QVERIFY(socket.BoundPort() != busyPort);
    // Sending still works from the fallback port.
    QVERIFY(SendKitByte(socket, 0, 1, 1));
    QVERIFY(kit.WaitForCount(1, 2s));

    // The receiver's default endpoint requests a free local port, so no conflict is reported.
    TKitSocket free(kit.Endpoint());
    QVERIFY(!free.LocalPortBusy());
}

void TstFrames::productionEndpoint()
{
    // The endpoint the window gets when nobody injects one, as the socket really
    // uses it; the datagram itself never leaves this program.
    TKitSocket socket{TKitEndpoint{}};
    // No-op pacer, so the send returns without its pause.
    socket.SetPacer([](std::chrono::milliseconds) {});
    QVERIFY(!socket.LocalPortBusy());
    QVERIFY(SendKitByte(socket, 0, 1, 1));
    // Locked because the sendto replacement appends to this list.
    std::lock_guard lock(gKitSendsMutex);
    QCOMPARE(gKitSends.size(), 1);
    QCOMPARE(gKitSends[0].address, QStringLiteral("192.168.4.1"));
    QCOMPARE(gKitSends[0].port, 1025);
    // The socket binds locally to the same port number it sends to.
    QCOMPARE(gKitSends[0].localPort, 1025);
    QVERIFY(gKitSends[0].broadcast);
}

void TstFrames::sendOnTheUserInterfaceThreadIsReported()
{
    // The suites stop at such a send; here it is recorded instead, to see which are reported.
    SetUiThreadSendReport(&RecordUiSend);
    // Restores the aborting report however the test leaves, including an early return from a
    // failed check.
    const auto restore = qScopeGuard([] { SetUiThreadSendReport(&AbortOnUiThreadSend); });
    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    socket.SetPacer([](std::chrono::milliseconds) {});

    QVERIFY(SendKitByte(socket, 0, 1, 1)); // no thread named: a plain socket
    socket.SetUiThread(std::this_thread::get_id());
    // A send from another thread is not reported even after a UI thread is named.
    std::thread([&] { QVERIFY(SendKitByte(socket, 2, 2, 1)); }).join();
    QVERIFY(UiSends().isEmpty());
    QVERIFY(SendKitFrame(socket, 2, 0, TPackCar().ToBytes(), 6));
    // Only the send made on the named thread is reported.
    QCOMPARE(UiSends(), QStringList{QStringLiteral("2/0")});
    // The frame still goes out: the report is the check, not a filter.
    QVERIFY(kit.WaitForCount(3, 2s));

    // The link names the thread that made it, the one the screens run on.
    QObject ui;
    THandOver handover(&ui);
    TLinkService link(kit.Endpoint(), handover);
    // The link's socket names the thread that constructed the link, here the test thread.
    QVERIFY(link.UDPSrv().OnUiThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = link.UDPSrv().OnUiThread(); }).join();
    QVERIFY(!elsewhere);
}

void TstFrames::destinationChangesForTheNextFrame()
{
    TKitReceiver first;
    TKitReceiver second;
    TKitSocket socket(first.Endpoint());
    socket.SetPacer([](std::chrono::milliseconds) {});
    QVERIFY(SendKitByte(socket, 0, 1, 1));
    const TKitEndpoint next = second.Endpoint();
    // The change applies at once: Endpoint() reflects it and the very next frame goes to the new
    // receiver.
    socket.SetDestination(next.address, next.port);
    QCOMPARE(socket.Endpoint().port, next.port);
    QCOMPARE(socket.Endpoint().address, next.address);
    QVERIFY(SendKitByte(socket, 0, 1, 2));
    QVERIFY(first.WaitForCount(1, 2s));
    QVERIFY(second.WaitForCount(1, 2s));
    // Each receiver got exactly one frame: the first before the change, the second after.
    QCOMPARE(first.Bytes(), QList<QByteArray>{ExpectByteFrame(0, 1, 1)});
    QCOMPARE(second.Bytes(), QList<QByteArray>{ExpectByteFrame(0, 1, 2)});
}

// Runs the tests on a QCoreApplication; no widgets are needed here.
QTEST_GUILESS_MAIN(TstFrames)
#include "tst_frames.moc"
