#pragma once
// The Kit virtual while it is on: the kit on loopback and its window beside the
// main one. Made when it is turned on and ended when it is turned off, so a kit
// that is off holds no socket and wakes nothing.
#include "sim/frmkitvirtual.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class TKitVirtualSession : public QObject {
    Q_OBJECT
public:
    explicit TKitVirtualSession(QObject* parent = nullptr);
    ~TKitVirtualSession() override;

    // Opens the kit and shows its window beside `main`; returns where the link is to
    // send, or nothing when no loopback port could be had.
    std::optional<TKitEndpoint> TurnOn(QWidget& main);
    // Hides the window at once. The kit keeps taking frames until `released` says
    // nothing more is on its way to it (the link has turned to another kit), at most
    // a few seconds; then it goes with its window. Safe from the window's own handlers.
    void TurnOff(std::function<bool()> released = {});
    bool IsOn() const { return !FWindow.isNull(); }

    TFrmKitVirtual* Window() const { return FWindow; }
    TKitVirtual* Kit() const { return FWindow ? &FWindow->Kit() : nullptr; }

signals:
    // The user closed the window: the owner turns the Kit virtual off.
    void CloseRequested();

private:
    QPointer<TFrmKitVirtual> FWindow;
};
