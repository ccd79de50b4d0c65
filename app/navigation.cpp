// Moving between the menu and the activities.
#include "app/fmain.h"
#include "widgets/pictures.h"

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

QStringList MenuPictures()
{
    QStringList pictures;
    for (const TMenuEntry& entry : kMenu) {
        if (!pictures.contains(QLatin1String(entry.image)))
            pictures.append(QLatin1String(entry.image));
    }
    return pictures;
}

void TFMain::LoadMenu()
{
    QListWidget* menu = FMenu.LVMenu;
    menu->setUpdatesEnabled(false);
    try {
        menu->clear();
        QFont font(QStringLiteral("Arial Rounded MT Bold"));
        font.setPixelSize(18);
        font.setBold(true);
        for (const TMenuEntry& entry : kMenu) {
            auto* item = new QListWidgetItem(PictureIcon(QLatin1String(entry.image)), QLatin1String(entry.text), menu);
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
    // The link state kept by the network's notices serves this click; the network is
    // asked again beside it, for a change no notice has told yet.
    CheckKitNetwork();
    FCarScreens->ResetSwitchPage();

    // Each entry goes to the screens of its subsystem.
    if (itemIndex >= int(enListBoxMenu::EXPLORADOR) && itemIndex <= int(enListBoxMenu::LDR))
        FCarScreens->LoadCar(enListBoxMenu(itemIndex));
    else if (itemIndex == int(enListBoxMenu::LAB_MOTOR))
        FCarScreens->LoadLabMotor();
    else if (itemIndex == int(enListBoxMenu::LAB_BUZZER))
        FLabPages->LoadLab(ZVORA_LABBUZZER);
    else if (itemIndex == int(enListBoxMenu::LAB_LED))
        FLabPages->LoadLab(ZVORA_LABLED);
    else if (itemIndex == int(enListBoxMenu::LAB_PROG))
        FLabPages->LoadLab(ZVORA_LABPROG);
}

void TFMain::BtBackClick()
{
    GoBack();
}

void TFMain::GoBack()
{
    FCarScreens->HidePanels();
    if (FLabPages->IsMngLabFile()) {
        FLabPages->ShowLabFileEditor(false);
        return;
    }
    if (TabMain->currentWidget() != FMenu.TabMenu) {
        ExitContext();
        return;
    }
    FLink.ThESPCtlAction(false);
    close();
}

void TFMain::ExitContext()
{
    FCarScreens->DrivePanel().LayoutAcel->hide();
    FSide.PanelVertical->hide();
    FTop.PanelHorizontal->show();
    FStatus.ToolBarCmd->show();
    SetMenuVisible(true, false);

    const auto context = FLink.moduloAtivo();
    // The car activities, the lab motor and the programmed-car lab stop the car.
    const bool carExit = IsCarBranch(context);
    // In a lab the kit hears the lab stop before the loop ends.
    if (IsBuzzerOrLedLab(context) || context == ZVORA_LABPROG)
        FLabPages->Exit();
    // The loop's thread sends the stop mode and the stop settings; the screen goes
    // back to the menu at once.
    FLink.Leave(carExit);
    FLink.ThESPCtlAction(false);
    // Whatever is held now was meant for the activity being left. Let go only now: a
    // release before the leave would wake the loop for one more stop of its own.
    KeyboardLost();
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
        FLink.ReturnToMenu();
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

bool TFMain::IsCarActivityShown() const
{
    return FSide.PanelVertical->isVisible() && TabMain->currentWidget() == FCarScreens->SwitchPage().TabMenuSwitch;
}
