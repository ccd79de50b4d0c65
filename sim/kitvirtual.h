#pragma once
// The Kit virtual: a kit on loopback. It owns a UDP socket on 127.0.0.1 (a port
// the system picks), hands every datagram that reaches it to the model with the
// time it came, and moves the model on in time only while something moves, blinks
// or sounds, so a kit at rest costs no wake-ups.
#include "link/kitsocket.h"
#include "sim/simkit.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QUdpSocket;

class TKitVirtual : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock; tests hand in one they move themselves.
    using TClock = std::function<TSimKit::TMs()>;

    explicit TKitVirtual(QObject* parent = nullptr, TClock clock = {});
    ~TKitVirtual() override;

    // False when no loopback port could be had.
    bool IsOpen() const;
    quint16 Port() const;
    // Where the link sends while the Kit virtual is on.
    TKitEndpoint Endpoint() const;

    const TSimKit& Model() const { return FModel; }
    void ResetCar();
    // Acts on a datagram as if it arrived now.
    void Feed(const QByteArray& datagram);
    // While nobody looks, motion is worked out when next needed instead of on every
    // animation frame; the lab's steps keep their times either way (the buzzer sounds).
    void SetWatched(bool watched);
    // The animation frame timer runs.
    bool Animating() const;
    // A timer of any kind is set.
    bool TimerSet() const { return FTimer.isActive(); }

signals:
    // A datagram was acted on (or refused); `line` is its log line.
    void FrameLogged(const TSimLogLine& line);
    // The model's state changed: a frame, a step of time.
    void Changed();

private:
    void ReadPending();
    void Tick();
    void Reschedule();
    TSimKit::TMs Now() const;

    QUdpSocket* FSocket = nullptr;
    TSimKit FModel;
    TClock FClock;
    QElapsedTimer FElapsed;
    QTimer FTimer;
    bool FWatched = true;
    bool FAnimating = false;
};
