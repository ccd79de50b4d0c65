/*
 * Model, view, row painter and accessibility for the lab's file and event lists. TLabListModel
 * holds the rows (id, text, detail, lab type) and the id that is playing. TLabListView shows them
 * as cards through TLabRowDelegate, whose ActionRect gives both where a row's buttons are painted
 * and where clicks hit them. The view turns clicks and keys into RowActionTriggered, RowChosen and
 * DeleteKeyPressed. A factory installed once gives the list an accessible interface whose children
 * are row interfaces cached by row number. That cache is emptied whenever the model is reset,
 * changes layout, or gains or loses rows. Play-row TRectButtons get their accessible name from
 * their label.
 */
#include "labs/lablists.h"

#include "labs/labpanels.h"
#include "link/kittypes.h"
#include "widgets/stylecolors.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <mutex>

namespace {
// Fixed heights in pixels that sizeHint returns; the scroll step is half of one.
constexpr int kFileRowHeight = 64;
constexpr int kEventRowHeight = 58;
constexpr int kPictureSide = 44;
constexpr int kButtonHeight = 28;
constexpr int kButtonPadding = 8;
constexpr int kButtonSpacing = 8;

const QColor kDetail(0x5A, 0x62, 0x70);
const QColor kCard(0xFF, 0xFF, 0xFF);
const QColor kSelected(0xEA, 0xF3, 0xFF);
const QColor kPlayingFill(0xDD, 0xF6, 0xCF);
// Used both for the text and for the border of the playing row's card.
const QColor kPlayingText(0x1E, 0x7A, 0x1E);
const QColor kDisabledText(0xA3, 0xAB, 0xB6);

QRect CardOf(const QRect& rowRect)
{
    // A 64 px file row gives a 58 px card, leaving 6 px between adjacent cards.
    return rowRect.adjusted(8, 3, -8, -3);
}

QFont PixelFont(const QFont& base, int pixels, bool bold)
{
    // Sizes are set in pixels, the same unit as the fixed row heights they must fit.
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString LabPicture(int labType)
{
    switch (labType) {
    case ZVORA_LABBUZZER:
        return QStringLiteral(":/labs/lab_buzzer.svg");
    case ZVORA_LABLED:
        return QStringLiteral(":/labs/lab_led.svg");
    // Any other lab type, including an unknown one, gets the car picture.
    default:
        return QStringLiteral(":/labs/lab_progcar.svg");
    }
}

QString AccessibleRowText(const TLabListRow& row)
{
    // Used for the name and the tooltip: the text alone when there is no detail, otherwise "text,
    // detail".
    return row.detail.isEmpty() ? row.text : row.text + QStringLiteral(", ") + row.detail;
}
} // namespace

// ---- model

void TLabListModel::SetRows(std::vector<TLabListRow> rows)
{
    // A full reset; the view's modelReset connection also drops its cached accessible rows.
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

int TLabListModel::RowOfId(int id) const
{
    // Linear scan; the first match wins and -1 means absent.
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].id == id)
            return int(i);
    return -1;
}

int TLabListModel::IdAt(int row) const
{
    // Returns 0 for a row outside the list; TriggerAction needs an id above 0, so such a row does
    // nothing.
    return row >= 0 && row < int(FRows.size()) ? FRows[std::size_t(row)].id : 0;
}

void TLabListModel::SetDetail(int row, const QString& detail)
{
    // A row outside the list is ignored, and only the changed row is signalled.
    if (row < 0 || row >= int(FRows.size()))
        return;
    FRows[std::size_t(row)].detail = detail;
    emit dataChanged(index(row), index(row));
}

void TLabListModel::SetPlaying(int id)
{
    if (id == FPlaying)
        return;
    // Only the old and the new playing rows are signalled, and a row not in the list (-1) is
    // skipped. For example, going from 7 to 9 signals the rows of 7 and 9.
    const int before = RowOfId(FPlaying);
    FPlaying = id;
    for (int row : {before, RowOfId(id)})
        if (row >= 0)
            emit dataChanged(index(row), index(row), {PlayingRole});
}

int TLabListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TLabListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TLabListRow& row = FRows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return AccessibleRowText(row);
    case IdRole:
        return row.id;
    case DetailRole:
        return row.detail;
    case LabTypeRole:
        return row.labType;
    case PlayingRole:
        // A row with id 0 is never shown as playing, even while FPlaying is 0, so SetPlaying(0)
        // clears the highlight.
        return row.id != 0 && row.id == FPlaying;
    default:
        return {};
    }
}

// ---- view

TLabListView::TLabListView(TKind kind, const char* name, QWidget* parent)
    : QListView(parent), FKind(kind), FModel(new TLabListModel(this))
{
    // Installed before any accessible interface for this view can be asked for.
    InstallLabAccessibility();
    setObjectName(QLatin1String(name));
    setProperty("listviewstyle", true);
    setModel(FModel);
    setItemDelegate(new TLabRowDelegate(this));
    // Every row has the same height: the view lays out 10,000 rows without asking each.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Half a row per arrow click: 32 px for files, 29 px for events.
    verticalScrollBar()->setSingleStep(kind == TKind::Files ? kFileRowHeight / 2 : kEventRowHeight / 2);
    setAccessibleName(kind == TKind::Files ? QStringLiteral("Arquivos") : QStringLiteral("Eventos"));
    // Cached row interfaces are keyed by row number; after any of these changes a number could
    // point at a different row.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { ForgetRowInterfaces(); });
    connect(FModel, &QAbstractItemModel::layoutChanged, this, [this] { ForgetRowInterfaces(); });
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { ForgetRowInterfaces(); });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { ForgetRowInterfaces(); });
}

TLabListView::~TLabListView()
{
    // The row interfaces registered for this view are deleted with it.
    ForgetRowInterfaces();
}

QList<TLabRowAction> TLabListView::RowActions() const
{
    // Open has no button: ActionRect returns an empty rect for it, and it is reached by click,
    // Enter or Space.
    if (FKind == TKind::Files)
        return {TLabRowAction::Open, TLabRowAction::Delete};
    return {TLabRowAction::Play, TLabRowAction::Delete};
}

QString TLabListView::ActionName(TLabRowAction action)
{
    // These names are also the accessible action names, and doAction maps a name back to its
    // action, so they must stay distinct.
    switch (action) {
    case TLabRowAction::Open:
        return QStringLiteral("Abrir");
    case TLabRowAction::Play:
        return QStringLiteral("Play");
    case TLabRowAction::Delete:
        break;
    }
    return QStringLiteral("Excluir");
}

void TLabListView::SetActionEnabled(TLabRowAction action, bool enabled)
{
    bool& flag = action == TLabRowAction::Play ? FPlayEnabled : FDeleteEnabled;
    // Open has no flag of its own (it follows the view's enabled state); the reference is never
    // written for it. The viewport is repainted only on a real change.
    if (action == TLabRowAction::Open || flag == enabled)
        return;
    flag = enabled;
    viewport()->update();
}

bool TLabListView::ActionEnabled(TLabRowAction action) const
{
    switch (action) {
    case TLabRowAction::Open:
        // Every action also needs the whole view to be enabled.
        return isEnabled();
    case TLabRowAction::Play:
        return isEnabled() && FPlayEnabled;
    case TLabRowAction::Delete:
        break;
    }
    return isEnabled() && FDeleteEnabled;
}

QRect TLabListView::ActionRect(int row, TLabRowAction action) const
{
    const QModelIndex index = FModel->index(row);
    if (!index.isValid())
        return {};
    return static_cast<TLabRowDelegate*>(itemDelegate())->ActionRect(visualRect(index), action);
}

void TLabListView::TriggerAction(int row, TLabRowAction action)
{
    const int id = FModel->IdAt(row);
    // Three checks: a real id above 0, an action that belongs to this kind of list (Play on the
    // file list is ignored), and an enabled action.
    if (id > 0 && RowActions().contains(action) && ActionEnabled(action))
        emit RowActionTriggered(id, action);
}

int TLabListView::CurrentId() const
{
    const QModelIndex current = currentIndex();
    // A current index left behind after clearSelection is not a choice, so only a selected current
    // row counts.
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return 0;
    return FModel->IdAt(current.row());
}

