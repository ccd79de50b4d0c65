// The Kit virtual switch of the main window: where the link sends and what the
// status says while the simulated kit is on.
#include "app/fmain.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace {
const QString kNoPort =
    QStringLiteral("Não foi possível ligar o Kit virtual: o computador não deu uma porta UDP local para ele.");
} // namespace

QString TFMain::LinkStateText(bool connected) const
{
    if (!connected)
        return QStringLiteral("Desconectado");
    return FKitVirtual.IsOn() ? QStringLiteral("Kit virtual") : QStringLiteral("Conectado");
}

void TFMain::BtKitVirtualClick(bool on)
{
    SetKitVirtual(on);
}

void TFMain::SetKitVirtual(bool on)
{
    if (on == FKitVirtual.IsOn()) {
        FStatus.BtKitVirtual->setChecked(on);
        return;
    }
    if (on) {
        // Whatever runs now runs on the kit it was started on: it is left first.
        if (TabMain->currentWidget() != FMenu.TabMenu && !FLabPages->IsFilePage())
            ExitContext();
        const auto endpoint = FKitVirtual.TurnOn(*this);
        if (!endpoint) {
            FStatus.BtKitVirtual->setChecked(false);
            ShowMessage(kNoPort);
            return;
        }
        // After what was asked before; the Kit virtual is told the activity on the next pass.
        FLink.SetKitEndpoint(*endpoint);
        FStatus.BtKitVirtual->setChecked(true);
        FLink.IFaceEnable(true);
        return;
    }

    // The kit being left hears the stop frames of a leave, after what a run in
    // progress still owes it; the real kit hears none of it.
    // Its own address, not the link's: after quick flips the link may not have reached it yet.
    const TKitEndpoint simulated = FKitVirtual.Kit()->Endpoint();
    if (TabMain->currentWidget() == FMenu.TabMenu || FLabPages->IsFilePage())
        FLink.Leave(false); // nothing runs here to be stopped
    else
        ExitContext();
    FLink.SetKitEndpoint(FKitEndpoint);
    FKitVirtual.TurnOff([this, simulated] {
        const TKitEndpoint now = FLink.UDPSrv().Endpoint();
        return !(now.address == simulated.address && now.port == simulated.port);
    });
    FStatus.BtKitVirtual->setChecked(false);
    // The last answer about the kit network holds at once; a fresh one follows.
    IFaceEnable(FOnKitNetwork);
    CheckKitNetwork();
}
