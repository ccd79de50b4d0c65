/*
 * Runs a private dbus-daemon in a temporary directory, with python3-dbusmock processes on it, each
 * child killed when the test process dies. The constructor writes the bus configuration, starts
 * the daemon, reads the address it prints and opens a named Qt connection to it; Started() is true
 * only when every step passed. StartService and StopService then wait, by polling the bus's own
 * NameHasOwner through Call, until a name appears or leaves. Every failure goes through Fail, so
 * ErrorString holds the latest one.
 */
#include "mockbus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

namespace {
// Limit for one blocking method call; calls to a frozen service wait this long.
constexpr int kCallTimeoutMs = 10000;
// Limit both for a process to start and for a name to appear on or leave the bus.
constexpr int kStartTimeoutMs = 20000;

// A bus of our own: no service activation, everyone may own and talk.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A crashed test must not leave its bus and mocks behind.
void DieWithParent(QProcess& process)
{
    // Runs in the child between fork and exec, so the kernel sends the child SIGKILL when its
    // parent ends, even after a crash that skips every destructor.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Kills outright, then waits up to 5 s so the child is reaped; a process that never started or has
// already ended is left alone.
void KillAndReap(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const auto pid = process.processId();
    if (pid > 0)
        ::kill(pid, SIGKILL);
    process.waitForFinished(5000);
}
} // namespace

// Joins the support directory, fixed at build time, with the file name, giving the absolute path
// passed to dbusmock's --template.
QString MockTemplate(const QString& fileName)
{
    return QStringLiteral(ZELVORA_TEST_SUPPORT_DIR "/") + fileName;
}

TMockBus::TMockBus()
{
    // Qt keeps named connections in one process-wide registry, so each bus gets its own name: the
    // first is zelvora-mock-bus-0, the second zelvora-mock-bus-1, and closing one leaves the other
    // open.
    static std::atomic<int> instances{0};
    FConnectionName = QStringLiteral("zelvora-mock-bus-%1").arg(instances++);
    // Each failing step records why and returns with FStarted still false.
    if (!FDir.isValid()) {
        Fail(QStringLiteral("no temporary directory"));
        return;
    }
    const QString address = QStringLiteral("unix:path=%1").arg(FDir.filePath(QStringLiteral("bus")));
    QFile config(FDir.filePath(QStringLiteral("bus.conf")));
    // %1 in the configuration becomes the unix socket address inside the temporary directory.
    if (!config.open(QIODevice::WriteOnly) || config.write(QString::fromLatin1(kBusConfig).arg(address).toUtf8()) < 0) {
        Fail(QStringLiteral("cannot write the bus configuration"));
        return;
    }
    config.close();

    // Its complaints (fd limits when run as root) go to a file read on failure.
    FBusDaemon.setStandardErrorFile(FDir.filePath(QStringLiteral("bus.log")));
    DieWithParent(FBusDaemon);
    // --nofork keeps the daemon itself as the child, so killing the QProcess ends the bus;
    // --print-address=1 writes the address to standard output, read below.
    FBusDaemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!FBusDaemon.waitForStarted(kStartTimeoutMs)) {
        Fail(QStringLiteral("dbus-daemon did not start: ") + FBusDaemon.errorString());
        return;
    }
    // It prints its address once it listens.
    QDeadlineTimer deadline(kStartTimeoutMs);
    // One deadline covers the whole wait, however many partial reads arrive; only a complete line
    // ends the loop.
    while (!FBusDaemon.canReadLine()) {
        if (deadline.hasExpired() || !FBusDaemon.waitForReadyRead(int(deadline.remainingTime()))) {
            QFile log(FDir.filePath(QStringLiteral("bus.log")));
            log.open(QIODevice::ReadOnly);
            Fail(QStringLiteral("dbus-daemon did not come up: ") + QString::fromUtf8(log.readAll()));
            return;
        }
    }
    // FAddress is set before the connection is tried, so the destructor still disconnects the name
    // when connecting fails.
    FAddress = QString::fromUtf8(FBusDaemon.readLine()).trimmed();
    if (!QDBusConnection::connectToBus(FAddress, FConnectionName).isConnected()) {
        Fail(QStringLiteral("cannot connect to the private bus at ") + FAddress);
        return;
    }
    FStarted = true;
}

