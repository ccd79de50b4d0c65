// Moving between the menu and the activities.
#include "app/fmain.h"

#include <QHash>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>

namespace {
struct TMenuEntry {
    const char* text;
    const char* image;
};

// Position = enListBoxMenu value. The buzzer and LED labs share the board picture.
const TMenuEntry kMenu[] = {
    {"EXPLORADOR", ":/images/menu_explorer.svg"},
    {"INTELIGENTE", ":/images/menu_smart.svg"},
    {"SUMO", ":/images/menu_sumo.svg"},
    {"SEGUIDOR DE LINHA", ":/images/menu_infrared.svg"},
    {"SEGUIDOR DE LUZ", ":/images/menu_ldr.svg"},
    {"LAB MOTOR", ":/images/menu_labmotor.svg"},
    {"LAB BUZZER", ":/images/menu_board.svg"},
    {"LAB LED", ":/images/menu_board.svg"},
    {"LAB PROG CAR", ":/images/menu_progcar.svg"},
};

constexpr int kMenuItemHeight = 85;
} // namespace

void TFMain::LoadMenu()
{
    QListWidget* menu = FMenu.LVMenu;
    menu->setUpdatesEnabled(false);
    try {
        menu->clear();
        QFont font(QStringLiteral("Arial Rounded MT Bold"));
        font.setPixelSize(18);
        font.setBold(true);
        QHash<QString, QIcon> pictures; // the buzzer and LED labs share one
        for (const TMenuEntry& entry : kMenu) {
            const QString image = QLatin1String(entry.image);
            if (!pictures.contains(image))
                pictures.insert(image, QIcon(image));
            auto* item = new QListWidgetItem(pictures.value(image), QLatin1String(entry.text), menu);
            item->setFont(font);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setSizeHint({0, kMenuItemHeight});
        }
    } catch (...) {
        // A broken entry must not leave the list frozen; nothing to show the user.
    }
    menu->setUpdatesEnabled(true);
}

void TFMain::LVMenuItemClickEx(int itemIndex)
{
    IFaceEnable(FConnectivity && FConnectivity->IsZelvoraConnection());
    FCarScreens->ResetSwitchPage();

    // Each entry goes to the screens of its subsystem.
    if (itemIndex >= int(enListBoxMenu::EXPLORADOR) && itemIndex <= int(enListBoxMenu::LDR))
        FCarScreens->LoadCar(enListBoxMenu(itemIndex));
    else if (itemIndex == int(enListBoxMenu::LAB_MOTOR))
        FCarScreens->LoadLabMotor();
    // The lab entries open their pages once the labs are part of the application.
}

void TFMain::BtBackClick()
{
    GoBack();
}

void TFMain::GoBack()
{
    FCarScreens->HidePanels();
    if (IsMngLabFile)
        return;
    if (TabMain->currentWidget() != FMenu.TabMenu) {
        ExitContext();
        return;
    }
    FLink.ThESPCtlAction(false);
    close();
}

void TFMain::ExitContext()
{
    // Whatever is held now was meant for the activity being left.
    KeyboardLost();
    FCarScreens->DrivePanel().LayoutAcel->hide();
    FSide.PanelVertical->hide();
    FTop.PanelHorizontal->show();
    FStatus.ToolBarCmd->show();
    SetMenuVisible(true, false);

    bool carExit = false;
    switch (FLink.moduloAtivo.load()) {
    case ZVORA_EXPLORADOR:
    case ZVORA_INTELIGENTE:
    case ZVORA_SENSECAR:
    case ZVORA_LABMOTOR:
    case ZVORA_LABPROG:
        carExit = true;
        break;
    default:
        break;
    }
    // The loop's thread sends the stop mode and the stop settings; the screen goes
    // back to the menu at once.
    FLink.Leave(carExit, FLink.EspState == ESP_IS_CONNECTED);
    FLink.ThESPCtlAction(false);
    if (TabMain->currentWidget() != FMenu.TabMenu)
        ChangeTabMenu();
}

void TFMain::ChangeTabMenu()
{
    TabMain->setCurrentWidget(FMenu.TabMenu);
}

void TFMain::TabMainChange()
{
    if (TabMain->currentWidget() == FMenu.TabMenu) {
        FTop.BtBack->hide();
        FLink.moduloAtivo = ZVORA_RESERVED;
        FMenu.LVMenu->setFocus();
    } else {
        FTop.BtBack->show();
        FCarScreens->TurnClawOff();
        setFocus(); // the arrow keys drive from here on
    }
}

void TFMain::SetMenuVisible(bool menuVisible, bool driveVisible)
{
    FMenu.LVMenu->setVisible(menuVisible);
    FCarScreens->SetDrivePanelVisible(driveVisible);
}

void TFMain::TimerLockTimer()
{
    UnlockChanges = true;
    TimerLock->stop();
}

bool TFMain::IsCarActivityShown() const
{
    return FSide.PanelVertical->isVisible() && TabMain->currentWidget() == FCarScreens->SwitchPage().TabMenuSwitch;
}
