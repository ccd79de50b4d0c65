/*
 * Runs iwd or wpa_supplicant as one of our dbusmock templates on a shared TMockBus; the kind picks
 * the service name, the path of the Mock interface and every method name. The constructor starts
 * the service and adds one device, wlan0, keeping its object path; Started() is true only when
 * both worked. Join and Leave then drive that device through Mock calls.
 */
#include "wifimock.h"

#include <QDBusObjectPath>

TWifiServiceMock::TWifiServiceMock(TMockBus& bus, TKind kind)
    : FBus(bus),
      FKind(kind),
      FService(kind == IWD ? QStringLiteral("net.connman.iwd") : QStringLiteral("fi.w1.wpa_supplicant1")),
      FMainPath(kind == IWD ? QStringLiteral("/") : QStringLiteral("/fi/w1/wpa_supplicant1"))
{
    const QString templateFile =
        MockTemplate(kind == IWD ? QStringLiteral("iwdmock.py") : QStringLiteral("wpamock.py"));
    if (!FBus.Started() || !FBus.StartService(templateFile, FService))
        return;
    const auto device = MockCall(kind == IWD ? QStringLiteral("AddStation") : QStringLiteral("AddInterface"),
                                 {QStringLiteral("wlan0")});
    if (!device)
        return;
    FDevice = device->value(0).value<QDBusObjectPath>().path();
    FStarted = true;
}

std::optional<QVariantList> TWifiServiceMock::MockCall(const QString& method, const QVariantList& args)
{
    return FBus.Call(FService, FMainPath, QStringLiteral("org.freedesktop.DBus.Mock"), method, args);
}

bool TWifiServiceMock::Join(const QString& ssid)
{
    // Leaving goes first; a failed leave means no join is tried.
    return Leave() &&
           bool(MockCall(FKind == IWD ? QStringLiteral("Connect") : QStringLiteral("Associate"), {FDevice, ssid}));
}

bool TWifiServiceMock::Leave()
{
    return bool(MockCall(FKind == IWD ? QStringLiteral("Disconnect") : QStringLiteral("Disassociate"), {FDevice}));
}