bool TLabListView::SelectId(int id)
{
    // FQuiet stops currentChanged from emitting RowChosen, so a selection made by code does not
    // look like one made by the user. Returns false, with nothing current or selected, when the id
    // is 0 or below or not in the list.
    FQuiet = true;
    const int row = id > 0 ? FModel->RowOfId(id) : -1;
    if (row >= 0) {
        const QModelIndex index = FModel->index(row);
        setCurrentIndex(index);
        scrollTo(index);
    } else {
        setCurrentIndex({});
        clearSelection();
    }
    FQuiet = false;
    return row >= 0;
}

void TLabListView::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().row();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Any modifier other than the keypad one, such as Shift+Space, falls through to
        // QListView's own handling.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        // Routed through TriggerAction, so a disabled action or a missing current row (row -1, id
        // 0) does nothing.
        TriggerAction(row, FKind == TKind::Files ? TLabRowAction::Open : TLabRowAction::Play);
        event->accept();
        return;
    case Qt::Key_Delete:
        // On the file list the key is still swallowed, with no signal.
        if (FKind == TKind::Events)
            emit DeleteKeyPressed();
        // The window's own Delete must not act a second time.
        event->accept();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool TLabListView::ActionAt(const QPoint& pos, int& row, TLabRowAction& action) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    // Hit-testing uses the same rects that paint draws; Open has none and is skipped.
    for (TLabRowAction candidate : RowActions()) {
        if (candidate == TLabRowAction::Open)
            continue;
        if (ActionRect(index.row(), candidate).contains(pos)) {
            row = index.row();
            action = candidate;
            return true;
        }
    }
    return false;
}

void TLabListView::mousePressEvent(QMouseEvent* event)
{
    int row = -1;
    TLabRowAction action{};
    if (event->button() == Qt::LeftButton && ActionAt(event->position().toPoint(), row, action)) {
        // A button of the row, not the row: the selection stays where it is.
        if (ActionEnabled(action)) {
            FPressedRow = row;
            FPressedAction = action;
            viewport()->update(visualRect(FModel->index(row)));
        }
        event->accept();
        return;
    }
    // Taken before QListView moves the current row, so the release can tell a tap on a row that
    // was already current.
    FCurrentAtPress = currentIndex().row();
    QListView::mousePressEvent(event);
}

void TLabListView::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is armed, dragging must not move the current row or the selection.
    if (FPressedRow >= 0) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void TLabListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (FPressedRow >= 0) {
        const int pressedRow = FPressedRow;
        const TLabRowAction pressed = FPressedAction;
        // Disarmed before triggering so the repaint shows the button released. The action fires
        // only when the release lands on the same button of the same row; moving off cancels it.
        FPressedRow = -1;
        viewport()->update(visualRect(FModel->index(pressedRow)));
        int row = -1;
        TLabRowAction action{};
        if (ActionAt(event->position().toPoint(), row, action) && row == pressedRow && action == pressed)
            TriggerAction(row, action);
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // Worked out before the base class handles the release, which may change the current row.
    const bool wasCurrent = index.isValid() && index.row() == FCurrentAtPress;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // On the file list any left click on a row tries to open it, subject to TriggerAction's
    // checks.
    if (FKind == TKind::Files)
        TriggerAction(index.row(), TLabRowAction::Open);
    else if (wasCurrent)
        emit RowChosen(FModel->IdAt(index.row())); // a tap on the row already chosen shows it again
}

void TLabListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // Keyboard moves on the event list choose rows as they go; changes made under FQuiet do not.
    if (!FQuiet && FKind == TKind::Events && current.isValid())
        emit RowChosen(FModel->IdAt(current.row()));
}

void TLabListView::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    FQuiet = true;
    QListView::focusInEvent(event);
    FQuiet = false;
    // Acts only when focusing just made a row current where there was none.
    if (hadCurrent || !currentIndex().isValid())
        return;
    // Qt makes the first row current when the keyboard arrives. Tabbing into the events
    // chooses it, as moving there would; the page handing the list the keyboard (a file
    // just opened) leaves the choice to the user's first arrow key.
    if (FKind == TKind::Events && event->reason() == Qt::OtherFocusReason) {
        FQuiet = true;
        // Qt's own first-row pick happened under FQuiet and emitted nothing; here it is undone
        // without emitting either.
        selectionModel()->clearCurrentIndex();
        FQuiet = false;
    } else if (FKind == TKind::Events) {
        emit RowChosen(FModel->IdAt(currentIndex().row()));
    }
}

