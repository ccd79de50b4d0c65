/*
 * Builds the widget trees of the two lab pages and the event settings panels, and returns plain
 * structs of raw pointers whose widgets are owned by their Qt parents. BuildLabFilesPage and
 * BuildLabEventsPage each create one page widget under the given parent. BuildEventSettings then
 * fills the event page's LytEvtSettings area with three hidden panels, which needs that area to
 * carry a layout already. SetLabTabOrder links controls from all three structs, so it runs after
 * all three are built. The object names and dynamic properties set here (evtAction, evtSettings,
 * evtTitle, evtRowLabel, evtValue) are the selectors LabStyle's sheet matches, so the builders and
 * the sheet must change together.
 */
#include "labs/labpanels.h"

#include "labs/lablists.h"
#include "labs/labstore.h"
#include "link/kittypes.h"
#include "widgets/controls.h"
#include "widgets/stylecolors.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Fixed height of each add bar; the button inside fills it through its Expanding policy, so this
// value is the button's height too.
constexpr int kAddBarHeight = 64;
// Default fill of every TRectButton. Alpha 128 of 255 lets the row background show through, and
// paintEvent divides this alpha by three when disabled, so 128 becomes 42.
const QColor kTranslucentWhite(255, 255, 255, 128);

// The parent may be null: the settings value labels are created that way and SettingsRow reparents
// them. A null name leaves the object name empty, for labels styled only through properties.
QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

// The white bar at the bottom of a list with "+ Adicionar"; `barLayout` takes more buttons.
QPushButton* BuildAddBar(const char* buttonName, QWidget* parent, QVBoxLayout* column,
                         QHBoxLayout** barLayout = nullptr)
{
    // WA_StyledBackground makes the #LabAddBar background and top border from LabStyle paint on
    // this plain QWidget.
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("LabAddBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kAddBarHeight);
    auto* button = new QPushButton(bar);
    button->setObjectName(QLatin1String(buttonName));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(QStringLiteral("Adicionar"));
    // The whole bar is the button, so the large "+" has its full height.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* plus = MakeLabel("LabPlus", QStringLiteral("+"), button);
    auto* text = MakeLabel("LabAddText", QStringLiteral("Adicionar"), button);
    // The labels are children of the button, so they lie inside its click area; being transparent
    // to mouse events sends presses on the "+" or the text to the button.
    for (QLabel* label : {plus, text})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Side margins of 16 and a bottom margin of 4. The text takes the stretch, so the "+" keeps
    // its natural width at the left.
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(16, 0, 16, 4);
    inner->setSpacing(10);
    inner->addWidget(plus);
    inner->addWidget(text, 1);
    // The bar's own layout has zero margins and holds only the button until a caller that asked
    // for barLayout appends more. BuildLabEventsPage does this for its up, down and duplicate
    // buttons.
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    column->addWidget(bar);
    // barLayout is optional; when it is null nothing is written.
    if (barLayout)
        *barLayout = layout;
    return button;
}

// Common setup of the small push buttons. The object name is the style-sheet selector, and
// StrongFocus lets both Tab and a click give focus, which the :focus rules in LabStyle draw.
QPushButton* MakeItemButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

namespace {
// The label of a play-row button: a longer text ("ENVIANDO 12/255") gets a smaller
// font rather than losing its ends.
class TFitLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Shrinks a copy of the font one pixel at a time until the text fits the contents width or the
    // size reaches 10 px, then draws it centred. The label's own font is never changed, so each
    // paint starts again from the styled size. A text 120 px wide at 16 px in a 100 px area steps
    // down through 15, 14 and so on until it fits; at 10 px it is drawn even if it still
    // overflows.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font();
        const QRect area = contentsRect();
        // The loop runs only for a font set in pixels, as LabStyle sets 16px for these labels. For
        // a font given in points, Qt reports pixelSize() as -1, so the loop does not run and the
        // text is drawn at its full size.
        while (QFontMetrics(f).horizontalAdvance(text()) > area.width() && f.pixelSize() > 10)
            f.setPixelSize(f.pixelSize() - 1);
        p.setFont(f);
        // Draws with the label's palette and foreground role, and passes isEnabled() so a disabled
        // label is drawn in the disabled state.
        style()->drawItemText(&p, area, Qt::AlignCenter, palette(), isEnabled(), text(), foregroundRole());
    }
};
} // namespace

