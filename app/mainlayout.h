#pragma once
// Builders of the main window's shell regions: top bar, status bar, side bar and menu page.
class QLabel;
class QListWidget;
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
// The one style sheet of the window.
const char* StyleBook();
