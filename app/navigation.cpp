// Moving between the menu and the activities.
#include "app/fmain.h"
#include "widgets/controls.h"

#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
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
const QColor kIndicatorIdle(241, 8, 8, 255);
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
    for (const TSwitchRow* row : {&FSwitches.Touch, &FSwitches.CarGarra, &FSwitches.InteliMode, &FSwitches.SenseEnable,
                                  &FSwitches.SenseMode, &FSwitches.SenseType, &FSwitches.LabMotSentido})
        row->Layout->hide();
    FSwitches.CarStart.Switch->setChecked(false);
    ApplyCarStartState();

    if (itemIndex >= int(enListBoxMenu::EXPLORADOR) && itemIndex <= int(enListBoxMenu::LDR))
        LoadCar(enListBoxMenu(itemIndex));
    else if (itemIndex == int(enListBoxMenu::LAB_MOTOR))
        LoadLabMotor();
    // The lab entries open their pages once the labs are part of the application.
}

void TFMain::LoadCar(enListBoxMenu tipo)
{
    CarType = tipo;
    FUi.Queue([this, tipo] { CarSetup(tipo); });
}

void TFMain::BtBackClick()
{
    GoBack();
}

void TFMain::GoBack()
{
    FArm.LytCarExp->hide();
    FDrivePanel.LayoutAcel->hide();
    FLabMotor.LytLabMotorVel->hide();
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
    FDrivePanel.LayoutAcel->hide();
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
        FSwitches.CarGarra.Switch->setChecked(false);
        setFocus(); // the arrow keys drive from here on
    }
}

void TFMain::SetMenuVisible(bool menuVisible, bool driveVisible)
{
    FMenu.LVMenu->setVisible(menuVisible);
    FDrivePanel.LayoutAcel->setVisible(driveVisible);
    for (TIndicator* shape : {FDrivePanel.CircleCentro, FDrivePanel.PieFrente, FDrivePanel.PieTras,
                              FDrivePanel.PieEsquerda, FDrivePanel.PieDireita})
        shape->SetFill(kIndicatorIdle);
}

void TFMain::SetSwitchPageLayout()
{
    // The rows sit in a plain vertical box that fills the page; nothing is turned.
    FSwitches.LytMenuSwitch->setVisible(true);
}

void TFMain::SetTouchPadLayout()
{
    FDrivePanel.LytTouchMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FDrivePanel.LayoutAcel->setFixedHeight(int(FMainColumn->height() * 0.6));
}

void TFMain::TimerLockTimer()
{
    UnlockChanges = true;
    TimerLock->stop();
}

bool TFMain::IsCarActivityShown() const
{
    return FSide.PanelVertical->isVisible() && TabMain->currentWidget() == FSwitches.TabMenuSwitch;
}
