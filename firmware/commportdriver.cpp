#include "firmware/commportdriver.h"

#include "base/handover.h"
#include "base/messagebox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <exception>
#include <future>
#include <mutex>
#include <poll.h>

QList<TCommPortEntry> SystemCommPorts()
{
    QList<TCommPortEntry> ports;
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.append({info.portName(), info.description()});
        names.append(info.portName());
    }
    // USB adapters the system knows only by their device node (a udev link, say)
    // are still worth offering; the built-in ttyS* nodes exist with or without a
    // UART behind them, so only the USB kinds are taken this way.
    const QDir dev(QStringLiteral("/dev"));
    const QStringList extra =
        dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : extra) {
        if (!names.contains(name))
            ports.append({name, {}});
    }
    return ports;
}

namespace {
// The device went away (adapter unplugged, pty peer gone): the port still says
// it is open, but its descriptor is hung up. A read error alone is not enough;
// the library also reports one when a wake-up finds nothing to read.
bool LineIsDead(const QSerialPort& port, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError)
        return true;
    if (error != QSerialPort::ReadError)
        return false;
    pollfd probe{int(port.handle()), POLLIN, 0};
    return ::poll(&probe, 1, 0) < 0 || (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
} // namespace

struct TCommPortDriver::TLine {
    std::unique_ptr<QThread> thread;
    QObject* context = nullptr; // lives on `thread`; deleted by the joiner once it has ended
    QSerialPort* port = nullptr; // lives on `thread` and is used only there
    QString portName;
    std::atomic<bool> closed{false};
};

TCommPortDriver::TCommPortDriver(QObject* owner, TCommPortLister ports, IMessageBox* messages, THandOver* ui)
    : QObject(owner),
      FPorts(ports ? std::move(ports) : TCommPortLister(SystemCommPorts)),
      FMessages(messages),
      FOwnUi(ui ? nullptr : std::make_unique<THandOver>(this)),
      FUi(ui ? ui : FOwnUi.get())
{}

TCommPortDriver::~TCommPortDriver()
{
    Disconnect();
    // A line closed from inside its handler may still wait for its join.
    JoinReceiveThread();
}

QString TCommPortDriver::PortName() const
{
    std::lock_guard lock(FLock);
    return FPortName;
}

void TCommPortDriver::SetOnReceiveData(TReceiveDataEvent handler)
{
    auto shared = handler ? std::make_shared<TReceiveDataEvent>(std::move(handler)) : nullptr;
    std::lock_guard lock(FLock);
    FOnReceiveData = std::move(shared);
}

QList<TCommPortEntry> TCommPortDriver::GetCommPortList() const
{
    return FPorts();
}

QString TCommPortDriver::GetCommPorts() const
{
    QStringList items;
    for (const TCommPortEntry& port : FPorts()) {
        QString item = port.name;
        if (item.contains(QLatin1Char(' ')) || item.contains(QLatin1Char(',')) || item.contains(QLatin1Char('"')))
            item = QLatin1Char('"') + item.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        items.append(item);
    }
    return items.join(QLatin1Char(','));
}

void TCommPortDriver::SetPortName(const QString& Value)
{
    if (FConnected)
        return;
    std::lock_guard lock(FLock);
    FPortName = Value;
}

bool TCommPortDriver::HasReceiveThread() const
{
    std::lock_guard lock(FLock);
    return FLine != nullptr;
}

bool TCommPortDriver::OnReceiveThread() const
{
    std::lock_guard lock(FLock);
    return FLine && FLine->thread.get() == QThread::currentThread();
}

TPortProblem TCommPortDriver::LastOpenProblem() const
{
    return FLastProblem;
}

bool TCommPortDriver::RunOnLine(const std::shared_ptr<TLine>& line, std::function<void()> work,
                                std::chrono::milliseconds limit)
{
    if (line->thread.get() == QThread::currentThread()) {
        work();
        return true;
    }
    // Only the queued work holds the promise: a line that ends before serving it
    // drops the work, and the waiter hears so at once.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> served = done->get_future();
    THandOver* ui = FUi;
    // The work crosses under a lock of our own: Qt's event queue hands it over with
    // locks ThreadSanitizer cannot see. The slot goes with the posted call, so a
    // line that never serves it still breaks the promise.
    struct TSlot {
        std::mutex lock;
        std::function<void()> work;
    };
    auto slot = std::make_shared<TSlot>();
    {
        std::lock_guard guard(slot->lock);
        slot->work = [work = std::move(work), done, ui] {
            work();
            done->set_value();
            ui->Poke();
        };
    }
    QMetaObject::invokeMethod(
        line->context,
        [slot] {
            std::function<void()> taken;
            {
                std::lock_guard guard(slot->lock);
                taken = std::move(slot->work);
            }
            if (taken)
                taken();
        },
        Qt::QueuedConnection);
    const auto ready = [&served] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (FUi->OnUiThread() ? !FUi->WaitUntil(ready, limit) : served.wait_for(limit) != std::future_status::ready)
        return false;
    try {
        served.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool TCommPortDriver::OpenOnLine(const std::shared_ptr<TLine>& line)
{
    auto* port = new QSerialPort;
    port->setPortName(line->portName);
    // QSerialPort takes the port exclusively (lock file and TIOCEXCL).
    if (!port->open(QIODevice::ReadWrite)) {
        delete port;
        return false;
    }
    // A setting the device refuses (a pty has no modem lines) leaves its previous
    // one; the line still works.
    port->setBaudRate(QSerialPort::Baud115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    port->clear(QSerialPort::AllDirections);
    port->clearError();
    line->port = port;

    std::weak_ptr<TLine> weakLine = line;
    QObject::connect(port, &QSerialPort::readyRead, port, [this, weakLine] {
        if (auto line = weakLine.lock())
            ReceiveOnLine(line);
    });
    QObject::connect(port, &QSerialPort::errorOccurred, port, [this, weakLine](QSerialPort::SerialPortError error) {
        auto line = weakLine.lock();
        if (line && !line->closed && LineIsDead(*line->port, error))
            CloseLine(line, true);
    });
    return true;
}

void TCommPortDriver::ReceiveOnLine(const std::shared_ptr<TLine>& line)
{
    if (line->closed)
        return;
    const QByteArray data = line->port->readAll();
    std::shared_ptr<TReceiveDataEvent> handler;
    {
        std::lock_guard lock(FLock);
        handler = FOnReceiveData;
    }
    if (handler && !data.isEmpty())
        (*handler)(this, data.constData(), quint32(data.size()));
}

bool TCommPortDriver::WriteOnLine(TLine& line, const QByteArray& data)
{
    if (line.closed || !line.port)
        return false;
    QSerialPort* port = line.port;
    if (port->write(data) != data.size())
        return false;
    QDeadlineTimer deadline(kWriteLimitMs);
    while (port->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !port->waitForBytesWritten(int(deadline.remainingTime()))) {
            // What did not go out in time is dropped, not sent late.
            port->clear(QSerialPort::Output);
            return false;
        }
    }
    return true;
}

void TCommPortDriver::Connect()
{
    if (FConnected || OnReceiveThread())
        return;
    // A line closed from inside its handler is joined before a new one starts,
    // so one port never has two readers.
    JoinReceiveThread();
    FLastProblem = {};
    try {
        auto line = std::make_shared<TLine>();
        line->portName = PortName();
        line->thread = std::make_unique<QThread>();
        line->thread->setObjectName(QStringLiteral("serial-rx"));
        line->context = new QObject;
        line->context->moveToThread(line->thread.get());
        THandOver* ui = FUi;
        QObject::connect(
            line->thread.get(), &QThread::finished, line->thread.get(), [ui] { ui->Poke(); }, Qt::DirectConnection);
        line->thread->start();

        auto opened = std::make_shared<std::atomic<bool>>(false);
        // Opening a device returns at once or fails; nothing to bound here.
        RunOnLine(
            line, [this, line, opened] { opened->store(OpenOnLine(line)); }, std::chrono::hours(24));
        if (!opened->load()) {
            line->thread->quit();
            line->thread->wait();
            delete line->context;
            FLastProblem = DiagnosePortAccess(PortDevice(line->portName), true);
            return;
        }
        {
            std::lock_guard lock(FLock);
            FLine = line;
            // Lost already? Its queued join will find it registered.
            FConnected = !line->closed;
        }
    } catch (const std::exception& e) {
        if (FMessages)
            FMessages->ShowMessage(QString::fromLocal8Bit(e.what()));
        Disconnect();
    }
}

void TCommPortDriver::CloseLine(const std::shared_ptr<TLine>& line, bool lost)
{
    // Runs on the line's own thread.
    if (line->closed.exchange(true))
        return;
    if (line->port) {
        // What is still to read goes; what was written and reported sent must
        // not be thrown away on its way out.
        if (!lost)
            line->port->clear(QSerialPort::Input);
        line->port->close();
        // Perhaps inside the port's own signal: deleted when the thread ends.
        line->port->deleteLater();
    }
    {
        std::lock_guard lock(FLock);
        if (FLine == line)
            FConnected = false;
    }
    QThread::currentThread()->quit();
    std::weak_ptr<TLine> weakLine = line;
    const QString name = line->portName;
    // The owner's thread joins; a driver destroyed first has joined already.
    FUi->Queue([self = QPointer<TCommPortDriver>(this), weakLine, lost, name] {
        if (!self)
            return;
        if (auto line = weakLine.lock())
            self->JoinReceiveThread(line);
        if (lost)
            emit self->PortLost(name);
    });
}

void TCommPortDriver::Disconnect()
{
    std::shared_ptr<TLine> line;
    {
        std::lock_guard lock(FLock);
        line = FLine;
    }
    if (!line) {
        FConnected = false;
        return;
    }
    if (line->thread.get() == QThread::currentThread()) {
        // Inside the handler: close now, join once the handler has returned.
        CloseLine(line, false);
        return;
    }
    JoinReceiveThread(line);
}

void TCommPortDriver::JoinReceiveThread(const std::shared_ptr<TLine>& only)
{
    std::shared_ptr<TLine> line;
    {
        std::lock_guard lock(FLock);
        if (!FLine || (only && FLine != only))
            return;
        if (FLine->thread.get() == QThread::currentThread())
            return;
        line = FLine;
    }
    if (!line->closed) {
        // The thread quits only after closing, so this request is always served.
        std::weak_ptr<TLine> weakLine = line;
        QMetaObject::invokeMethod(
            line->context,
            [this, weakLine] {
                if (auto line = weakLine.lock())
                    CloseLine(line, false);
            },
            Qt::QueuedConnection);
    }
    // A handler may be waiting for this thread right now (a synchronous
    // hand-over): serve it while the receive thread winds down.
    if (FUi->OnUiThread())
        FUi->WaitUntil([&line] { return line->thread->isFinished(); }, std::chrono::hours(24));
    line->thread->wait();
    delete line->context;
    line->context = nullptr;
    {
        std::lock_guard lock(FLock);
        if (FLine == line) {
            FLine.reset();
            FConnected = false;
        }
    }
}

bool TCommPortDriver::SendData(const void* DataPtr, quint32 DataSize)
{
    std::shared_ptr<TLine> line;
    {
        std::lock_guard lock(FLock);
        line = FLine;
    }
    if (!line || line->closed || !FConnected)
        return false;
    const QByteArray data(static_cast<const char*>(DataPtr), qsizetype(DataSize));
    auto written = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<TLine> weakLine = line;
    // The write limit plus room for a handler that is running just now.
    const bool served = RunOnLine(
        line,
        [weakLine, data, written] {
            if (auto line = weakLine.lock())
                written->store(WriteOnLine(*line, data));
        },
        std::chrono::milliseconds(kWriteLimitMs + 1000));
    return served && written->load();
}

bool TCommPortDriver::SendString(const QString& msg)
{
    const QByteArray bytes = msg.toLocal8Bit();
    return SendData(bytes.constData(), quint32(bytes.size()));
}
