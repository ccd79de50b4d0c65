#pragma once
// One query of a system service over D-Bus: every call shares one deadline, so a
// slow service costs at most the budget however many objects are read, and a
// missing one is never started or waited for. Any thread may run one (QtDBus
// calls are thread-safe); it keeps no state beyond its own life.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

class TBusQuery {
public:
    TBusQuery(const QDBusConnection& bus, const QString& service, std::chrono::milliseconds budget,
              std::chrono::milliseconds callTimeout);

    bool Expired() const { return FDeadline.hasExpired(); }
    // Whether the service has its name on the bus now.
    bool ServicePresent();
    std::optional<QVariant> Property(const QString& path, const QString& iface, const QString& name);
    // A method of the service, never starting it.
    std::optional<QVariantList> Call(const QString& path, const QString& iface, const QString& method,
                                     const QVariantList& arguments = {});
    // Any message, to any service.
    std::optional<QVariantList> Send(const QDBusMessage& message);

private:
    QDBusConnection FBus;
    QString FService;
    QDeadlineTimer FDeadline;
    std::chrono::milliseconds FCallTimeout;
};

// The names of the services on the bus now, asked in one call; empty when the bus does not answer.
QStringList BusServices(const QDBusConnection& bus, std::chrono::milliseconds timeout);

// An object path inside a variant, or nothing when it is none.
std::optional<QDBusObjectPath> ToPath(const QVariant& value);
// An "ao" inside a variant (QtDBus hands it over still marshalled).
QList<QDBusObjectPath> ToPaths(const QVariant& value);
// "/" and "" stand for no object.
bool IsNoObject(const QDBusObjectPath& path);
