#include "sim/kitvirtualsession.h"

TKitVirtualSession::TKitVirtualSession(QObject* parent) : QObject(parent) {}

TKitVirtualSession::~TKitVirtualSession()
{
    delete FWindow.data();
}

std::optional<TKitEndpoint> TKitVirtualSession::TurnOn(QWidget& main)
{
    if (!FWindow) {
        auto* kit = new TKitVirtual;
        if (!kit->IsOpen()) {
            delete kit;
            return std::nullopt;
        }
        // A child window of the main one: it goes with it and stays in front of it.
        FWindow = new TFrmKitVirtual(*kit, &main);
        // The kit goes with its window, after it: the window looks at it until its end.
        kit->setParent(FWindow);
        connect(FWindow, &TFrmKitVirtual::Closed, this, &TKitVirtualSession::CloseRequested);
        FWindow->PlaceBeside(main);
    }
    FWindow->show();
    return FWindow->Kit().Endpoint();
}

void TKitVirtualSession::TurnOff()
{
    if (!FWindow)
        return;
    FWindow->disconnect(this);
    FWindow->hide();
    FWindow->deleteLater();
    FWindow = nullptr;
}