// The fit label fills the button through a row with 4 px side margins and ignores the mouse, so
// presses reach QAbstractButton, which turns them into clicked signals.
TRectButton::TRectButton(const char* name, const char* labelName, const QString& text, QWidget* parent)
    : QAbstractButton(parent), FFill(kTranslucentWhite)
{
    setObjectName(QLatin1String(name));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FLabel = new TFitLabel(text, this);
    FLabel->setObjectName(QLatin1String(labelName));
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(FLabel);
}

// Only the background changes; update() schedules the repaint, and the label and the focus border
// are untouched.
void TRectButton::SetFill(const QColor& color)
{
    FFill = color;
    update();
}

// Preferred size only: in the play row the grid gives the three buttons equal widths, and the
// row's fixed height bounds their height.
QSize TRectButton::sizeHint() const
{
    return {100, 48};
}

// Paints only the rounded background, while the child label draws the text. The inset of 5.5 px on
// every side puts a 1 px pen on pixel centres and keeps the 2 px focus pen inside the widget; at
// the 100x48 hint the shape is 89x37 with a radius of 10.
void TRectButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = FFill;
    // A disabled button keeps its hue but a third of its alpha, so the default 128 becomes 42.
    if (!isEnabled())
        fill.setAlpha(fill.alpha() / 3);
    // Focus outranks the enabled state for the border: a 2 px blue pen when focused, otherwise a
    // thin black pen at alpha 40, or 20 when disabled.
    if (hasFocus())
        p.setPen(QPen(StyleColor::Blue, 2));
    else
        p.setPen(QPen(QColor(0, 0, 0, isEnabled() ? 40 : 20), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(5.5, 5.5, -5.5, -5.5), 10, 10);
}

