#include "nmmock.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kMockPath = QStringLiteral("/org/freedesktop");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
constexpr int kCallTimeoutMs = 10000;
constexpr int kStartTimeoutMs = 20000;

using TConnectionSettings = QMap<QString, QVariantMap>;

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

QDBusObjectPath Path(const QString& path)
{
    return QDBusObjectPath(path);
}

// A crashed test must not leave its bus and mock behind.
void DieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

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

Q_DECLARE_METATYPE(TConnectionSettings)

TNetworkManagerMock::TNetworkManagerMock()
{
    static std::atomic<int> instances{0};
    FConnectionName = QStringLiteral("zelvora-nm-mock-%1").arg(instances++);
    FStarted = StartBus() && StartMock();
}

TNetworkManagerMock::~TNetworkManagerMock()
{
    if (!FAddress.isEmpty())
        QDBusConnection::disconnectFromBus(FConnectionName);
    // SIGKILL also ends a frozen mock.
    KillAndReap(FMock);
    KillAndReap(FBusDaemon);
}

QDBusConnection TNetworkManagerMock::Connection() const
{
    return QDBusConnection(FConnectionName);
}

bool TNetworkManagerMock::Fail(const QString& error)
{
    FError = error;
    return false;
}

bool TNetworkManagerMock::StartBus()
{
    if (!FDir.isValid())
        return Fail(QStringLiteral("no temporary directory"));
    const QString address = QStringLiteral("unix:path=%1").arg(FDir.filePath(QStringLiteral("bus")));
    QFile config(FDir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(QString::fromLatin1(kBusConfig).arg(address).toUtf8()) < 0)
        return Fail(QStringLiteral("cannot write the bus configuration"));
    config.close();

    // Its complaints (fd limits when run as root) go to a file read on failure.
    FBusDaemon.setStandardErrorFile(FDir.filePath(QStringLiteral("bus.log")));
    DieWithParent(FBusDaemon);
    FBusDaemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!FBusDaemon.waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("dbus-daemon did not start: ") + FBusDaemon.errorString());
    // It prints its address once it listens.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!FBusDaemon.canReadLine()) {
        if (deadline.hasExpired() || !FBusDaemon.waitForReadyRead(int(deadline.remainingTime()))) {
            QFile log(FDir.filePath(QStringLiteral("bus.log")));
            log.open(QIODevice::ReadOnly);
            return Fail(QStringLiteral("dbus-daemon did not come up: ") + QString::fromUtf8(log.readAll()));
        }
    }
    FAddress = QString::fromUtf8(FBusDaemon.readLine()).trimmed();
    if (!QDBusConnection::connectToBus(FAddress, FConnectionName).isConnected())
        return Fail(QStringLiteral("cannot connect to the private bus at ") + FAddress);
    return true;
}

bool TNetworkManagerMock::StartMock()
{
    // The template goes to the system bus: for this child only, that is ours.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), FAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    FMock.setProcessEnvironment(environment);
    // It logs every call on stdout; tracebacks on stderr stay visible.
    FMock.setStandardOutputFile(FDir.filePath(QStringLiteral("mock.log")));
    FMock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    DieWithParent(FMock);
    // Debian's python: another one first on PATH may not see dbusmock.
    FMock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                     QStringLiteral("--template"), QStringLiteral("networkmanager")});
    if (!FMock.waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("python3 -m dbusmock did not start: ") + FMock.errorString());
    if (!WaitForOwner(true))
        return Fail(QStringLiteral("the NetworkManager mock did not appear on the private bus"));
    return true;
}

bool TNetworkManagerMock::WaitForOwner(bool owned)
{
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        const auto reply = Call(QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                                QStringLiteral("NameHasOwner"), {kService});
        if (reply && reply->value(0).toBool() == owned)
            return true;
        if (owned && FMock.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}

std::optional<QVariantList> TNetworkManagerMock::Call(const QString& path, const QString& iface, const QString& method,
                                                      const QVariantList& args)
{
    const QString service = iface == QLatin1String("org.freedesktop.DBus") ? iface : kService;
    auto message = QDBusMessage::createMethodCall(service, path, iface, method);
    message.setArguments(args);
    const QDBusMessage reply = Connection().call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Fail(QStringLiteral("%1.%2: %3").arg(iface, method, reply.errorMessage()));
        return std::nullopt;
    }
    return reply.arguments();
}

std::optional<QVariantList> TNetworkManagerMock::MockCall(const QString& method, const QVariantList& args)
{
    return Call(kMockPath, kMockIface, method, args);
}

