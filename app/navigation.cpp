// Moving between the menu and the activities.
#include "app/fmain.h"
#include "widgets/controls.h"
#include "widgets/pictures.h"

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
// One pass of the loop, at most a few frames of 100 ms.
constexpr std::chrono::milliseconds kReportWait{1000};
const QColor kIndicatorIdle(241, 8, 8, 255);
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
            auto* item = new QListWidgetItem(PictureIcon(QLatin1String(entry.image)),
                                             QLatin1String(entry.text), menu);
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
    else if (itemIndex == int(enListBoxMenu::LAB_BUZZER))
        FLabPages->LoadLab(ZVORA_LABBUZZER);
    else if (itemIndex == int(enListBoxMenu::LAB_LED))
        FLabPages->LoadLab(ZVORA_LABLED);
    else if (itemIndex == int(enListBoxMenu::LAB_PROG))
        FLabPages->LoadLab(ZVORA_LABPROG);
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
    if (FLabPages->IsMngLabFile) {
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
    FDrivePanel.LayoutAcel->hide();
    FSide.PanelVertical->hide();
    FTop.PanelHorizontal->show();
    FStatus.ToolBarCmd->show();
    SetMenuVisible(true, false);

    const auto context = FLink.moduloAtivo.load();
    switch (context) {
    case ZVORA_LABBUZZER:
    case ZVORA_LABLED:
        // The kit hears the lab stop before the loop ends.
        FLabPages->Exit();
        break;
    case ZVORA_EXPLORADOR:
    case ZVORA_INTELIGENTE:
    case ZVORA_SENSECAR:
    case ZVORA_LABMOTOR:
    case ZVORA_LABPROG:
        FCar->Exit();
        // A running loop reports the stop mode on its next pass. Let it do so now,
        // so that report never reaches the kit after the settings frame below.
        if (FLink.EspState == ESP_IS_CONNECTED && FLink.ThESPCtlRun)
            FUi.WaitUntil([this] { return FCar->FlastMode == FCar->FMode || !FLink.LoopThreadAlive(); },
                          kReportWait);
        if (context == ZVORA_LABPROG)
            FLabPages->Exit();
        break;
    default:
        break;
    }

    if (FLink.EspState == ESP_IS_CONNECTED) {
        FLink.SendCarMode(CAR_MODE_STOP);
        FLink.FpktCar.Fcommand = std::uint16_t(TCarMove::PARADO);
        FLink.SendCarSettings();
    }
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

bool TFMain::IsCarActivityShown() const
{
    return FSide.PanelVertical->isVisible() && TabMain->currentWidget() == FSwitches.TabMenuSwitch;
}