void TRectButton::keyPressEvent(QKeyEvent* event)
{
    // Return presses it too, as it does the other buttons of the pages.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Stacks three parts in a column with no margins: the title row, the hidden file-name editor, and
// the list with its add bar. Only the last part takes stretch, so the list grows with the window.
// Every widget hangs under TabLabFiles, which is parented to parent.
TLabFilesPage BuildLabFilesPage(QWidget* parent)
{
    TLabFilesPage page;
    page.TabLabFiles = new QWidget(parent);
    page.TabLabFiles->setObjectName(QStringLiteral("TabLabFiles"));
    page.TabLabFiles->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page.TabLabFiles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title between the two pack buttons, which export every file of the lab or import a pack.
    auto* title = new QWidget(page.TabLabFiles);
    title->setObjectName(QStringLiteral("LytLabFilesTitle"));
    title->setFixedHeight(48);
    auto* titleRow = new QGridLayout(title);
    titleRow->setContentsMargins(10, 0, 10, 0);
    page.TxtLabFiles = MakeLabel("TxtLabFiles", QStringLiteral("ARQUIVOS"), title);
    page.TxtLabFiles->setAlignment(Qt::AlignCenter);
    page.BtLabImport = MakeItemButton("BtLabImport", QStringLiteral("Importar"), title);
    page.BtLabExport = MakeItemButton("BtLabExport", QStringLiteral("Exportar"), title);
    page.BtLabImport->setToolTip(QStringLiteral("Importar arquivos de um pacote"));
    page.BtLabExport->setToolTip(QStringLiteral("Exportar todos os arquivos deste laboratório"));
    page.BtLabImport->setAccessibleName(QStringLiteral("Importar pacote"));
    page.BtLabExport->setAccessibleName(QStringLiteral("Exportar todos os arquivos"));
    // evtAction is the property LabStyle matches under #LytLabFilesTitle for the small outlined
    // action buttons.
    page.BtLabImport->setProperty("evtAction", true);
    page.BtLabExport->setProperty("evtAction", true);
    titleRow->addWidget(page.BtLabImport, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->addWidget(page.TxtLabFiles, 0, 1);
    titleRow->addWidget(page.BtLabExport, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    // Columns 0 and 2 get equal stretch and column 1 gets none, so the title stays centred however
    // wide the two buttons are.
    titleRow->setColumnStretch(0, 1);
    titleRow->setColumnStretch(2, 1);
    column->addWidget(title);

    page.LayoutLabFile = new QWidget(page.TabLabFiles);
    page.LayoutLabFile->setObjectName(QStringLiteral("LayoutLabFile"));
    page.LayoutLabFile->setAttribute(Qt::WA_StyledBackground);
    auto* editor = new QVBoxLayout(page.LayoutLabFile);
    editor->setContentsMargins(16, 8, 16, 12);
    editor->setSpacing(10);
    page.EdLabFileName = new QLineEdit(page.LayoutLabFile);
    page.EdLabFileName->setObjectName(QStringLiteral("EdLabFileName"));
    page.EdLabFileName->setPlaceholderText(QStringLiteral("Nome do arquivo"));
    // The length cap is LabStore::kLabFileNameMax, so changing that constant changes how much can
    // be typed here.
    page.EdLabFileName->setMaxLength(LabStore::kLabFileNameMax);
    page.EdLabFileName->setAccessibleName(QStringLiteral("Nome do arquivo"));
    page.BtLabFileSave = MakeItemButton("BtLabFileSave", QStringLiteral("Salvar"), page.LayoutLabFile);
    editor->addWidget(page.EdLabFileName);
    editor->addWidget(page.BtLabFileSave);
    // The editor starts hidden; showing it is left to the code that drives the page.
    page.LayoutLabFile->hide();
    column->addWidget(page.LayoutLabFile);

    page.LayoutLabFilesNav = new QWidget(page.TabLabFiles);
    page.LayoutLabFilesNav->setObjectName(QStringLiteral("LayoutLabFilesNav"));
    auto* nav = new QVBoxLayout(page.LayoutLabFilesNav);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    page.LVLabFiles = new TLabListView(TLabListView::TKind::Files, "LVLabFiles", page.LayoutLabFilesNav);
    // The list has stretch 1 in the nav column, and the nav has stretch 1 in the page column, so
    // extra height goes to the list while the add bar keeps its 64 px.
    nav->addWidget(page.LVLabFiles, 1);
    page.BtAddLabFile = BuildAddBar("BtAddLabFile", page.LayoutLabFilesNav, nav);
    column->addWidget(page.LayoutLabFilesNav, 1);
    return page;
}

namespace {
// The open file's name, with undo, redo and export of the file on its right.
void BuildEventsHeader(TLabEventsPage& page, QVBoxLayout* column)
{
    page.LytEvtHeader = new QWidget(page.TabLabEvents);
    page.LytEvtHeader->setObjectName(QStringLiteral("LytEvtHeader"));
    page.LytEvtHeader->setAttribute(Qt::WA_StyledBackground);
    page.LytEvtHeader->setFixedHeight(38);
    auto* row = new QHBoxLayout(page.LytEvtHeader);
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(6);
    auto* name = new TElidedLabel(page.LytEvtHeader);
    name->setObjectName(QStringLiteral("TxtLabEvents"));
    name->setTextFormat(Qt::PlainText); // a stored name, never markup
    // The Ignored horizontal policy lets the name shrink below its text width, so a long file name
    // leaves room for the three buttons that follow it in the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    page.TxtLabEvents = name;
    row->addWidget(name, 1);
    page.BtEvtUndo = MakeItemButton("BtEvtUndo", QStringLiteral("\u21B6"), page.LytEvtHeader);
    page.BtEvtRedo = MakeItemButton("BtEvtRedo", QStringLiteral("\u21B7"), page.LytEvtHeader);
    page.BtEvtExport = MakeItemButton("BtEvtExport", QStringLiteral("Exportar"), page.LytEvtHeader);
    page.BtEvtUndo->setToolTip(QStringLiteral("Desfazer (Ctrl+Z)"));
    page.BtEvtRedo->setToolTip(QStringLiteral("Refazer (Ctrl+Shift+Z)"));
    page.BtEvtExport->setToolTip(QStringLiteral("Exportar este arquivo para um pacote"));
    page.BtEvtUndo->setAccessibleName(QStringLiteral("Desfazer"));
    page.BtEvtRedo->setAccessibleName(QStringLiteral("Refazer"));
    page.BtEvtExport->setAccessibleName(QStringLiteral("Exportar este arquivo"));
    for (QPushButton* button : {page.BtEvtUndo, page.BtEvtRedo, page.BtEvtExport}) {
        button->setProperty("evtAction", true);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Undo and redo start disabled; enabling them is left to the code that wires the page.
    page.BtEvtUndo->setEnabled(false);
    page.BtEvtRedo->setEnabled(false);
    column->addWidget(page.LytEvtHeader);
}
} // namespace

// From the top, the column holds the header, the settings area, the play row, the event list
// (which takes the stretch) and the add bar. The settings area gets its QVBoxLayout here because
// SettingsPanel adds to area->layout() without checking it.
TLabEventsPage BuildLabEventsPage(QWidget* parent)
{
    TLabEventsPage page;
    page.TabLabEvents = new QWidget(parent);
    page.TabLabEvents->setObjectName(QStringLiteral("TabLabEvents"));
    page.TabLabEvents->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page.TabLabEvents);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    BuildEventsHeader(page, column);

    page.LytEvtSettings = new QWidget(page.TabLabEvents);
    page.LytEvtSettings->setObjectName(QStringLiteral("LytEvtSettings"));
    auto* settings = new QVBoxLayout(page.LytEvtSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    // The area starts hidden, like each panel later put in it; a child panel shows only while this
    // area is shown too.
    page.LytEvtSettings->hide();
    column->addWidget(page.LytEvtSettings);

    page.GPLPlayEvts = new QWidget(page.TabLabEvents);
    page.GPLPlayEvts->setObjectName(QStringLiteral("GPLPlayEvts"));
    page.GPLPlayEvts->setAttribute(Qt::WA_StyledBackground);
    // The fixed 54 px row with 2 px top and bottom margins leaves 50 px for the buttons, and the
    // paint inset then leaves a rounded shape 39 px tall.
    page.GPLPlayEvts->setFixedHeight(54);
    auto* row = new QGridLayout(page.GPLPlayEvts);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    page.RctLabPlayOnce = new TRectButton("RctLabPlayOnce", "LbLabPlayOnce", QStringLiteral("PLay"), page.GPLPlayEvts);
    page.RctLabPlayLoop = new TRectButton("RctLabPlayLoop", "LbLabPlayLoop", QStringLiteral("Loop"), page.GPLPlayEvts);
    page.RctLabOut = new TRectButton("RctLabOut", "LbLabOut", QStringLiteral("Sair"), page.GPLPlayEvts);
    // Each button takes its own column of row 0 with stretch 1, so the three share the width in
    // thirds. at++ moves to the next column once that column's stretch is set.
    int at = 0;
    for (TRectButton* button : {page.RctLabPlayOnce, page.RctLabPlayLoop, page.RctLabOut}) {
        row->addWidget(button, 0, at);
        row->setColumnStretch(at++, 1);
    }
    column->addWidget(page.GPLPlayEvts);

    page.LVEvents = new TLabListView(TLabListView::TKind::Events, "LVEvents", page.TabLabEvents);
    column->addWidget(page.LVEvents, 1);
    QHBoxLayout* bar = nullptr;
    page.BtEvtAdd = BuildAddBar("BtEvtAdd", page.TabLabEvents, column, &bar);
    // BuildAddBar hands back its row layout through bar. The extra buttons are appended after the
    // Expanding "+ Adicionar" button, with a 10 px right margin.
    bar->setContentsMargins(0, 0, 10, 0);
    bar->setSpacing(6);
    // The parent given here is replaced when bar->addWidget adds each button to the bar's layout.
    // The buttons then sit inside #LabAddBar, where LabStyle's evtAction rules match them.
    page.BtEvtUp = MakeItemButton("BtEvtUp", QStringLiteral("\u25B2"), page.TabLabEvents);
    page.BtEvtDown = MakeItemButton("BtEvtDown", QStringLiteral("\u25BC"), page.TabLabEvents);
    page.BtEvtDuplicate = MakeItemButton("BtEvtDuplicate", QStringLiteral("Duplicar"), page.TabLabEvents);
    page.BtEvtUp->setToolTip(QStringLiteral("Subir o evento"));
    page.BtEvtDown->setToolTip(QStringLiteral("Descer o evento"));
    page.BtEvtDuplicate->setToolTip(QStringLiteral("Duplicar o evento"));
    // The accessible names copy the tooltips set just above, so this loop must stay after them.
    for (QPushButton* button : {page.BtEvtUp, page.BtEvtDown, page.BtEvtDuplicate})
        button->setAccessibleName(button->toolTip());
    for (QPushButton* button : {page.BtEvtUp, page.BtEvtDown, page.BtEvtDuplicate}) {
        button->setProperty("evtAction", true);
        // All three start disabled; enabling them is left to the code that wires the page.
        button->setEnabled(false);
        bar->addWidget(button, 0, Qt::AlignVCenter);
    }
    return page;
}

namespace {
// Rows low enough that the programmed-car panel leaves three event rows in view at 358x600.
constexpr int kSettingsRowHeight = 42;

// Creates a hidden panel in area's layout, tagged evtSettings so LabStyle styles it and every spin
// box and combo in it. The title is read as UTF-8, as the accented lab names passed in need. A
// null title gives a panel of rows only.
QWidget* SettingsPanel(const char* name, const char* title, QWidget* area)
{
    auto* panel = new QWidget(area);
    panel->setObjectName(QLatin1String(name));
    panel->setProperty("evtSettings", true);
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 6);
    column->setSpacing(0);
    if (title) {
        auto* label = MakeLabel(nullptr, QString::fromUtf8(title), panel);
        label->setProperty("evtTitle", true);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    area->layout()->addWidget(panel);
    // The panel is added to the layout before it is hidden, so it keeps its place and takes space
    // only while shown.
    panel->hide();
    return panel;
}

// A row: the label on the left, the control in the middle, a value label on the right.
void SettingsRow(QWidget* panel, const QString& text, QWidget* control, QLabel* value, int height)
{
    // The control and the value label are reparented into this row, which then owns them; this is
    // why the builders create them without a parent.
    auto* row = new QWidget(panel);
    row->setFixedHeight(height);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->setSpacing(10);
    auto* label = MakeLabel(nullptr, text, row);
    label->setProperty("evtRowLabel", true);
    // Fixed widths of 96 px for the label and 76 px for the value keep controls lined up across
    // rows and panels; the control takes the width left between them.
    label->setFixedWidth(96);
    // setBuddy ties the label to its control, and the same text becomes the control's accessible
    // name.
    label->setBuddy(control);
    control->setAccessibleName(text);
    control->setParent(row);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    if (value) {
        value->setParent(row);
        value->setProperty("evtValue", true);
        value->setFixedWidth(76);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(value);
    }
    panel->layout()->addWidget(row);
}

// Created without a parent, for SettingsRow to reparent. The range is set before the value:
// otherwise a start outside the default 0..99, such as 500 for SBLedTime, would be clamped to 99.
QSpinBox* MakeSpin(const char* name, int minimum, int maximum, int step, int value)
{
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setValue(value);
    box->setAlignment(Qt::AlignCenter);
    box->setFocusPolicy(Qt::StrongFocus);
    // Return leaves the box; the window's keys work again.
    QObject::connect(box, &QSpinBox::editingFinished, box, [box] {
        if (box->hasFocus())
            box->clearFocus();
    });
    return box;
}

QComboBox* MakeCombo(const char* name, const QStringList& items)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    // Index 0 is selected, so each combo starts on its first item.
    combo->setCurrentIndex(0);
    combo->setFocusPolicy(Qt::StrongFocus);
    return combo;
}

// The arrow keys move by 1 and Page Up or Page Down by 10. The range is set before the value for
// the same reason as in MakeSpin: a start of 100 would clamp to 99.
QSlider* MakeTrackBar(const char* name, int minimum, int maximum, int value)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setValue(value);
    slider->setFocusPolicy(Qt::StrongFocus);
    return slider;
}
} // namespace

// Builds three panels under area in order (buzzer, LED, programmed car), each with its rows top to
// bottom. All three stay hidden, so choosing which one to show is left to the caller.
TEventSettings BuildEventSettings(QWidget* area)
{
    TEventSettings s;
    s.LytEvtBuzSettings = SettingsPanel("LytEvtBuzSettings", "Laboratório de Beep's", area);
    s.SBBuzTime = MakeSpin("SBBuzTime", 0, 3000, 100, 0);
    s.LbBuzTimeVal = MakeLabel("LbBuzTimeVal", QStringLiteral("10 seg"), nullptr);
    SettingsRow(s.LytEvtBuzSettings, QStringLiteral("Tempo"), s.SBBuzTime, s.LbBuzTimeVal, kSettingsRowHeight);
    // 24 names in two runs of twelve, prefixed (1) and (2), so index i and index i + 12 carry the
    // same note name.
    s.CBBuzFreq = MakeCombo("CBBuzFreq", {QStringLiteral("(1)DÓ"),  QStringLiteral("(1)DÓ#"), QStringLiteral("(1)RÉ"),
                                          QStringLiteral("(1)RÉ#"), QStringLiteral("(1)MI"),  QStringLiteral("(1)FÁ"),
                                          QStringLiteral("(1)FÁ#"), QStringLiteral("(1)SOL"), QStringLiteral("(1)SOL#"),
                                          QStringLiteral("(1)LÁ"),  QStringLiteral("(1)LÁ#"), QStringLiteral("(1)SI"),
                                          QStringLiteral("(2)DÓ"),  QStringLiteral("(2)DÓ#"), QStringLiteral("(2)RÉ"),
                                          QStringLiteral("(2)RÉ#"), QStringLiteral("(2)MI"),  QStringLiteral("(2)FÁ"),
                                          QStringLiteral("(2)FÁ#"), QStringLiteral("(2)SOL"), QStringLiteral("(2)SOL#"),
                                          QStringLiteral("(2)LÁ"),  QStringLiteral("(2)LÁ#"), QStringLiteral("(2)SI")});
    s.LbBuzFreqVal = MakeLabel("LbBuzFreqVal", QStringLiteral("100"), nullptr);
    SettingsRow(s.LytEvtBuzSettings, QStringLiteral("Som"), s.CBBuzFreq, s.LbBuzFreqVal, kSettingsRowHeight);

    s.LytEvtLedSettings = SettingsPanel("LytEvtLedSettings", "Laboratório de LEDS", area);
    s.CBLedColor = MakeCombo(
        "CBLedColor", {QStringLiteral("LED Vermelho"), QStringLiteral("LED Verde"), QStringLiteral("LED Amarelo")});
    SettingsRow(s.LytEvtLedSettings, QStringLiteral("LED"), s.CBLedColor, nullptr, kSettingsRowHeight);
    // Starts at its minimum of 500 and steps by 250, so the arrows give 500, 750, 1000 and on up
    // to 10000.
    s.SBLedTime = MakeSpin("SBLedTime", 500, 10000, 250, 500);
    s.LbLedTimeVal = MakeLabel("LbLedTimeVal", QStringLiteral("10 seg"), nullptr);
    SettingsRow(s.LytEvtLedSettings, QStringLiteral("Tempo"), s.SBLedTime, s.LbLedTimeVal, kSettingsRowHeight);
    s.SBLedFreq = MakeSpin("SBLedFreq", 0, 16, 1, 0);
    s.LbLedFreqVal = MakeLabel("LbLedFreqVal", QStringLiteral("100"), nullptr);
    SettingsRow(s.LytEvtLedSettings, QStringLiteral("Pisca"), s.SBLedFreq, s.LbLedFreqVal, kSettingsRowHeight);

    s.LytEvtProGCarSettings = SettingsPanel("LytEvtProGCarSettings", "Carro Programado", area);
    s.ComboBoxPgCarMovimento =
        MakeCombo("ComboBoxPgCarMovimento", {QStringLiteral("PARADO"), QStringLiteral("TRAS"), QStringLiteral("FRENTE"),
                                             QStringLiteral("TRAS_ESQUERDA"), QStringLiteral("TRAS_DIREITA"),
                                             QStringLiteral("FRENTE_ESQUERDA"), QStringLiteral("FRENTE_DIREITA")});
    SettingsRow(s.LytEvtProGCarSettings, QStringLiteral("Movimento"), s.ComboBoxPgCarMovimento, nullptr,
                kSettingsRowHeight);
    // Runs from 1 to 120 in steps of 1 and starts at 1, matching the "1 seg" beside it.
    s.SpinBoxPgCarTempo = MakeSpin("SpinBoxPgCarTempo", 1, 120, 1, 1);
    s.LabelPgCarTempo = MakeLabel("LabelPgCarTempo", QStringLiteral("1 seg"), nullptr);
    SettingsRow(s.LytEvtProGCarSettings, QStringLiteral("Tempo"), s.SpinBoxPgCarTempo, s.LabelPgCarTempo,
                kSettingsRowHeight);
    // The sliders' values beside them, as the boxes show theirs.
    s.TrackBarLabProgCarCurve = MakeTrackBar("TrackBarLabProgCarCurve", 50, 200, 100);
    s.LbPgCarCurveVal = MakeLabel("LbPgCarCurveVal", QStringLiteral("100"), nullptr);
    SettingsRow(s.LytEvtProGCarSettings, QStringLiteral("Curva"), s.TrackBarLabProgCarCurve, s.LbPgCarCurveVal,
                kSettingsRowHeight);
    s.TrackBarLabProgCarVel = MakeTrackBar("TrackBarLabProgCarVel", 1, 100, 100);
    s.LbPgCarVelVal = MakeLabel("LbPgCarVelVal", QStringLiteral("100"), nullptr);
    SettingsRow(s.LytEvtProGCarSettings, QStringLiteral("Velocidade"), s.TrackBarLabProgCarVel, s.LbPgCarVelVal,
                kSettingsRowHeight);
    return s;
}

// Every pointer must be set, so this runs after the three builders. The two pages form separate
// sequences, and the controls of all three settings panels sit in one run between the header
// buttons and the play row, in the order buzzer, LED, car.
void SetLabTabOrder(const TLabFilesPage& files, const TLabEventsPage& events, const TEventSettings& s)
{
    // Top to bottom, left to right, as the pages read; hidden controls are passed over.
    const auto chain = [](std::initializer_list<QWidget*> widgets) {
        // setTabOrder(a, b) puts b right after a. Linking the pairs (first, second), (second,
        // third) and so on gives the whole order, and a list of one widget changes nothing.
        QWidget* previous = nullptr;
        for (QWidget* widget : widgets) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    };
    chain({files.BtLabImport, files.BtLabExport, files.EdLabFileName, files.BtLabFileSave, files.LVLabFiles,
           files.BtAddLabFile});
    chain({events.BtEvtUndo,
           events.BtEvtRedo,
           events.BtEvtExport,
           s.SBBuzTime,
           s.CBBuzFreq,
           s.CBLedColor,
           s.SBLedTime,
           s.SBLedFreq,
           s.ComboBoxPgCarMovimento,
           s.SpinBoxPgCarTempo,
           s.TrackBarLabProgCarCurve,
           s.TrackBarLabProgCarVel,
           events.RctLabPlayOnce,
           events.RctLabPlayLoop,
           events.RctLabOut,
           events.LVEvents,
           events.BtEvtAdd,
           events.BtEvtUp,
           events.BtEvtDown,
           events.BtEvtDuplicate});
}

// Returns a static raw string literal, valid for the program's whole life. Its selectors are the
// object names and dynamic properties set by the builders above. The evtAction buttons are styled
// only inside #LabAddBar, #LytEvtHeader or #LytLabFilesTitle, which is where the builders put
// them. Qt reads dynamic properties when the style is applied, so a property changed later needs
// the widget to be polished again.
const char* LabStyle()
{
    return R"CSS(
#TabLabFiles, #TabLabEvents { background: #F4F7FB; }
#TxtLabFiles { color: #3A3F47; font-weight: bold; font-size: 21px; }
#LayoutLabFile { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
#EdLabFileName {
    font-size: 16px; padding: 8px 10px; border: 1px solid #C4CBD4; border-radius: 8px; background: #FFFFFF;
}
#EdLabFileName:focus { border-color: #1E90FF; }
#BtLabFileSave {
    font-size: 20px; color: #000000; background: #FFFFFF; border: 1px solid #A9B2BE; border-radius: 12px;
    padding: 6px;
}
#BtLabFileSave:pressed { background: #EAF3FF; }
QListView[listviewstyle="true"] { background: transparent; border: none; outline: none; }
#LabAddBar { background: #FFFFFF; border-top: 0.5px solid #A9A9A9; }
#LabAddBar QPushButton { background: transparent; border: none; text-align: left; }
#LabAddBar QPushButton:pressed { background: #EAF3FF; }
#LabPlus { color: #5F9EA0; font-size: 48px; font-weight: bold; padding: 0; margin: 0; }
#LabAddText { color: #3A3F47; font-size: 18px; font-weight: bold; }
#GPLPlayEvts { background: #F4F7FB; }
QWidget[evtSettings="true"] { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
QLabel[evtTitle="true"] { color: #3A3F47; font-size: 19px; font-weight: bold; padding: 2px 0 0 0; }
QLabel[evtRowLabel="true"] { color: #3A3F47; font-size: 15px; font-weight: bold; }
QLabel[evtValue="true"] { color: #1E90FF; font-size: 15px; font-weight: bold; }
QWidget[evtSettings="true"] QSpinBox, QWidget[evtSettings="true"] QComboBox {
    font-size: 15px; min-height: 30px; padding: 0 6px; border: 1px solid #C4CBD4; border-radius: 6px;
    background: #FFFFFF; color: #1B1F24;
}
QWidget[evtSettings="true"] QSpinBox:focus { border-color: #1E90FF; }
QWidget[evtSettings="true"] QSpinBox:disabled, QWidget[evtSettings="true"] QComboBox:disabled {
    color: #9AA3AE; background: #F1F3F6;
}
QWidget[evtSettings="true"] QSpinBox { padding-right: 26px; }
QWidget[evtSettings="true"] QSpinBox::up-button, QWidget[evtSettings="true"] QSpinBox::down-button {
    subcontrol-origin: padding; width: 24px; border: none; border-left: 1px solid #DCE3EC; background: #F4F7FB;
}
QWidget[evtSettings="true"] QSpinBox::up-button {
    subcontrol-position: top right; border-top-right-radius: 5px; border-bottom: 1px solid #DCE3EC;
}
QWidget[evtSettings="true"] QSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 5px; }
QWidget[evtSettings="true"] QSpinBox::up-button:hover, QWidget[evtSettings="true"] QSpinBox::down-button:hover {
    background: #EAF3FF;
}
QWidget[evtSettings="true"] QSpinBox::up-button:pressed, QWidget[evtSettings="true"] QSpinBox::down-button:pressed {
    background: #D3E4FA;
}
QWidget[evtSettings="true"] QSpinBox::up-arrow { image: url(:/labs/spin_up.svg); width: 10px; height: 6px; }
QWidget[evtSettings="true"] QSpinBox::down-arrow { image: url(:/labs/spin_down.svg); width: 10px; height: 6px; }
QWidget[evtSettings="true"] QSpinBox::up-arrow:disabled, QWidget[evtSettings="true"] QSpinBox::up-arrow:off {
    image: url(:/labs/spin_up_off.svg);
}
QWidget[evtSettings="true"] QSpinBox::down-arrow:disabled, QWidget[evtSettings="true"] QSpinBox::down-arrow:off {
    image: url(:/labs/spin_down_off.svg);
}
QWidget[evtSettings="true"] QSpinBox::up-button:disabled, QWidget[evtSettings="true"] QSpinBox::down-button:disabled {
    background: #F1F3F6;
}
QWidget[evtSettings="true"] QComboBox:focus, QWidget[evtSettings="true"] QSlider:focus { border-color: #1E90FF; }
QWidget[evtSettings="true"] QComboBox::drop-down { width: 26px; border: none; }
QWidget[evtSettings="true"] QComboBox::down-arrow { image: url(:/labs/combo_arrow.svg); width: 12px; height: 8px; }
QWidget[evtSettings="true"] QComboBox::down-arrow:disabled { image: none; }
QWidget[evtSettings="true"] QComboBox QAbstractItemView {
    background: #FFFFFF; color: #1B1F24; border: 1px solid #C4CBD4; outline: none;
    selection-background-color: #EAF3FF; selection-color: #1E90FF;
}
#LabAddBar QPushButton[evtAction="true"], #LytEvtHeader QPushButton[evtAction="true"],
#LytLabFilesTitle QPushButton[evtAction="true"] {
    font-size: 13px; padding: 6px 8px; border-radius: 8px; background: #FFFFFF; color: #1E90FF;
    border: 1px solid #9CC7F5; font-weight: bold;
}
#LabAddBar QPushButton[evtAction="true"]:disabled, #LytEvtHeader QPushButton[evtAction="true"]:disabled,
#LytLabFilesTitle QPushButton[evtAction="true"]:disabled {
    color: #B8C2CE; border-color: #E1E6EC;
}
#LabAddBar QPushButton[evtAction="true"]:pressed, #LytEvtHeader QPushButton[evtAction="true"]:pressed,
#LytLabFilesTitle QPushButton[evtAction="true"]:pressed {
    background: #EAF3FF;
}
#LytEvtHeader { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
#TxtLabEvents { color: #3A3F47; font-size: 17px; font-weight: bold; }
#LabPlus:disabled { color: #B5CFD0; }
#LabAddText:disabled { color: #B8C2CE; }
#LbLabPlayOnce, #LbLabPlayLoop, #LbLabOut { color: #1B1F24; font-size: 16px; font-weight: bold; }
#LbLabPlayOnce:disabled, #LbLabPlayLoop:disabled, #LbLabOut:disabled { color: #8A94A3; }
#BtLabFileSave:focus, #LabAddBar QPushButton:focus { border: 2px solid #1E90FF; }
#LabAddBar QPushButton[evtAction="true"]:focus, #LytEvtHeader QPushButton[evtAction="true"]:focus,
#LytLabFilesTitle QPushButton[evtAction="true"]:focus {
    border: 2px solid #1E90FF;
}
)CSS";
}
