#pragma once
// The link socket: one UDP socket through which every kit frame leaves.
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class QSocketNotifier;

// An IPv4 address, all the link needs; written and read as dotted text. Text
// that is no IPv4 address gives 0.0.0.0, where nothing is sent.
class TIPv4Address {
public:
    TIPv4Address() = default;
    explicit TIPv4Address(const QString& text);
    static TIPv4Address LocalHost();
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

    // Sends one datagram to the endpoint; safe from any thread, each datagram whole.
    bool Send(const std::uint8_t* data, int size);
    void Pause(std::chrono::milliseconds d) const;
    void SetPacer(TPacer pacer) { FPacer = std::move(pacer); }

    bool IsOpen() const { return FFd.load() >= 0; }
    // True when the wanted local port was taken and the system chose another.
    bool LocalPortBusy() const { return FLocalPortBusy; }
    quint16 BoundPort() const { return FBoundPort; }
    const TKitEndpoint& Endpoint() const { return FEndpoint; }
    void Close();

private:
    void DropIncoming();

    TKitEndpoint FEndpoint;
    std::atomic<int> FFd{-1};
    bool FLocalPortBusy = false;
    quint16 FBoundPort = 0;
    QSocketNotifier* FNotifier = nullptr;
    TPacer FPacer;
};
