/*
 * Owns one non-blocking UDP socket that sends kit frames and throws away anything the kit sends
 * back. The constructor binds the wanted local port, or a port the system picks if that fails, and
 * records which port it got. The destination is packed into one atomic, so any thread can change
 * it while Send reads it. Close disables the read notifier and gives the descriptor up once, and
 * later sends see it as closed.
 */
#include "link/kitsocket.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Binds on every local interface; false when the port cannot be taken.
bool BindTo(int fd, quint16 port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

} // namespace

TIPv4Address::TIPv4Address(const QString& text)
{
    in_addr parsed{};
    // inet_pton returns 1 only for a full dotted address; on any other text FAddress stays 0.
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &parsed) == 1)
        FAddress = ntohl(parsed.s_addr);
}

TIPv4Address TIPv4Address::LocalHost()
{
    return FromIPv4(INADDR_LOOPBACK);
}

TIPv4Address TIPv4Address::FromIPv4(quint32 address)
{
    TIPv4Address result;
    result.FAddress = address;
    return result;
}

QString TIPv4Address::toString() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(FAddress >> 24)
        .arg((FAddress >> 16) & 0xFF)
        .arg((FAddress >> 8) & 0xFF)
        .arg(FAddress & 0xFF);
}

TKitSocket::TKitSocket(const TKitEndpoint& endpoint, QObject* parent) : QObject(parent), FLocalPort(endpoint.localPort)
{
    SetDestination(endpoint.address, endpoint.port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Port 0 lets the system choose, so a busy port still leaves a working socket.
    if (!BindTo(fd, FLocalPort)) {
        // Another program holds the port: frames still go out, from a port the system picks.
        FLocalPortBusy = FLocalPort != 0;
        BindTo(fd, 0);
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // Reads back the port actually bound, which matters after the fallback.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        FBoundPort = ntohs(bound.sin_port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Stored only after setup, so IsOpen stays false when socket() fails.
    FFd = fd;

    // Nothing the kit may send is interpreted; read it so it does not pile up.
    FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TKitSocket::DropIncoming);
}

TKitSocket::~TKitSocket()
{
    Close();
}

void TKitSocket::Close()
{
    if (FNotifier) {
        FNotifier->setEnabled(false);
        delete FNotifier;
        FNotifier = nullptr;
    }
    // exchange makes a second Close, or a racing one, see -1 and skip close.
    const int fd = FFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void TKitSocket::DropIncoming()
{
    char sink[2048];
    const int fd = FFd.load();
    // Reads until recv fails, normally EAGAIN once the queue is empty.
    while (fd >= 0 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
    }
}

void TKitSocket::SetDestination(TIPv4Address address, quint16 port)
{
    FDestination = (std::uint64_t(address.toIPv4Address()) << 16) | port;
}

TKitEndpoint TKitSocket::Endpoint() const
{
    const std::uint64_t destination = FDestination.load();
    TKitEndpoint endpoint;
    endpoint.address = TIPv4Address::FromIPv4(quint32(destination >> 16));
    endpoint.port = quint16(destination & 0xFFFF);
    endpoint.localPort = FLocalPort;
    return endpoint;
}

bool TKitSocket::Send(const std::uint8_t* data, int size)
{
    const int fd = FFd.load();
    const std::uint64_t destination = FDestination.load();
    const auto address = quint32(destination >> 16);
    // Address 0 is what unparsable text gives, so such a destination sends nothing.
    if (fd < 0 || size < 0 || address == 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(quint16(destination & 0xFFFF));
    // sendto on a datagram socket is atomic per call, so concurrent senders never mix bytes.
    ssize_t sent;
    do {
        sent = ::sendto(fd, data, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    // A short or failed send returns false.
    return sent == size;
}

void TKitSocket::Pause(std::chrono::milliseconds d) const
{
    if (FPacer)
        FPacer(d);
    else
        std::this_thread::sleep_for(d);
}
