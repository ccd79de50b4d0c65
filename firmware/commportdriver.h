#pragma once
// The serial line to the kit's module: lists the computer's ports, opens one by
// name at 115200 8N1, writes, and hands every block of received bytes to one
// handler on a receive thread of its own. The receive thread sleeps in its event
// loop until bytes arrive; nothing polls.
#include "firmware/portaccess.h"

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class IMessageBox;
class QSerialPort;
class THandOver;
class QThread;

struct TCommPortEntry {
    QString name; // what the driver opens ("ttyUSB0", or a full path)
    QString description; // what the adapter calls itself; may be empty
};

// The ports the computer offers. Production: QSerialPortInfo plus USB serial
// device nodes it cannot describe; tests give their pty pairs.
using TCommPortLister = std::function<QList<TCommPortEntry>()>;
QList<TCommPortEntry> SystemCommPorts();

// Sender (the driver), the bytes, their count. The bytes are valid only during the call.
using TReceiveDataEvent = std::function<void(QObject* Sender, const char* DataPtr, quint32 DataSize)>;

class TCommPortDriver : public QObject {
    Q_OBJECT
public:
    // `messages` shows the text of an unexpected failure while opening; may be null.
    // `ui` is the owner's hand-over (one of the driver's own when null): the
    // line's thread reaches the owner's thread only through it, and the owner's
    // waits for the line run the synchronous hand-overs a handler makes meanwhile,
    // so a handler may wait for the owner.
    explicit TCommPortDriver(QObject* owner = nullptr, TCommPortLister ports = {}, IMessageBox* messages = nullptr,
                             THandOver* ui = nullptr);
    ~TCommPortDriver() override;

    QString PortName() const;
    bool Connected() const { return FConnected.load(); }
    void SetOnReceiveData(TReceiveDataEvent handler);

    // Names joined by commas; a name holding a space, comma or quote is quoted.
    QString GetCommPorts() const;
    QList<TCommPortEntry> GetCommPortList() const;
    // Takes effect only while closed.
    void SetPortName(const QString& Value);
    // Opens PortName; read Connected afterwards. Nothing is shown when the port
    // is missing or held by another program.
    void Connect();
    // Closes the port and joins the receive thread before returning. From inside
    // the handler the port is closed at once and the thread is joined by the
    // owner's thread as soon as the handler has returned.
    void Disconnect();
    // True when every byte went out within the write limit.
    bool SendData(const void* DataPtr, quint32 DataSize);
    bool SendString(const QString& msg);

    // Whether a receive thread exists (running, or ended and not yet joined).
    bool HasReceiveThread() const;
    // Why the last Connect left the port closed: no permission, or held by another program.
    TPortProblem LastOpenProblem() const;

    static constexpr int kWriteLimitMs = 2000;

signals:
    // On the owner's thread: the port closed by itself (adapter unplugged, device gone).
    void PortLost(const QString& portName);

private:
    struct TLine;
    bool OnReceiveThread() const;
    // Runs `work` on the line's thread and waits for it, at most `limit` (at once
    // when called there). While the owner's thread waits, it serves the
    // synchronous hand-overs a handler makes. False when it was not served in time.
    bool RunOnLine(const std::shared_ptr<TLine>& line, std::function<void()> work, std::chrono::milliseconds limit);
    // On the line's thread: opens the port with the line's settings and hooks its
    // signals. False when it did not open.
    bool OpenOnLine(const std::shared_ptr<TLine>& line);
    // On the line's thread: hands what arrived to the handler, in one read.
    void ReceiveOnLine(const std::shared_ptr<TLine>& line);
    // On the line's thread: writes `data` and waits until it is out.
    static bool WriteOnLine(TLine& line, const QByteArray& data);
    // On the line's thread: closes the port and ends the thread's loop; the
    // owner's thread joins it afterwards.
    void CloseLine(const std::shared_ptr<TLine>& line, bool lost);
    // Closes the current line (or only `only`) and waits for its thread to end.
    void JoinReceiveThread(const std::shared_ptr<TLine>& only = nullptr);

    TCommPortLister FPorts;
    IMessageBox* FMessages;
    std::unique_ptr<THandOver> FOwnUi; // when the owner gave none
    THandOver* FUi;
    TPortProblem FLastProblem; // owner's thread only
    mutable std::mutex FLock; // guards FPortName and FLine
    QString FPortName;
    std::atomic<bool> FConnected{false};
    std::shared_ptr<TReceiveDataEvent> FOnReceiveData;
    std::shared_ptr<TLine> FLine;
};