// ---- delegate

TLabRowDelegate::TLabRowDelegate(TLabListView* view) : QStyledItemDelegate(view), FView(view) {}

QSize TLabRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Width 0 and a fixed height per kind of list; with uniform item sizes the view can reuse it
    // for every row.
    return {0, FView->Kind() == TLabListView::TKind::Files ? kFileRowHeight : kEventRowHeight};
}

QRect TLabRowDelegate::ActionRect(const QRect& rowRect, TLabRowAction action) const
{
    if (action == TLabRowAction::Open)
        return {};
    const QRect card = CardOf(rowRect);
    const QFontMetrics plain(PixelFont(FView->font(), 13, false));
    const QFontMetrics bold(PixelFont(FView->font(), 13, true));
    // The Delete button is as wide as "Excluir" at 13 px plus 8 px padding on each side plus 2.
    // Its right edge sits 11 px inside the card, and it is centred vertically with a 1 px nudge
    // down. For example, a 44 px advance gives 62 px, so on a card whose right edge is 400 it
    // starts at 327.
    const int deleteWidth =
        plain.horizontalAdvance(TLabListView::ActionName(TLabRowAction::Delete)) + 2 * kButtonPadding + 2;
    const int top = card.center().y() - kButtonHeight / 2 + 1;
    QRect remove(card.right() - 11 - deleteWidth, top, deleteWidth, kButtonHeight);
    if (action == TLabRowAction::Delete)
        return remove;
    // Play sits 8 px to the left of Delete, measured in bold because it is painted bold.
    const int playWidth =
        bold.horizontalAdvance(TLabListView::ActionName(TLabRowAction::Play)) + 2 * kButtonPadding + 2;
    return {remove.left() - kButtonSpacing - playWidth, top, playWidth, kButtonHeight};
}

void TLabRowDelegate::PaintButton(QPainter* painter, const QRect& rect, TLabRowAction action, bool pressed) const
{
    const bool play = action == TLabRowAction::Play;
    const bool enabled = FView->ActionEnabled(action);
    QColor text = play ? QColor(0x1E, 0x7A, 0x1E) : QColor(0xC6, 0x28, 0x28);
    QColor border = play ? QColor(0x8F, 0xD1, 0x8F) : QColor(0xE8, 0xA5, 0xA5);
    // Disabled buttons get muted colours; the fill is tinted only while the button is pressed.
    if (!enabled) {
        text = play ? QColor(0xA9, 0xB8, 0xA9) : QColor(0xD9, 0xA9, 0xA9);
        border = play ? QColor(0xDD, 0xE6, 0xDD) : QColor(0xF0, 0xD8, 0xD8);
    }
    const QColor fill = pressed ? (play ? QColor(0xEA, 0xF8, 0xEA) : QColor(0xFD, 0xEC, 0xEC)) : kCard;
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    // The half-pixel inset puts the 1 px antialiased border on pixel centres.
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setPen(text);
    painter->setFont(PixelFont(FView->font(), 13, play));
    painter->drawText(rect, Qt::AlignCenter, TLabListView::ActionName(action));
}