bool TNetworkManagerMock::EnsureWifiDevice()
{
    if (!FWifiDevice.isEmpty())
        return true;
    // 100: NM_DEVICE_STATE_ACTIVATED.
    const auto reply =
        MockCall(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100});
    if (!reply)
        return false;
    FWifiDevice = reply->value(0).toString();
    return true;
}

std::optional<QString> TNetworkManagerMock::AddAccessPoint(const QString& ssid)
{
    const int n = ++FObjects;
    const QString bssid =
        QStringLiteral("02:00:00:00:%1:%2").arg(n / 256, 2, 16, QLatin1Char('0')).arg(n % 256, 2, 16, QLatin1Char('0'));
    // Infrastructure mode, 2.4 GHz, open network.
    const auto reply =
        MockCall(QStringLiteral("AddAccessPoint"), {FWifiDevice, QStringLiteral("ap%1").arg(n), ssid, bssid, 2u, 2412u,
                                                    54000u, QVariant::fromValue(quint8(80)), 0u});
    if (!reply)
        return std::nullopt;
    return reply->value(0).toString();
}

std::optional<TNetworkManagerMock::TNetwork> TNetworkManagerMock::Network(const QString& ssid)
{
    if (const auto found = FNetworks.find(ssid); found != FNetworks.end())
        return *found;
    const auto accessPoint = AddAccessPoint(ssid);
    if (!accessPoint)
        return std::nullopt;
    const auto connection =
        MockCall(QStringLiteral("AddWiFiConnection"),
                 {FWifiDevice, QStringLiteral("wifi%1").arg(FObjects), ssid, QStringLiteral("none")});
    if (!connection)
        return std::nullopt;
    return *FNetworks.insert(ssid, TNetwork{*accessPoint, connection->value(0).toString()});
}

bool TNetworkManagerMock::JoinNetwork(const QString& ssid)
{
    return LeaveNetwork() && ActivateWithoutLeaving(ssid);
}

bool TNetworkManagerMock::ActivateWithoutLeaving(const QString& ssid)
{
    if (!EnsureWifiDevice())
        return false;
    const auto network = Network(ssid);
    if (!network)
        return false;
    const auto active = Call(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                             {QVariant::fromValue(Path(network->connection)), QVariant::fromValue(Path(FWifiDevice)),
                              QVariant::fromValue(Path(network->accessPoint))});
    if (!active)
        return false;
    FActiveWifi = active->value(0).value<QDBusObjectPath>().path();
    return true;
}

bool TNetworkManagerMock::LeaveNetwork()
{
    if (FActiveWifi.isEmpty())
        return true;
    if (!Call(kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"),
              {QVariant::fromValue(Path(FActiveWifi))}))
        return false;
    FActiveWifi.clear();
    return true;
}

bool TNetworkManagerMock::SwitchAccessPoint(const QString& ssid)
{
    if (FActiveWifi.isEmpty())
        return Fail(QStringLiteral("no Wi-Fi connection is active"));
    const auto accessPoint = AddAccessPoint(ssid);
    return accessPoint && MockCall(QStringLiteral("SetProperty"),
                                   {FActiveWifi, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                                    QStringLiteral("SpecificObject"),
                                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(Path(*accessPoint))))});
}

bool TNetworkManagerMock::ActivateWiredConnection()
{
    static const QMetaType registered = qDBusRegisterMetaType<TConnectionSettings>();
    Q_UNUSED(registered);
    const auto device =
        MockCall(QStringLiteral("AddEthernetDevice"), {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
    if (!device)
        return false;
    TConnectionSettings settings;
    settings[QStringLiteral("connection")] = {{QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                                              {QStringLiteral("id"), QStringLiteral("Cabo")}};
    const auto connection = Call(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                 QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                 QStringLiteral("AddConnection"), {QVariant::fromValue(settings)});
    return connection && Call(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                              {QVariant::fromValue(connection->value(0).value<QDBusObjectPath>()),
                               QVariant::fromValue(Path(device->value(0).toString())),
                               QVariant::fromValue(Path(QStringLiteral("/")))});
}

bool TNetworkManagerMock::SetConnectivity(uint connectivity)
{
    return bool(MockCall(QStringLiteral("SetConnectivity"), {connectivity}));
}

bool TNetworkManagerMock::StopNetworkManager()
{
    KillAndReap(FMock);
    return WaitForOwner(false) || Fail(QStringLiteral("NetworkManager still owns its name"));
}

bool TNetworkManagerMock::FreezeNetworkManager()
{
    return FMock.processId() > 0 && ::kill(FMock.processId(), SIGSTOP) == 0;
}

bool TNetworkManagerMock::ThawNetworkManager()
{
    return FMock.processId() > 0 && ::kill(FMock.processId(), SIGCONT) == 0;
}
