#pragma once
// Builders of the main window's shell regions: top bar, status bar, side bar and menu page.
#include "widgets/pictures.h"

#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;
class TTurnedLabel;

struct TTopBar {
    QWidget* PanelHorizontal = nullptr;
    QLabel* LabelHorizontal = nullptr;
    QLabel* LbVersionInfo = nullptr;
    QToolButton* BtBack = nullptr;
    QToolButton* BtReload = nullptr;
};

struct TStatusBar {
    QWidget* ToolBarCmd = nullptr;
    QLabel* LabelStatus = nullptr;
    // Turns the Kit virtual on and off; checked while it is on.
    QPushButton* BtKitVirtual = nullptr;
};

struct TSideBar {
    QWidget* PanelVertical = nullptr;
    TTurnedLabel* LabelVertical = nullptr;
    QToolButton* BtBack2 = nullptr;
};

struct TMenuPage {
    QWidget* TabMenu = nullptr;
    QListWidget* LVMenu = nullptr;
};

// The product's web address, shown as the title.
extern const char* const kTitleText;

TTopBar BuildTopBar(QWidget* parent);
TStatusBar BuildStatusBar(QWidget* parent);
TSideBar BuildSideBar(QWidget* parent);
TMenuPage BuildMenuPage(QWidget* parent);
// The menu's pictures, each once.
QStringList MenuPictures();
// The pictures the window's first show paints, at the sizes it paints them.
QList<TPictureAhead> FirstShowPictures();
// The one style sheet of the window.
const char* StyleBook();
