/*
 * Builds the main window's top bar, status bar, side bar and menu page, each returned as a struct
 * of widget pointers whose widgets are parented to the given widget, so the parent owns and
 * deletes them. Every widget gets an object name, and those names are the selectors StyleBook's
 * sheet matches, so renaming one means changing the sheet too. The icon size constants are shared
 * with FirstShowPictures, so pictures prepared ahead match the sizes the bars and the menu paint.
 */
#include "app/mainlayout.h"

#include "widgets/controls.h"
#include "widgets/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Shown by both the top bar's label and the side bar's turned label.
const char* const kTitleText = "zelvora.com.br";

namespace {
// The same sizes go to FirstShowPictures; a change here changes the size the pictures are prepared
// at.
constexpr QSize kToolIconSize{26, 26};
constexpr QSize kMenuIconSize{70, 70};
constexpr int kTopBarHeight = 73;
constexpr int kStatusBarHeight = 55;
constexpr int kSideBarWidth = 67;

// Gives the top and side bars' round buttons one shape: the tooltip doubles as the accessible
// name, and the button never takes keyboard focus.
QToolButton* MakeToolButton(const char* name, const char* icon, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIconSize(kToolIconSize);
    button->setIcon(PictureIcon(QLatin1String(icon)));
    // 44 is twice the sheet's 22px border-radius, which turns the button into a circle; the two
    // side columns' minimum width below also uses 44.
    button->setFixedSize(44, 44);
    button->setToolTip(tip);
    // A picture alone says nothing to a screen reader.
    button->setAccessibleName(tip);
    // A click on it leaves keyboard focus where it was, with the window or the menu list.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// Lays the bar out as a two-row grid: back, title and reload in row 0, and the version label
// across all three columns of row 1.
TTopBar BuildTopBar(QWidget* parent)
{
    TTopBar bar;
    bar.PanelHorizontal = new QWidget(parent);
    bar.PanelHorizontal->setObjectName(QStringLiteral("PanelHorizontal"));
    bar.PanelHorizontal->setFixedHeight(kTopBarHeight);
    // Needed so a plain QWidget paints the background the sheet gives it.
    bar.PanelHorizontal->setAttribute(Qt::WA_StyledBackground);

    bar.BtBack = MakeToolButton("BtBack", ":/images/arrow_back.svg", QStringLiteral("Voltar"), bar.PanelHorizontal);
    bar.BtReload = MakeToolButton("BtReload", ":/images/refresh.svg", QStringLiteral("Ferramentas de firmware"),
                                  bar.PanelHorizontal);
    bar.LabelHorizontal = new QLabel(QLatin1String(kTitleText), bar.PanelHorizontal);
    bar.LabelHorizontal->setObjectName(QStringLiteral("LabelHorizontal"));
    bar.LabelHorizontal->setAlignment(Qt::AlignCenter);
    bar.LbVersionInfo = new QLabel(bar.PanelHorizontal);
    bar.LbVersionInfo->setObjectName(QStringLiteral("LbVersionInfo"));
    bar.LbVersionInfo->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);

    auto* grid = new QGridLayout(bar.PanelHorizontal);
    grid->setContentsMargins(8, 4, 8, 2);
    grid->setSpacing(0);
    grid->addWidget(bar.BtBack, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(bar.LabelHorizontal, 0, 1);
    grid->addWidget(bar.BtReload, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(bar.LbVersionInfo, 1, 0, 1, 3);
    // Only the title column grows, so all extra width goes to it.
    grid->setColumnStretch(1, 1);
    // The title stays centred whether or not the back button shows.
    grid->setColumnMinimumWidth(0, 44);
    grid->setColumnMinimumWidth(2, 44);
    return bar;
}

// Starts with the same text LinkStateText gives when the link is down.
TStatusBar BuildStatusBar(QWidget* parent)
{
    TStatusBar bar;
    bar.ToolBarCmd = new QWidget(parent);
    bar.ToolBarCmd->setObjectName(QStringLiteral("ToolBarCmd"));
    bar.ToolBarCmd->setFixedHeight(kStatusBarHeight);
    bar.ToolBarCmd->setAttribute(Qt::WA_StyledBackground);
    bar.LabelStatus = new QLabel(QStringLiteral("Desconectado"), bar.ToolBarCmd);
    bar.LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    bar.LabelStatus->setAlignment(Qt::AlignCenter);
    bar.BtKitVirtual = new QPushButton(QStringLiteral("Kit virtual"), bar.ToolBarCmd);
    bar.BtKitVirtual->setObjectName(QStringLiteral("BtKitVirtual"));
    // Its checked state takes the #BtKitVirtual:checked look; SetKitVirtual sets it to match
    // whether the simulated kit is on.
    bar.BtKitVirtual->setCheckable(true);
    bar.BtKitVirtual->setAccessibleName(QStringLiteral("Kit virtual"));
    bar.BtKitVirtual->setToolTip(
        QStringLiteral("Liga um kit simulado numa janela ao lado, para usar o Zelvora sem o kit"));
    // Tab reaches it from the menu; the arrow keys stay with the activities.
    bar.BtKitVirtual->setFocusPolicy(Qt::TabFocus);
    bar.BtKitVirtual->setCursor(Qt::PointingHandCursor);
    // The status stays centred on the bar, the switch on its right.
    auto* layout = new QGridLayout(bar.ToolBarCmd);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addWidget(bar.LabelStatus, 0, 0);
    // Both widgets share cell (0,0) instead of two columns, so the label spans the whole bar and
    // centres on it, while the button sits over the label's right end.
    layout->addWidget(bar.BtKitVirtual, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    return bar;
}

// A fixed 67px column: the back button at the top, then the turned title taking all remaining
// height.
TSideBar BuildSideBar(QWidget* parent)
{
    TSideBar bar;
    bar.PanelVertical = new QWidget(parent);
    bar.PanelVertical->setObjectName(QStringLiteral("PanelVertical"));
    bar.PanelVertical->setFixedWidth(kSideBarWidth);
    bar.PanelVertical->setAttribute(Qt::WA_StyledBackground);

    // Turned with the bar: the arrow points up.
    bar.BtBack2 =
        MakeToolButton("BtBack2", ":/images/arrow_back_turned.svg", QStringLiteral("Voltar"), bar.PanelVertical);
    bar.LabelVertical = new TTurnedLabel(QLatin1String(kTitleText), bar.PanelVertical);
    bar.LabelVertical->setObjectName(QStringLiteral("LabelVertical"));

    auto* layout = new QVBoxLayout(bar.PanelVertical);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->addWidget(bar.BtBack2, 0, Qt::AlignHCenter);
    // Stretch 1 gives the label every pixel the button does not use.
    layout->addWidget(bar.LabelVertical, 1);
    return bar;
}

// The menu list fills the page with no margins and takes keyboard focus, so it can be driven from
// the keyboard once focused.
TMenuPage BuildMenuPage(QWidget* parent)
{
    TMenuPage page;
    page.TabMenu = new QWidget(parent);
    page.TabMenu->setObjectName(QStringLiteral("TabMenu"));
    page.LVMenu = new QListWidget(page.TabMenu);
    page.LVMenu->setObjectName(QStringLiteral("LVMenu"));
    page.LVMenu->setIconSize(kMenuIconSize);
    page.LVMenu->setLayoutDirection(Qt::LeftToRight);
    // Items are 85px tall, so per-item scrolling would jump in large steps.
    page.LVMenu->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    page.LVMenu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.LVMenu->setSelectionMode(QAbstractItemView::SingleSelection);
    page.LVMenu->setFocusPolicy(Qt::StrongFocus);
    page.LVMenu->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(page.TabMenu);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.LVMenu);
    return page;
}

// Lists the refresh icon at the tool size, then each distinct menu picture at the menu size. With
// the nine menu entries, the shared board picture is listed once, so eight menu pictures follow,
// nine in total.
QList<TPictureAhead> FirstShowPictures()
{
    // The back buttons are hidden at first; the disabled look derives from these.
    QList<TPictureAhead> pictures{{QStringLiteral(":/images/refresh.svg"), kToolIconSize}};
    for (const QString& path : MenuPictures())
        pictures.append({path, kMenuIconSize});
    return pictures;
}

// Returns one static string literal, so the pointer stays valid for the whole run. Selectors name
// objects by the names the builders set, for example #LVMenu::item height 85px, which matches the
// menu item height the list uses. Names with no widget carrying them simply match nothing.
const char* StyleBook()
{
    return R"CSS(
TFMain { background: #F4F7FB; }
QLabel { color: #3A3F47; font-family: "DejaVu Sans"; font-size: 15px; }

#PanelHorizontal { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
#LabelHorizontal { color: #1E90FF; font-family: "Arial Rounded MT Bold"; font-weight: bold; font-size: 24px; }
#LbVersionInfo { color: #8A94A3; font-size: 11px; }
#PanelHorizontal QToolButton, #PanelVertical QToolButton {
    background: #1E90FF; border: none; border-radius: 22px;
}
#PanelHorizontal QToolButton:hover, #PanelVertical QToolButton:hover { background: #1478DA; }
#PanelHorizontal QToolButton:pressed, #PanelVertical QToolButton:pressed { background: #0F5FAF; }
#PanelHorizontal QToolButton:disabled { background: #B9D6F5; }

#ToolBarCmd { background: #EAF3FF; border-bottom: 1px solid #D3E4FA; }
#LabelStatus { color: #1E90FF; font-weight: bold; font-size: 18px; }
#BtKitVirtual {
    background: #FFFFFF; color: #1E90FF; border: 2px solid #1E90FF; border-radius: 12px; padding: 4px 10px;
    font-family: "DejaVu Sans"; font-weight: bold; font-size: 12px;
}
#BtKitVirtual:hover { background: #EAF3FF; }
#BtKitVirtual:checked { background: #1E90FF; color: #FFFFFF; }
#BtKitVirtual:focus { border-color: #0F5FAF; }

#PanelVertical { background: #1E90FF; }
#LabelVertical { color: #FFFFFF; font-family: "Arial Rounded MT Bold"; font-weight: bold; font-size: 28px; }

#LVMenu { background: #F4F7FB; border: none; outline: none; }
#LVMenu::item {
    height: 85px; margin: 4px 8px; padding-right: 14px; background: #FFFFFF;
    border: 1px solid #DCE3EC; border-radius: 12px; color: #3A3F47;
}
#LVMenu::item:hover { border-color: #1E90FF; }
#LVMenu::item:selected { background: #EAF3FF; border-color: #1E90FF; color: #1E90FF; }

#TabMenuSwitch { background: #FFFFFF; }
#TabMenuSwitch QLabel { font-size: 16px; }
#TabMenuSwitch QWidget[switchRow="true"] { border-bottom: 1px solid #EEF1F5; }

#LayoutAcel { background: #F4F7FB; }
#GPLTouch QPushButton {
    background: #FFFFFF; color: #1E90FF; border: 2px solid #1E90FF; border-radius: 14px;
    font-family: "DejaVu Sans"; font-weight: bold; font-size: 20px;
}
#GPLTouch QPushButton:pressed { background: #1E90FF; color: #FFFFFF; }
#GPLTouch QPushButton:disabled { border-color: #B9D6F5; color: #B9D6F5; }
#RectSpeed { background: #FFFFFF; border-top: 1px solid #DCE3EC; }

#LytCarExp, #LytLabMotorVel { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
#LytCarExp QLabel, #LytLabMotorVel QLabel { font-weight: bold; }
#LabelVelMotor { color: #1E90FF; font-size: 22px; }

QSlider::groove:horizontal { height: 6px; background: #D9DEE5; border-radius: 3px; }
QSlider::sub-page:horizontal { background: #1E90FF; border-radius: 3px; }
QSlider::sub-page:horizontal:disabled { background: #B9D6F5; }
QSlider { min-height: 28px; }
QSlider::handle:horizontal {
    background: #FFFFFF; border: 2px solid #1E90FF; width: 18px; margin: -8px 0; border-radius: 11px;
}
QSlider::handle:horizontal:disabled { border-color: #B9D6F5; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px 2px 2px; }
QScrollBar::handle:vertical { background: #C4CBD4; border-radius: 4px; min-height: 32px; margin: 0 1px; }
QScrollBar::handle:horizontal { background: #C4CBD4; border-radius: 4px; min-width: 32px; margin: 1px 0; }
QScrollBar::handle:hover { background: #9AA6B4; }
QScrollBar::handle:pressed { background: #1E90FF; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)CSS";
}
