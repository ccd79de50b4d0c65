#pragma once
// A private dbus-daemon of its own, never the machine's system bus, with
// python3-dbusmock services on it: a template it ships (networkmanager) or one of
// ours (tests/support/*.py).
#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <optional>

class TMockBus {
public:
    // Starts the bus; check Started() (and ErrorString() when it is false).
    TMockBus();
    // Kills every service and the bus.
    ~TMockBus();
    TMockBus(const TMockBus&) = delete;
    TMockBus& operator=(const TMockBus&) = delete;

    bool Started() const { return FStarted; }
    QString ErrorString() const { return FError; }
    QString BusAddress() const { return FAddress; }
    // A connection to the private bus, for the code under test; closed with the bus.
    QDBusConnection Connection() const;

    // Starts dbusmock with `templateName` as a system service on this bus and
    // waits until `service` owns its name there.
    bool StartService(const QString& templateName, const QString& service);
    // The service leaves the bus; returns once its name has no owner.
    bool StopService(const QString& service);
    // The service keeps its name but answers nothing (until Thaw).
    bool Freeze(const QString& service);
    bool Thaw(const QString& service);

    std::optional<QVariantList> Call(const QString& service, const QString& path, const QString& iface,
                                     const QString& method, const QVariantList& args);
    // Records the error and returns false.
    bool Fail(const QString& error);

private:
    bool WaitForOwner(const QString& service, bool owned);

    QTemporaryDir FDir;
    QProcess FBusDaemon;
    QMap<QString, std::shared_ptr<QProcess>> FServices;
    QString FAddress;
    QString FConnectionName;
    QString FError;
    bool FStarted = false;
};

// Our own dbusmock templates, beside this file.
QString MockTemplate(const QString& fileName);
