#pragma once
// iwd and wpa_supplicant for tests: our dbusmock templates on a private bus.
#include "mockbus.h"

#include <QString>

// The computer's one Wi-Fi device, run by iwd or by wpa_supplicant.
class TWifiServiceMock {
public:
    enum TKind { IWD, WPA_SUPPLICANT };
    // Starts the service on `bus` with one device; check Started().
    TWifiServiceMock(TMockBus& bus, TKind kind);

    bool Started() const { return FStarted; }
    QString ErrorString() const { return FBus.ErrorString(); }
    const QString& Service() const { return FService; }
    // The device joins the network `ssid`, leaving the one it was on.
    bool Join(const QString& ssid);
    bool Leave();

private:
    std::optional<QVariantList> MockCall(const QString& method, const QVariantList& args);

    TMockBus& FBus;
    TKind FKind;
    QString FService;
    QString FMainPath;
    QString FDevice;
    bool FStarted = false;
};
