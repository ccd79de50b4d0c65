#pragma once
// A stand-in for the kit on loopback: records every datagram that reaches it.
#include "link/kitframe.h"
#include "link/kitsocket.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct TReceivedFrame {
    QByteArray bytes;
    std::chrono::steady_clock::time_point at;
};

class TKitReceiver {
public:
    TKitReceiver();
    ~TKitReceiver();

    // The endpoint the application under test must send to; local port left to the system.
    TKitEndpoint Endpoint() const;
    quint16 Port() const { return FPort; }

    QList<TReceivedFrame> Frames() const;
    QList<QByteArray> Bytes() const;
    int Count() const;
    void Clear();
    // Waits until at least `count` datagrams arrived; false on timeout.
    bool WaitForCount(int count, std::chrono::milliseconds timeout) const;
    // Waits until `frame` is among the datagrams from index `from` on; false on timeout.
    bool WaitForFrame(const QByteArray& frame, int from, std::chrono::milliseconds timeout) const;
    // Waits until every datagram sent to the kit before this call is recorded.
    bool Flush(std::chrono::milliseconds timeout) const;
    // Waits until no datagram arrived for `quiet`, at most `timeout`.
    bool WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const;

private:
    void Run();

    int FFd = -1;
    int FStopFd = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    mutable std::condition_variable FCv;
    QList<TReceivedFrame> FFrames;
    std::uint64_t FFlushes = 0; // markers seen
    std::thread FThread;
};

// Another program holding a UDP port on every local address, for as long as it lives.
class TPortHolder {
public:
    TPortHolder();
    ~TPortHolder();
    quint16 Port() const { return FPort; }

private:
    int FFd = -1;
    quint16 FPort = 0;
};

// How long the kit must hear nothing for "nothing more comes": many passes of the
// loop at the tests' pace (a tenth of the kit's, see the rigs).
constexpr std::chrono::milliseconds kQuietPasses{150};

// Hex text of a frame, "02 00 64 ..." for readable failures.
QByteArray Hex(const QByteArray& bytes);
// A frame from its hex text.
QByteArray FromHex(const char* text);

// The frame the kit should receive for this command, sub-command and payload.
QByteArray ExpectFrame(int command, int subCommand, const QByteArray& payload = {});
QByteArray ExpectByteFrame(int command, int subCommand, int value);
// 2/0 with a movement, speed and curve.
QByteArray ExpectCarSettings(int move, int speed, int curve);
// 3/0 with one lab event.
QByteArray ExpectLabEvent(int id, int device, int time, int frequency);
// 1/0 or 1/1 with claw and arm.
QByteArray ExpectServo(int subCommand, int claw, int arm);
// Readable form of a list of frames for failure messages.
QByteArray Describe(const QList<QByteArray>& frames);

// The stop code the drive step repeats while nothing is held.
inline bool IsStopStream(const QByteArray& frame)
{
    return frame.size() == 12 && frame[0] == 2 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0;
}

inline QList<QByteArray> WithoutStopStream(const QList<QByteArray>& frames)
{
    QList<QByteArray> out;
    for (const QByteArray& frame : frames)
        if (!IsStopStream(frame))
            out.append(frame);
    return out;
}

// The frames after the stop code that the drive step repeated until then.
inline QList<QByteArray> AfterStopStream(const QList<QByteArray>& frames)
{
    qsizetype first = 0;
    while (first < frames.size() && IsStopStream(frames[first]))
        ++first;
    return frames.mid(first);
}

inline bool IsModeFrame(const QByteArray& frame)
{
    return frame.size() == 12 && frame[0] == 2 && (frame[1] == 1 || frame[1] == 2);
}

// What the kit learns from a stream: without the repeated stop code, and without a
// mode frame that only repeats the mode last sent (a switch that raises the mode
// flag while a pass already reports the change sends the mode twice).
inline QList<QByteArray> Informative(const QList<QByteArray>& frames)
{
    QList<QByteArray> out;
    QByteArray lastMode;
    for (const QByteArray& frame : WithoutStopStream(frames)) {
        if (IsModeFrame(frame)) {
            if (frame == lastMode)
                continue;
            lastMode = frame;
        }
        out.append(frame);
    }
    return out;
}