TMockBus::~TMockBus()
{
    // Our connection closes first, and the services die before the bus they sit on.
    if (!FAddress.isEmpty())
        QDBusConnection::disconnectFromBus(FConnectionName);
    // SIGKILL also ends a frozen mock.
    for (const auto& service : std::as_const(FServices))
        KillAndReap(*service);
    KillAndReap(FBusDaemon);
}

// Looks up the named connection opened in the constructor; once the destructor has closed it, the
// returned object is no longer connected.
QDBusConnection TMockBus::Connection() const
{
    return QDBusConnection(FConnectionName);
}

// Only the latest error is kept; returning false lets callers write return Fail(...).
bool TMockBus::Fail(const QString& error)
{
    FError = error;
    return false;
}

bool TMockBus::StartService(const QString& templateName, const QString& service)
{
    auto mock = std::make_shared<QProcess>();
    // The template goes to the system bus: for this child only, that is ours.
    auto environment = QProcessEnvironment::systemEnvironment();
    // Both addresses point at the private bus, whichever bus the template asks for.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), FAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    mock->setProcessEnvironment(environment);
    // It logs every call on stdout; tracebacks on stderr stay visible.
    mock->setStandardOutputFile(FDir.filePath(service + QStringLiteral(".log")));
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    DieWithParent(*mock);
    // Debian's python: another one first on PATH may not see dbusmock.
    mock->start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), templateName});
    if (!mock->waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("python3 -m dbusmock did not start: ") + mock->errorString());
    // Registered before the wait so WaitForOwner can see the process exit early and stop at once;
    // starting the same name again replaces the earlier entry.
    FServices.insert(service, mock);
    if (!WaitForOwner(service, true))
        return Fail(QStringLiteral("the %1 mock did not appear on the private bus").arg(service));
    return true;
}

bool TMockBus::StopService(const QString& service)
{
    // An unknown name gives an empty pointer and nothing is killed, but its ownership is still
    // checked. The entry stays in the map; the destructor skips it, as it no longer runs.
    if (const auto mock = FServices.value(service))
        KillAndReap(*mock);
    return WaitForOwner(service, false) || Fail(service + QStringLiteral(" still owns its name"));
}

bool TMockBus::Freeze(const QString& service)
{
    const auto mock = FServices.value(service);
    // A stopped process keeps its connection and so its name, yet answers nothing, so calls to it
    // fail after kCallTimeoutMs. False for an unknown name or a process without an id.
    return mock && mock->processId() > 0 && ::kill(mock->processId(), SIGSTOP) == 0;
}

bool TMockBus::Thaw(const QString& service)
{
    const auto mock = FServices.value(service);
    return mock && mock->processId() > 0 && ::kill(mock->processId(), SIGCONT) == 0;
}

bool TMockBus::WaitForOwner(const QString& service, bool owned)
{
    QDeadlineTimer deadline(kStartTimeoutMs);
    const auto mock = FServices.value(service);
    // Polls NameHasOwner every 20 ms until the answer matches `owned` or kStartTimeoutMs passes; a
    // failed query records an error, but the loop goes on.
    while (!deadline.hasExpired()) {
        const auto reply = Call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service});
        if (reply && reply->value(0).toBool() == owned)
            return true;
        // A mock that has exited while we wait for it to appear will never own the name.
        if (owned && mock && mock->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}

std::optional<QVariantList> TMockBus::Call(const QString& service, const QString& path, const QString& iface,
                                           const QString& method, const QVariantList& args)
{
    auto message = QDBusMessage::createMethodCall(service, path, iface, method);
    message.setArguments(args);
    const QDBusMessage reply = Connection().call(message, QDBus::Block, kCallTimeoutMs);
    // An error reply or a timeout is recorded as iface.method: message and gives nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Fail(QStringLiteral("%1.%2: %3").arg(iface, method, reply.errorMessage()));
        return std::nullopt;
    }
    return reply.arguments();
}
