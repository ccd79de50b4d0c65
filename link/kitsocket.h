#pragma once
// The link socket: one UDP socket through which every kit frame leaves.
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class QSocketNotifier;

// An IPv4 address, all the link needs; written and read as dotted text. Text
// that is no IPv4 address gives 0.0.0.0, where nothing is sent.
class TIPv4Address {
public:
    TIPv4Address() = default;
    explicit TIPv4Address(const QString& text);
    static TIPv4Address LocalHost();
    // From a host-order number.
    static TIPv4Address FromIPv4(quint32 address);
    // In host byte order.
    quint32 toIPv4Address() const { return FAddress; }
    QString toString() const;
    bool isNull() const { return FAddress == 0; }
    friend bool operator==(TIPv4Address a, TIPv4Address b) { return a.FAddress == b.FAddress; }

private:
    quint32 FAddress = 0;
};

// Where frames go and from which local port they leave.
struct TKitEndpoint {
    TIPv4Address address{QStringLiteral("192.168.4.1")};
    quint16 port = 1025;
    quint16 localPort = 1025;
};

class TKitSocket : public QObject {
    Q_OBJECT
public:
    // The pause after each frame; tests replace it where real waits get in the way.
    using TPacer = std::function<void(std::chrono::milliseconds)>;

    explicit TKitSocket(const TKitEndpoint& endpoint = {}, QObject* parent = nullptr);
    ~TKitSocket() override;

    // Sends one datagram to the destination; safe from any thread, each datagram whole.
    bool Send(const std::uint8_t* data, int size);
    void Pause(std::chrono::milliseconds d) const;
    // Set before frames flow (tests, at start-up); read by every sending thread.
    void SetPacer(TPacer pacer) { FPacer = std::move(pacer); }

    // Where the next datagram goes; any thread, without a wait. The local port stays
    // the one bound at creation.
    void SetDestination(TIPv4Address address, quint16 port);
    TKitEndpoint Endpoint() const;

    // The thread that must never send (it would hold the screens for the frame's
    // pause); SendKitFrame reports a send made on it.
    void SetUiThread(std::thread::id id) { FUiThread = id; }
    bool OnUiThread() const { return FUiThread.load() == std::this_thread::get_id(); }

    bool IsOpen() const { return FFd.load() >= 0; }
    // True when the wanted local port was taken and the system chose another.
    bool LocalPortBusy() const { return FLocalPortBusy; }
    quint16 BoundPort() const { return FBoundPort; }
    void Close();

private:
    void DropIncoming();

    // Address in the high 32 bits, port in the low 16: one atomic, so a sender never
    // pairs the old address with the new port.
    std::atomic<std::uint64_t> FDestination{0};
    quint16 FLocalPort = 0;
    std::atomic<std::thread::id> FUiThread{};
    std::atomic<int> FFd{-1};
    bool FLocalPortBusy = false;
    quint16 FBoundPort = 0;
    QSocketNotifier* FNotifier = nullptr;
    TPacer FPacer;
};
