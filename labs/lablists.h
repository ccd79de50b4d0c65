#pragma once
// The lab file list and the event list: a list model, a view that paints each row
// with its buttons, and what assistive technology reads of them: each row's whole
// text and its actions. A file of 10,000 events is one model of 10,000 small rows,
// not 10,000 widgets.
#include "labs/labstore.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

class TLabListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole { IdRole = Qt::UserRole, DetailRole, LabTypeRole, PlayingRole };

    using QAbstractListModel::QAbstractListModel;
    void SetRows(std::vector<TLabListRow> rows);
    const std::vector<TLabListRow>& Rows() const { return FRows; }
    // -1 when no row has that ID.
    int RowOfId(int id) const;
    int IdAt(int row) const;
    void SetDetail(int row, const QString& detail);
    // Marks the row of the event a run plays (0: none).
    void SetPlaying(int id);
    int Playing() const { return FPlaying; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TLabListRow> FRows;
    int FPlaying = 0;
};

enum class TLabRowAction { Open, Play, Delete };

class TLabListView : public QListView {
    Q_OBJECT
public:
    enum class TKind { Files, Events };

    TLabListView(TKind kind, const char* name, QWidget* parent);
    ~TLabListView() override;

    TKind Kind() const { return FKind; }
    TLabListModel* Model() const { return FModel; }
    // The actions every row offers, in the order of their buttons' reading.
    QList<TLabRowAction> RowActions() const;
    static QString ActionName(TLabRowAction action);
    void SetActionEnabled(TLabRowAction action, bool enabled);
    bool ActionEnabled(TLabRowAction action) const;
    // Where a row's button is drawn, in viewport coordinates; empty when the row has none.
    QRect ActionRect(int row, TLabRowAction action) const;
    // A row's action as a click on its button, or the keyboard, runs it.
    void TriggerAction(int row, TLabRowAction action);

    // The ID of the current row when it is selected, else 0.
    int CurrentId() const;
    // Makes that row current and selected without telling anyone; false and no
    // selection when there is none.
    bool SelectId(int id);
    int PressedRow() const { return FPressedRow; }
    TLabRowAction PressedAction() const { return FPressedAction; }

    // Assistive technology: the interface of each row, kept until the rows change.
    QAccessibleInterface* RowInterface(int row) const;

signals:
    void RowActionTriggered(int id, TLabRowAction action);
    // Events: the user moved to a row (a click, or the keyboard).
    void RowChosen(int id);
    void DeleteKeyPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The action whose button is under `pos` on `row`, if any.
    bool ActionAt(const QPoint& pos, int& row, TLabRowAction& action) const;
    void ForgetRowInterfaces();

    TKind FKind;
    TLabListModel* FModel;
    bool FPlayEnabled = true;
    bool FDeleteEnabled = true;
    bool FQuiet = false;
    int FPressedRow = -1;
    TLabRowAction FPressedAction = TLabRowAction::Open;
    int FCurrentAtPress = -1;
    mutable QHash<int, QAccessible::Id> FRowInterfaces;
};

// Paints a row as the lists always looked: a white card with the texts on the left
// and the row's buttons on the right.
class TLabRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TLabRowDelegate(TLabListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the button of `action` is in a row drawn in `rowRect`.
    QRect ActionRect(const QRect& rowRect, TLabRowAction action) const;

private:
    void PaintButton(QPainter* painter, const QRect& rect, TLabRowAction action, bool pressed) const;
    void PaintTexts(QPainter* painter, const QRect& area, const QModelIndex& index, bool playing) const;
    TLabListView* FView;
};

// Tells assistive technology about the lab lists and the play row's buttons.
void InstallLabAccessibility();
