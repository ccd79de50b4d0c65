/*
 * Stands in for the kit on loopback. A background thread sleeps in poll on a UDP socket and an
 * eventfd, records each datagram with its arrival time under a mutex, and wakes waiters through a
 * condition variable. The Wait methods and Flush block on that variable with predicates over the
 * recorded list. Flush sends a marker datagram to the socket itself, and the thread counts it
 * instead of recording it. The free functions build the frames a test expects through the same
 * frame builder that the application uses.
 */
#include "kitreceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Never a kit frame (those are 12 bytes): marks the end of what was sent before it.
const QByteArray kFlushMarker("flush");
} // namespace

TKitReceiver::TKitReceiver()
{
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for bursts of unpaced frames from stress tests.
    const int buffer = 8 << 20;
    // 8 << 20 is 8 MiB. SO_RCVBUFFORCE needs privilege on Linux; without it, SO_RCVBUF is used,
    // which the kernel caps at its configured maximum.
    if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads the chosen one back.
    addr.sin_port = 0;
    ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // Written once at destruction to wake poll. It is never read, so it stays readable.
    FStopFd = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
}

TKitReceiver::~TKitReceiver()
{
    // The flag is set before the wake, so the loop sees it once poll returns.
    FStop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(FStopFd, &one, sizeof one);
    FThread.join();
    ::close(FStopFd);
    ::close(FFd);
}

TKitEndpoint TKitReceiver::Endpoint() const
{
    TKitEndpoint endpoint;
    endpoint.address = TIPv4Address::LocalHost();
    endpoint.port = FPort;
    endpoint.localPort = 0;
    return endpoint;
}

void TKitReceiver::Run()
{
    char buffer[2048];
    while (!FStop) {
        // Sleeps until a datagram or the stop: an idle receiver costs no CPU.
        pollfd p[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        // A wake from the stop descriptor alone, or a poll error, goes back to the loop test,
        // which exits when the flag is set.
        if (::poll(p, 2, -1) <= 0 || !(p[0].revents & POLLIN))
            continue;
        // A datagram longer than the buffer is cut to 2048 bytes.
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        if (n < 0)
            continue;
        {
            std::lock_guard lock(FMutex);
            const QByteArray bytes(buffer, int(n));
            // Any datagram equal to the marker is counted, not recorded.
            if (bytes == kFlushMarker)
                ++FFlushes;
            else
                FFrames.append({bytes, std::chrono::steady_clock::now()});
        }
        FCv.notify_all();
    }
}

QList<TReceivedFrame> TKitReceiver::Frames() const
{
    std::lock_guard lock(FMutex);
    return FFrames;
}

QList<QByteArray> TKitReceiver::Bytes() const
{
    // Built under the lock: the receiving thread appends while tests read.
    std::lock_guard lock(FMutex);
    QList<QByteArray> out;
    out.reserve(FFrames.size());
    for (const auto& frame : FFrames)
        out.append(frame.bytes);
    return out;
}

int TKitReceiver::Count() const
{
    std::lock_guard lock(FMutex);
    return int(FFrames.size());
}

void TKitReceiver::Clear()
{
    std::lock_guard lock(FMutex);
    FFrames.clear();
}

bool TKitReceiver::WaitForCount(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FCv.wait_for(lock, timeout, [&] { return FFrames.size() >= count; });
}

bool TKitReceiver::Flush(std::chrono::milliseconds timeout) const
{
    // Taking the count before sending means that only a marker sent by this call can satisfy the
    // wait.
    std::uint64_t seen;
    {
        std::lock_guard lock(FMutex);
        seen = FFlushes;
    }
    // The socket's queue keeps arrival order: once the marker is read, so is all before it.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(FPort);
    // Sent from the receiving socket to its own port on loopback.
    if (::sendto(FFd, kFlushMarker.constData(), size_t(kFlushMarker.size()), 0, reinterpret_cast<sockaddr*>(&self),
                 sizeof self) != kFlushMarker.size())
        return false;
    std::unique_lock lock(FMutex);
    return FCv.wait_for(lock, timeout, [&] { return FFlushes != seen; });
}

bool TKitReceiver::WaitForFrame(const QByteArray& frame, int from, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    qsizetype next = from;
    // next is kept across wakes, so frames already checked are not scanned again. For example,
    // with from = 3 and six frames, indices 3 to 5 are checked, and the next wake starts at 6.
    return FCv.wait_for(lock, timeout, [&] {
        for (; next < FFrames.size(); ++next)
            if (FFrames[next].bytes == frame)
                return true;
        return false;
    });
}

bool TKitReceiver::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(FMutex);
    for (;;) {
        const auto count = FFrames.size();
        // Returns true as soon as one whole quiet period passes with no new datagram. After a
        // change, the deadline is checked, so the call can last up to one quiet period longer than
        // timeout.
        if (!FCv.wait_for(lock, quiet, [&] { return FFrames.size() != count; }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

TPortHolder::TPortHolder()
{
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binds port 0 on every address. The system picks the port, and it stays taken until the
    // destructor closes the socket.
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        qFatal("cannot hold a UDP port");
    socklen_t len = sizeof addr;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
}

TPortHolder::~TPortHolder()
{
    ::close(FFd);
}

QByteArray Hex(const QByteArray& bytes)
{
    // For example, bytes 0x02 0x0a give "02 0A".
    return bytes.toHex(' ').toUpper();
}

QByteArray FromHex(const char* text)
{
    // Characters that are not hex digits, such as spaces, are skipped, so the output of Hex reads
    // back.
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray ExpectFrame(int command, int subCommand, const QByteArray& payload)
{
    const auto frame = BuildKitFrame(std::uint8_t(command), std::uint8_t(subCommand), payload, int(payload.size()));
    // Gives an empty array when the builder returns no frame.
    return frame ? QByteArray(reinterpret_cast<const char*>(frame->data()), KIT_FRAME_SIZE) : QByteArray();
}

QByteArray ExpectByteFrame(int command, int subCommand, int value)
{
    return ExpectFrame(command, subCommand, QByteArray(1, char(value)));
}

QByteArray ExpectCarSettings(int move, int speed, int curve)
{
    TPackCar car;
    car.Fcommand = std::uint16_t(move);
    car.Fspeed = std::uint16_t(speed);
    car.Fcurve = std::uint16_t(curve);
    return ExpectFrame(2, 0, car.ToBytes());
}

QByteArray ExpectLabEvent(int id, int device, int time, int frequency)
{
    TLabEvent evt;
    evt.id = std::uint8_t(id);
    evt.device = std::uint8_t(device);
    evt.time = std::uint16_t(time);
    evt.frequency = std::uint16_t(frequency);
    return ExpectFrame(3, 0, evt.ToBytes());
}

QByteArray ExpectServo(int subCommand, int claw, int arm)
{
    TPackServo servo;
    servo.val1 = claw;
    servo.val2 = arm;
    return ExpectFrame(1, subCommand, servo.ToBytes());
}

QByteArray Describe(const QList<QByteArray>& frames)
{
    QByteArray out;
    for (const QByteArray& frame : frames)
        out += "\n  " + Hex(frame);
    return out;
}
