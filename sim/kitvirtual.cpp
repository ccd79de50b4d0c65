#include "sim/kitvirtual.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>

namespace {
// About 30 pictures a second while the car drives or the motor turns.
constexpr int kFrameMs = 33;
// Longer than any wait the model asks for (a lab step lasts at most 65 535 ms).
constexpr TSimKit::TMs kNever = TSimKit::TMs(24) * 3600 * 1000;
} // namespace

TKitVirtual::TKitVirtual(QObject* parent, TClock clock) : QObject(parent), FClock(std::move(clock))
{
    FElapsed.start();
    FTimer.setSingleShot(true);
    // A lab step's end is heard: it should come on time, not within the coarse slack.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TKitVirtual::Tick);

    FSocket = new QUdpSocket(this);
    // Only this machine can reach it; frames from the link never leave loopback.
    if (!FSocket->bind(QHostAddress::LocalHost, 0))
        return;
    connect(FSocket, &QUdpSocket::readyRead, this, &TKitVirtual::ReadPending);
    FModel.AdvanceTo(Now());
}

TKitVirtual::~TKitVirtual() = default;

bool TKitVirtual::IsOpen() const
{
    return FSocket->state() == QAbstractSocket::BoundState;
}

quint16 TKitVirtual::Port() const
{
    return FSocket->localPort();
}

TKitEndpoint TKitVirtual::Endpoint() const
{
    TKitEndpoint endpoint;
    endpoint.address = TIPv4Address::LocalHost();
    endpoint.port = Port();
    return endpoint;
}

TSimKit::TMs TKitVirtual::Now() const
{
    return FClock ? FClock() : FElapsed.elapsed();
}

void TKitVirtual::ReadPending()
{
    while (FSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = FSocket->receiveDatagram();
        if (!datagram.isValid())
            break;
        Feed(datagram.data());
    }
}

void TKitVirtual::Feed(const QByteArray& datagram)
{
    const TSimLogLine& line = FModel.Receive(datagram, Now());
    emit FrameLogged(line);
    emit Changed();
    Reschedule();
}

void TKitVirtual::ResetCar()
{
    FModel.AdvanceTo(Now());
    FModel.ResetCar();
    emit Changed();
    Reschedule();
}

void TKitVirtual::SetWatched(bool watched)
{
    if (FWatched == watched)
        return;
    FWatched = watched;
    FModel.AdvanceTo(Now());
    if (watched)
        emit Changed();
    Reschedule();
}

bool TKitVirtual::Animating() const
{
    return FTimer.isActive() && FAnimating;
}

void TKitVirtual::Tick()
{
    FModel.AdvanceTo(Now());
    emit Changed();
    Reschedule();
}

void TKitVirtual::Reschedule()
{
    FAnimating = FWatched && FModel.Animating();
    TSimKit::TMs wait = FAnimating ? kFrameMs : kNever;
    if (const auto next = FModel.NextChange())
        wait = std::min(wait, std::max<TSimKit::TMs>(0, *next - Now()));
    if (wait == kNever)
        FTimer.stop();
    else
        FTimer.start(int(wait));
}
