/*
 * Wraps blocking QtDBus calls to one service behind a single deadline that starts when the
 * TBusQuery is built. Call sends a method call with auto-start turned off. Property goes through
 * the standard Properties.Get method, and ServicePresent asks the bus daemon NameHasOwner. All
 * three go through Send, which caps each call's timeout by the time left. Free helpers list the
 * bus names and unpack object paths from variants.
 */
#include "app/dbusquery.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

// The budget is counted from construction, not from the first call.
TBusQuery::TBusQuery(const QDBusConnection& bus, const QString& service, std::chrono::milliseconds budget,
                     std::chrono::milliseconds callTimeout)
    : FBus(bus), FService(service), FDeadline(budget), FCallTimeout(callTimeout)
{}

bool TBusQuery::ServicePresent()
{
    if (!FBus.isConnected())
        return false;
    auto message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"));
    message << FService;
    const auto reply = Send(message);
    // A failed reply, or one with no arguments, counts as absent.
    return reply && reply->value(0).toBool();
}

std::optional<QVariant> TBusQuery::Property(const QString& path, const QString& iface, const QString& name)
{
    const auto reply = Call(path, kPropertiesIface, QStringLiteral("Get"), {iface, name});
    if (!reply || reply->isEmpty())
        return std::nullopt;
    // Get returns the value wrapped in a D-Bus variant; this unwraps the inner QVariant.
    return reply->first().value<QDBusVariant>().variant();
}

std::optional<QVariantList> TBusQuery::Call(const QString& path, const QString& iface, const QString& method,
                                            const QVariantList& arguments)
{
    auto message = QDBusMessage::createMethodCall(FService, path, iface, method);
    message.setArguments(arguments);
    // Without auto-start, a call to a missing service fails instead of activating it.
    message.setAutoStartService(false);
    return Send(message);
}

std::optional<QVariantList> TBusQuery::Send(const QDBusMessage& message)
{
    // Once the deadline has passed, no call is sent at all.
    const qint64 left = FDeadline.remainingTime();
    if (left <= 0 || !FBus.isConnected())
        return std::nullopt;
    // Each call gets the smaller of the time left and FCallTimeout: with 300 ms left and a 1000 ms
    // call timeout it waits at most 300 ms.
    const int timeout = int(std::min<qint64>(left, FCallTimeout.count()));
    const QDBusMessage reply = FBus.call(message, QDBus::Block, timeout);
    // Error replies and timeouts both give nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

QStringList BusServices(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        return {};
    const auto message =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"));
    // This single call has its own timeout and no shared deadline.
    const QDBusMessage reply = bus.call(message, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toStringList();
}

std::optional<QDBusObjectPath> ToPath(const QVariant& value)
{
    // Only an exact QDBusObjectPath type matches; a string holding a path gives nothing.
    if (value.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    return value.value<QDBusObjectPath>();
}

QList<QDBusObjectPath> ToPaths(const QVariant& value)
{
    QList<QDBusObjectPath> paths;
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // Only an array of object paths is read; any other marshalled signature leaves the list
        // empty.
        if (argument.currentSignature() == QLatin1String("ao"))
            argument >> paths;
    } else if (value.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) {
        paths = value.value<QList<QDBusObjectPath>>();
    }
    return paths;
}

bool IsNoObject(const QDBusObjectPath& path)
{
    return path.path().isEmpty() || path.path() == QLatin1String("/");
}