void TLabRowDelegate::PaintTexts(QPainter* painter, const QRect& area, const QModelIndex& index, bool playing) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (FView->Kind() == TLabListView::TKind::Files) {
        // File rows: a 44 px picture 8 px from the left, and the bold 18 px name starting 62 px
        // in, cut to the width that is left.
        const QRect picture(area.left() + 8, area.center().y() - kPictureSide / 2 + 1, kPictureSide, kPictureSide);
        const int type = index.data(TLabListModel::LabTypeRole).toInt();
        painter->drawPixmap(
            picture,
            QIcon(LabPicture(type)).pixmap(QSize(kPictureSide, kPictureSide), painter->device()->devicePixelRatioF()));
        const QRect name = area.adjusted(8 + kPictureSide + 10, 0, 0, 0);
        const QFont font = PixelFont(FView->font(), 18, true);
        painter->setFont(font);
        painter->setPen(FView->isEnabled() ? StyleColor::Ink : kDisabledText);
        // Drawn as text whatever it holds; a long name ends in "…".
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, name.width()));
        return;
    }
    const QFont orderFont = PixelFont(FView->font(), 18, true);
    const QFont detailFont = PixelFont(FView->font(), 12, false);
    const int orderHeight = QFontMetrics(orderFont).height();
    const int detailHeight = QFontMetrics(detailFont).height();
    // Event rows: the bold order text and the 12 px detail line are stacked and centred as one
    // block. Only the detail line is elided. The playing colour overrides both the enabled and the
    // disabled colour.
    const int top = area.center().y() - (orderHeight + detailHeight) / 2 + 1;
    const QRect order(area.left(), top, area.width(), orderHeight);
    const QRect detail(area.left(), top + orderHeight, area.width(), detailHeight);
    const bool enabled = FView->isEnabled();
    painter->setFont(orderFont);
    painter->setPen(playing ? kPlayingText : enabled ? StyleColor::Blue : kDisabledText);
    painter->drawText(order, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->setFont(detailFont);
    painter->setPen(playing ? kPlayingText : enabled ? kDetail : kDisabledText);
    const QString line = index.data(TLabListModel::DetailRole).toString();
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(detailFont).elidedText(line, Qt::ElideRight, detail.width()));
}

void TLabRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save and restore keep pen, brush and font from reaching the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = CardOf(option.rect);
    const bool selected = option.state & QStyle::State_Selected;
    const bool playing = index.data(TLabListModel::PlayingRole).toBool();
    // The focused current row gets a 2 px blue border in place of its selection or playing border.
    const bool focused = FView->hasFocus() && FView->currentIndex() == index;
    QColor fill = selected ? kSelected : kCard;
    QColor border = selected ? StyleColor::Blue : StyleColor::Line;
    // A playing row's colours override the selection colours.
    if (playing) {
        fill = kPlayingFill;
        border = kPlayingText;
    }
    painter->setPen(QPen(focused ? StyleColor::Blue : border, focused ? 2 : 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QList<TLabRowAction> actions = FView->RowActions();
    // The text ends 12 px inside the card, or 10 px left of the leftmost button. For example, a
    // card left of 8 and a button at 327 give a text area from 20 that is 297 px wide.
    int textRight = card.right() - 12;
    for (TLabRowAction action : actions) {
        const QRect button = ActionRect(option.rect, action);
        if (button.isEmpty())
            continue;
        textRight = std::min(textRight, button.left() - 10);
        PaintButton(painter, button, action, FView->PressedRow() == index.row() && FView->PressedAction() == action);
    }
    const QRect area(card.left() + 12, card.top(), textRight - card.left() - 12, card.height());
    PaintTexts(painter, area, index, playing);
    painter->restore();
}

// ---- accessibility

namespace {
// A row of a lab list: its whole text as its name, and its buttons as its actions.
class TLabRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds a row number, not an id, so it is right only until the rows change; the view deletes
    // these interfaces on every such change.
    TLabRowAccessible(TLabListView* view, int row) : FView(view), FRow(row) {}

    // The QPointer makes the interface invalid once the view is gone.
    bool isValid() const override { return FView && FRow < FView->Model()->rowCount(); }
    // Rows are not QObjects, so there is no object to return.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FView ? FView->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QModelIndex index = FView->Model()->index(FRow);
        switch (t) {
        case QAccessible::Name:
            return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return index.data(TLabListModel::PlayingRole).toBool() ? QStringLiteral("Tocando") : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = FView->visualRect(FView->Model()->index(FRow));
        return QRect(FView->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const QModelIndex index = FView->Model()->index(FRow);
        s.selectable = true;
        s.focusable = true;
        s.selected = FView->selectionModel()->isSelected(index);
        s.focused = FView->hasFocus() && FView->currentIndex() == index;
        s.disabled = !FView->isEnabled();
        const QRect shown = FView->visualRect(index);
        s.invisible = !FView->isVisible();
        // Offscreen when the row is scrolled out of the viewport.
        s.offscreen = !FView->viewport()->rect().intersects(shown);
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        // Only enabled actions are listed, so a screen reader is not offered buttons that would do
        // nothing.
        QStringList names;
        if (!isValid())
            return names;
        for (TLabRowAction action : FView->RowActions())
            if (FView->ActionEnabled(action))
                names << TLabListView::ActionName(action);
        return names;
    }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == TLabListView::ActionName(TLabRowAction::Play))
            return QStringLiteral("Toca o evento no kit");
        if (name == TLabListView::ActionName(TLabRowAction::Open))
            return QStringLiteral("Abre a lista de eventos do arquivo");
        return QStringLiteral("Exclui da lista");
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        // Delete is bound only on the event list, as in keyPressEvent.
        if (name == TLabListView::ActionName(TLabRowAction::Delete))
            return FView && FView->Kind() == TLabListView::TKind::Events ? QStringList{QStringLiteral("Delete")}
                                                                         : QStringList{};
        return {QStringLiteral("Return"), QStringLiteral("Space")};
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // Goes through TriggerAction, so the same checks apply as for the mouse and keyboard.
        for (TLabRowAction action : FView->RowActions())
            if (TLabListView::ActionName(action) == name)
                FView->TriggerAction(FRow, action);
    }

private:
    QPointer<TLabListView> FView;
    int FRow;
};

// The list: its rows are its children, in order.
class TLabListAccessible : public QAccessibleWidget {
public:
    explicit TLabListAccessible(TLabListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    TLabListView* View() const { return static_cast<TLabListView*>(widget()); }
    int childCount() const override { return View()->Model()->rowCount(); }
    QAccessibleInterface* child(int index) const override { return View()->RowInterface(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A linear scan through the cache; a row not asked for before gets its interface created
        // along the way.
        for (int row = 0; row < childCount(); ++row)
            if (View()->RowInterface(row) == child)
                return row;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Qt passes screen coordinates; they are mapped into the viewport before hit-testing.
        const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(local);
        return index.isValid() ? View()->RowInterface(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = View()->currentIndex();
        // A focused child exists only while the view has focus and a row is current.
        return View()->hasFocus() && current.isValid() ? View()->RowInterface(current.row()) : nullptr;
    }
};

// A play-row button: its name is what its label says now ("PLAY", "STOP", "LOOP ON").
class TRectButtonAccessible : public QAccessibleWidget {
public:
    explicit TRectButtonAccessible(TRectButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            // An accessible name set on the button wins over its label text.
            return own.isEmpty() ? static_cast<TRectButton*>(widget())->Label()->text() : own;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is listed first, and only while the button is enabled.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<TRectButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* LabAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with a class name; returning null for any other class leaves Qt's default interfaces
    // in place.
    if (className == QLatin1String("TLabListView"))
        return new TLabListAccessible(static_cast<TLabListView*>(object));
    if (className == QLatin1String("TRectButton"))
        return new TRectButtonAccessible(static_cast<TRectButton*>(object));
    return nullptr;
}
} // namespace

QAccessibleInterface* TLabListView::RowInterface(int row) const
{
    if (row < 0 || row >= FModel->rowCount())
        return nullptr;
    // The cache maps a row to the Id of its registered interface. If Qt has deleted that interface
    // since, the lookup gives null and a new one is made.
    const auto found = FRowInterfaces.constFind(row);
    if (found != FRowInterfaces.constEnd())
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*found))
            return iface;
    auto* iface = new TLabRowAccessible(const_cast<TLabListView*>(this), row);
    // Registering hands the interface to Qt's registry and gives the Id that is cached.
    FRowInterfaces.insert(row, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void TLabListView::ForgetRowInterfaces()
{
    // The rows they stood for are gone or moved: the next question makes new ones.
    const auto ids = FRowInterfaces;
    // The cache is emptied first, then each interface in the copy is deleted.
    FRowInterfaces.clear();
    for (QAccessible::Id id : ids)
        QAccessible::deleteAccessibleInterface(id);
}

void InstallLabAccessibility()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(LabAccessibleFactory); });
}
