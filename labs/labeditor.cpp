/*
 * Drives the event page of one open lab file: the event list read from the store, the settings
 * panel of the file's lab, and the buttons and keys that change the events. Adding, deleting,
 * moving, copying and each stored setting run through Recorded, which makes the change one step of
 * FHistory and refreshes the action buttons. After a change the list is read again with
 * LoadLabEvents and the affected event is chosen again. The constructor pairs the nine panel
 * controls with kEventColumns by position, so EditorValues, ShowEditorValues and StoreIfChanged
 * all walk one table. FEditorEventId and FEditorStored name the event loaded into the panel and
 * its stored values; a control's change is written only to that event, and only when it differs.
 */
#include "labs/labeditor.h"

#include "labs/labfilelist.h"
#include "labs/lablists.h"
#include "labs/labs.h"
#include "labs/labstore.h"
#include "storage/dataerror.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace {
// Shown when an append fails; the store's reason, when there is one, follows on a new line.
const QString kCannotCreate = QStringLiteral("Não foi possível criar arquivo.");

// Value-label text for both sliders: the plain number, so 150 shows "150".
QString NumberText(int value)
{
    return QString::number(value);
}
} // namespace

// The array below must list its controls in kEventColumns order, because the loop that follows
// pairs entry i with column i. A control out of place would show and store another setting.
TLabEventEditor::TLabEventEditor(TLabSession& session, const TLabEventsPage& page, const TEventSettings& settings,
                                 TShell shell, QObject* parent)
    : QObject(parent), FSession(session), FPage(page), FSettings(settings), FShell(std::move(shell))
{
    const TEventSettings& s = FSettings;
    // In the order of the store's settings table, each with its control and value label.
    const std::array<TSettingControl, std::size(kEventColumns)> controls = {{
        {nullptr, s.CBBuzFreq, s.LbBuzFreqVal, &TLabs::UpdateLbBuzFreq},
        {nullptr, s.SBBuzTime, s.LbBuzTimeVal, &BuzTimeText},
        {nullptr, s.CBLedColor, nullptr, nullptr},
        {nullptr, s.SBLedTime, s.LbLedTimeVal, &LedTimeText},
        {nullptr, s.SBLedFreq, s.LbLedFreqVal, &TLabs::UpdateLbLedFreq},
        {nullptr, s.ComboBoxPgCarMovimento, nullptr, nullptr},
        {nullptr, s.SpinBoxPgCarTempo, s.LabelPgCarTempo, &PgCarTimeText},
        {nullptr, s.TrackBarLabProgCarVel, s.LbPgCarVelVal, &NumberText},
        {nullptr, s.TrackBarLabProgCarCurve, s.LbPgCarCurveVal, &NumberText},
    }};
    // Each entry gets its column by index: entry 0 is "BuzFreq" and entry 8 is "PgCarCurve". The
    // two lists without a value label (LedColor, PgCarMov) keep a null label and text, which
    // UpdateValueLabels and StoreIfChanged skip.
    FControls = controls;
    for (std::size_t i = 0; i < FControls.size(); ++i)
        FControls[i].column = &kEventColumns[i];
    LVMngr.LV = FPage.LVEvents;
    Bind();
    BindSettings();
}

void TLabEventEditor::Bind()
{
    // Wraps a handler so that it runs inside FSession.Guard, giving back a callable that can be
    // connected straight to a signal.
    const auto guarded = [this](auto work) { return [this, work] { FSession.Guard(work); }; };
    TLabListView* list = FPage.LVEvents;
    // A click on a row selects it, arms the Delete key for it and loads its settings into the
    // panel.
    connect(list, &TLabListView::RowChosen, this,
            [this](int id) { FSession.Guard([this, id] { LVEventsItemClickEx(id); }); });
    // A row's Play button hands the id to the shell. Its Delete button goes to DeleteEvent, which
    // asks nothing first.
    connect(list, &TLabListView::RowActionTriggered, this, [this](int id, TLabRowAction action) {
        FSession.Guard([this, id, action] {
            if (action == TLabRowAction::Play)
                LVEventsButtonClick(id);
            else if (action == TLabRowAction::Delete)
                LVEventsDeleteItem(id);
        });
    });
    // Not wrapped here, because DeleteKeyDown runs its own work inside Guard.
    connect(list, &TLabListView::DeleteKeyPressed, this, [this] { DeleteKeyDown(); });
    // Only enables or disables buttons, so it runs without Guard.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateEventActions(); });
    connect(FPage.BtEvtAdd, &QPushButton::clicked, this, guarded([this] { BtEvtAddClick(); }));
    connect(FPage.BtEvtUp, &QPushButton::clicked, this, guarded([this] { BtEvtMoveClick(-1); }));
    connect(FPage.BtEvtDown, &QPushButton::clicked, this, guarded([this] { BtEvtMoveClick(1); }));
    connect(FPage.BtEvtDuplicate, &QPushButton::clicked, this, guarded([this] { BtEvtDuplicateClick(); }));
    connect(FPage.BtEvtExport, &QPushButton::clicked, this, guarded([this] { BtEvtExportClick(); }));
    connect(FPage.BtEvtUndo, &QPushButton::clicked, this, guarded([this] { BtEvtUndoClick(); }));
    connect(FPage.BtEvtRedo, &QPushButton::clicked, this, guarded([this] { BtEvtRedoClick(); }));
    // Anywhere on the event page; a text box's own undo comes first.
    const auto shortcut = [this](const QKeySequence& keys, void (TLabEventEditor::*handler)()) {
        // BtEvtUndoClick and BtEvtRedoClick check IsEventPage themselves, so a key press while
        // another page is shown changes nothing.
        auto* s = new QShortcut(keys, FPage.TabLabEvents);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this,
                [this, handler] { FSession.Guard([this, handler] { (this->*handler)(); }); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TLabEventEditor::BtEvtUndoClick);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TLabEventEditor::BtEvtRedoClick);
    // Redo answers to both common key choices through the same handler.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TLabEventEditor::BtEvtRedoClick);
}

void TLabEventEditor::BindSettings()
{
    const auto guarded = [this](auto work) { return [this, work] { FSession.Guard(work); }; };
    const TEventSettings& s = FSettings;
    // `activated` is the user's choice only; code that sets a list never stores.
    connect(s.CBBuzFreq, &QComboBox::activated, this, guarded([this] { CBBuzFreqClosePopup(); }));
    connect(s.CBLedColor, &QComboBox::activated, this, guarded([this] { CBLedColorClosePopup(); }));
    connect(s.ComboBoxPgCarMovimento, &QComboBox::activated, this,
            guarded([this] { ComboBoxPgCarMovimentoClosePopup(); }));
    // Loading blocks these signals, so what arrives here is the user's.
    connect(s.SBBuzTime, &QSpinBox::valueChanged, this, guarded([this] { SBBuzTimeChange(); }));
    connect(s.SBLedTime, &QSpinBox::valueChanged, this, guarded([this] { SBLedTimeChange(); }));
    connect(s.SBLedFreq, &QSpinBox::valueChanged, this, guarded([this] { SBLedFreqChange(); }));
    connect(s.SpinBoxPgCarTempo, &QSpinBox::valueChanged, this, guarded([this] { SpinBoxPgCarTempoChange(); }));
    // Stores PgCarTime again when editing ends. StoreIfChanged writes nothing if valueChanged
    // already stored that value.
    connect(s.SpinBoxPgCarTempo, &QSpinBox::editingFinished, this, guarded([this] { SpinBoxPgCarTempoExit(); }));
    // A slider stores where the user lets it go, not every step of a drag.
    for (QSlider* slider : {s.TrackBarLabProgCarCurve, s.TrackBarLabProgCarVel}) {
        // Picks, for each of the two sliders, its handler and its value label.
        const bool curve = slider == s.TrackBarLabProgCarCurve;
        const auto store = guarded([this, curve] {
            if (curve)
                TrackBarLabProgCarCurveClick();
            else
                TrackBarLabProgCarVelClick();
        });
        connect(slider, &QSlider::sliderReleased, this, store);
        // The value label follows the drag; the store waits for the release.
        QLabel* value = curve ? s.LbPgCarCurveVal : s.LbPgCarVelVal;
        connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
        // A change not made by dragging, such as a key or wheel step, stores at once. During a
        // drag isSliderDown is true, so only sliderReleased stores.
        connect(slider, &QSlider::valueChanged, this, [slider, store] {
            if (!slider->isSliderDown())
                store();
        });
    }
}

// Clearing the history keeps undo from reaching another file's rows. The Delete key is disarmed
// until an event is chosen.
void TLabEventEditor::EnterFile(const QString& name)
{
    FPage.TxtLabEvents->setText(name);
    FHistory.Clear();
    LVMngr.action = LVACT_NONE;
}

void TLabEventEditor::ResetPage()
{
    // HideLabPanel also zeroes FEditorEventId, so nothing is stored until an event is loaded
    // again.
    HideLabPanel();
    SetEditorEnabled(true);
    LVMngr.action = LVACT_NONE;
}

void TLabEventEditor::FocusList()
{
    FPage.LVEvents->setFocus();
}

// Refreshing the actions disables undo and redo now that the history is empty.
void TLabEventEditor::Leave()
{
    FHistory.Clear();
    LVMngr.action = LVACT_NONE;
    UpdateEventActions();
}

// Only the open lab's group of controls is visible. The hidden groups still hold values, and
// EditorValues reads all nine.
void TLabEventEditor::ShowLabPanel()
{
    const enZvoraContext lab = FSession.LabType();
    FSettings.LytEvtBuzSettings->setVisible(lab == ZVORA_LABBUZZER);
    FSettings.LytEvtLedSettings->setVisible(lab == ZVORA_LABLED);
    FSettings.LytEvtProGCarSettings->setVisible(lab == ZVORA_LABPROG);
    FPage.LytEvtSettings->show();
}

void TLabEventEditor::HideLabPanel()
{
    // With FEditorEventId at 0, StoreSetting writes nothing, whatever the controls show.
    FPage.LytEvtSettings->hide();
    FEditorEventId = 0;
}

// ---- the event list

void TLabEventEditor::LoadLabEvents()
{
    TLabListView* list = FPage.LVEvents;
    std::vector<TLabListRow> rows;
    // If the read fails, the list is emptied before the error goes on, so it never shows rows from
    // an earlier state.
    try {
        rows = LabStore::ReadEventRows(FSession.Query(), FSession.FileId());
    } catch (...) {
        list->Model()->SetRows({});
        throw;
    }
    // Counted before the move, which leaves `rows` empty.
    const int count = int(rows.size());
    list->Model()->SetRows(std::move(rows));
    if (FShell.EventsLoaded)
        FShell.EventsLoaded(count);
}

int TLabEventEditor::EventCount() const
{
    // Counts the rows in the list's model; it does not query the store.
    return FPage.LVEvents->Model()->rowCount();
}

void TLabEventEditor::LVEventsItemClickEx(int eventId)
{
    // Ids of 0 or less name no event and are ignored.
    if (eventId <= 0)
        return;
    // The order matters: the panel is shown first, then filled. LoadEventEditor sets
    // FEditorEventId only once the read succeeds.
    LVMngr.LV = FPage.LVEvents;
    LVMngr.ID = eventId;
    LVMngr.action = LVACT_DEL;
    SelectEvent(eventId);
    ShowLabPanel();
    LoadEventEditor(eventId);
}

void TLabEventEditor::LVEventsDeleteItem(int eventId)
{
    DeleteEvent(eventId);
}

void TLabEventEditor::LVEventsButtonClick(int eventId)
{
    if (FShell.PlayEvent)
        FShell.PlayEvent(eventId);
}

void TLabEventEditor::DeleteEvent(int id)
{
    // Refused while a file plays.
    if (!ListEditable())
        return;
    // Disarms the Delete key if it was armed for this event.
    if (LVMngr.ID == id)
        LVMngr.action = LVACT_NONE;
    // The selection is remembered so that, after the list is read again, the same event is chosen
    // if it still exists.
    const int selected = SelectedEventId();
    try {
        // The deleted event's row is the one the history keeps for undo.
        Recorded({id}, {}, [this, id] { LabStore::DeleteEvent(FSession.Query(), FSession.FileId(), id); });
    } catch (...) {
        // On failure the list is read again and the selection restored before the error goes on.
        LoadLabEvents();
        SelectEvent(selected);
        throw;
    }
    LoadLabEvents();
    // The panel goes with its event; another selected event stays in it.
    if (!SelectEvent(selected))
        HideLabPanel();
}

void TLabEventEditor::RenumberEvents()
{
    // Calls the store directly, with no history step and no reload of the list.
    LabStore::RenumberFile(FSession.Query(), FSession.FileId());
}

void TLabEventEditor::DeleteKeyDown()
{
    FSession.Guard([this] { DeleteKeyEvent(); });
}

void TLabEventEditor::DeleteKeyEvent()
{
    // Only the event chosen in the open file's list, while that list has the keyboard.
    TLabListView* list = FPage.LVEvents;
    const bool page = FShell.IsEventPage && FShell.IsEventPage();
    // The key acts only on the event page, with the list focused, while the armed event is the
    // selected one.
    if (!page || !list->hasFocus() || LVMngr.action != LVACT_DEL || LVMngr.ID != SelectedEventId())
        return;
    const int id = LVMngr.ID;
    // The row is taken before the delete, so the row that moves into its place can be chosen next.
    const int row = list->currentIndex().row();
    LVMngr.action = LVACT_NONE;
    DeleteEvent(id);
    // The keyboard stays on the list, on the event that took the deleted one's place.
    const TLabListModel* events = list->Model();
    // For example, deleting the last of five rows (row 4) leaves four, and min(4, 3) chooses the
    // new last row. Deleting row 1 chooses the event that moved up into row 1.
    if (events->rowCount() > 0 && list->hasFocus())
        LVEventsItemClickEx(events->IdAt(std::min(row, events->rowCount() - 1)));
}

bool TLabEventEditor::SelectEvent(int id)
{
    // False when the id is not listed, as with 0, and the caller then treats the event as gone.
    return FPage.LVEvents->SelectId(id);
}

int TLabEventEditor::SelectedEventId() const
{
    return FPage.LVEvents->CurrentId();
}

void TLabEventEditor::ShowEventPlaying(int eventId)
{
    TLabListView* list = FPage.LVEvents;
    list->Model()->SetPlaying(eventId);
    const int row = list->Model()->RowOfId(eventId);
    // The list scrolls only when the id is listed.
    if (row >= 0)
        list->scrollTo(list->Model()->index(row));
}

void TLabEventEditor::SetPlayActionsEnabled(bool enabled)
{
    FPage.LVEvents->SetActionEnabled(TLabRowAction::Play, enabled);
}

// ---- adding, moving, copying

bool TLabEventEditor::FileHasRoom()
{
    // Counts the events in the store, not the list's rows. Adding is allowed while the count is
    // below the lab's MaxFileEvents.
    if (LabStore::EventCount(FSession.Query(), FSession.FileId()) < MaxFileEvents(FSession.LabType()))
        return true;
    FSession.Show(TooManyEventsText(FSession.LabType()));
    return false;
}

void TLabEventEditor::BtEvtAddClick()
{
    if (!ListEditable() || !FileHasRoom())
        return;
    // The new event takes the lists' and sliders' defaults and the boxes' last values, and exactly
    // these values are appended.
    ResetEventEditor();
    const TEventValues values = EditorValues();
    int id = 0;
    QString reason;
    // Only TDataError is caught and shown; any other error leaves the handler. After a caught
    // error, `id` stays 0.
    try {
        Recorded({}, {},
                 [&] { id = LabStore::AppendEvent(FSession.Query(), FSession.FileId(), FSession.LabType(), values); });
    } catch (const TDataError& e) {
        reason = e.Message();
    }
    if (id <= 0) {
        // The page stays: the file and the other events are there to try again.
        FSession.Show(reason.isEmpty() ? kCannotCreate : kCannotCreate + QLatin1Char('\n') + reason);
        return;
    }
    LoadLabEvents();
    // The new event is the selected one: the panel's changes go to it.
    SelectEvent(id);
    // The panel's baseline is what was written, so a later change to any setting compares against
    // the new event.
    FEditorStored = values;
    FEditorEventId = id;
    ShowLabPanel();
}

void TLabEventEditor::BtEvtMoveClick(int delta)
{
    // `delta` is -1 for up and +1 for down.
    const int id = SelectedEventId();
    if (id <= 0 || !ListEditable())
        return;
    const TLabListModel* events = FPage.LVEvents->Model();
    // The neighbour's row is recorded too, since a move changes both. For example, row 2 with
    // delta -1 takes the neighbour at row 1.
    const int neighbour = events->IdAt(events->RowOfId(id) + delta);
    int moved = 0;
    Recorded({id, neighbour}, {}, [&] { moved = LabStore::MoveEvent(FSession.Query(), FSession.FileId(), id, delta); });
    // A result of 0 or less means nothing moved, and the list stays as it was.
    if (moved <= 0)
        return;
    LoadLabEvents();
    SelectEvent(moved);
    LVMngr.action = LVACT_NONE;
    // The panel is reloaded for the id the store returns, and only when it is already shown.
    if (FPage.LytEvtSettings->isVisible())
        LoadEventEditor(moved);
}

void TLabEventEditor::BtEvtDuplicateClick()
{
    const int id = SelectedEventId();
    if (id <= 0 || !ListEditable() || !FileHasRoom())
        return;
    // The copy goes under the original: every event below takes its neighbour's settings.
    const TLabListModel* events = FPage.LVEvents->Model();
    std::vector<int> below;
    // The history records every row under the original. For example, copying row 1 of four records
    // the events at rows 2 and 3.
    for (int row = events->RowOfId(id) + 1; row < events->rowCount(); ++row)
        below.push_back(events->IdAt(row));
    int copy = 0;
    Recorded(std::move(below), {},
             [&] { copy = LabStore::DuplicateEvent(FSession.Query(), FSession.FileId(), FSession.LabType(), id); });
    if (copy <= 0)
        return;
    LoadLabEvents();
    SelectEvent(copy);
    LVMngr.action = LVACT_NONE;
    ShowLabPanel();
    LoadEventEditor(copy);
}

void TLabEventEditor::BtEvtExportClick()
{
    // Exports only the open file. The suggested file name comes from the file's name.
    const QString path = AskPackSavePath(FPage.TabLabEvents->window(), FPage.TxtLabEvents->text());
    if (!path.isEmpty())
        ExportLabPack(FSession, path, {FSession.FileId()});
}

// ---- history

void TLabEventEditor::Recorded(std::vector<int> touched, const QString& mergeKey, const std::function<void()>& change)
{
    // Begin snapshots the touched rows before the change runs. If `change` throws, Commit never
    // runs and no step is added. A merge key lets Commit join this change to the previous step.
    TEventHistory::TPending pending = FHistory.Begin(FSession.Query(), FSession.FileId(), std::move(touched), mergeKey);
    change();
    try {
        FHistory.Commit(FSession.Query(), std::move(pending));
    } catch (...) {
        // The change stands but is not a step: older steps would no longer fit the rows.
        FHistory.Clear();
        UpdateEventActions();
        throw;
    }
    UpdateEventActions();
}

void TLabEventEditor::BtEvtUndoClick()
{
    const bool page = FShell.IsEventPage && FShell.IsEventPage();
    // Refused off the event page, while a file plays, or when there is no step to undo.
    if (!page || !ListEditable() || !FHistory.CanUndo())
        return;
    ShowHistoryStep(FHistory.Undo(FSession.Query()));
}

void TLabEventEditor::BtEvtRedoClick()
{
    const bool page = FShell.IsEventPage && FShell.IsEventPage();
    if (!page || !ListEditable() || !FHistory.CanRedo())
        return;
    ShowHistoryStep(FHistory.Redo(FSession.Query()));
}

void TLabEventEditor::ShowHistoryStep(const std::vector<int>& shown)
{
    // Read first, because reloading the list can move the keyboard away from it.
    const bool listHadFocus = FPage.LVEvents->hasFocus();
    LoadLabEvents();
    int chosen = 0;
    // The first of the returned ids still listed is chosen. With none listed, the selection is
    // cleared, the panel hidden and the Delete key disarmed.
    for (int id : shown)
        if (FPage.LVEvents->Model()->RowOfId(id) >= 0) {
            chosen = id;
            break;
        }
    if (chosen > 0) {
        LVEventsItemClickEx(chosen);
    } else {
        SelectEvent(0);
        HideLabPanel();
        LVMngr.action = LVACT_NONE;
    }
    if (listHadFocus)
        FPage.LVEvents->setFocus();
    UpdateEventActions();
}

// ---- the settings panel

const TLabEventEditor::TSettingControl& TLabEventEditor::Control(const char* column) const
{
    // A linear search by column name over the nine entries. A name not in the table throws.
    for (const TSettingControl& control : FControls)
        if (qstrcmp(control.column->name, column) == 0)
            return control;
    throw TDataError(QStringLiteral("Erro no banco de dados: coluna desconhecida ") + QLatin1String(column));
}

int TLabEventEditor::ControlValue(const TSettingControl& control)
{
    // A list gives its index and a box its value. Any other control is treated as a slider.
    if (auto* list = qobject_cast<QComboBox*>(control.control))
        return list->currentIndex();
    if (auto* box = qobject_cast<QSpinBox*>(control.control))
        return box->value();
    return static_cast<QAbstractSlider*>(control.control)->value();
}

TEventValues TLabEventEditor::EditorValues() const
{
    // Reads all nine controls, including those of the hidden labs' panels.
    TEventValues values;
    for (const TSettingControl& control : FControls)
        values.*control.column->member = ControlValue(control);
    return values;
}

void TLabEventEditor::UpdateValueLabels()
{
    for (const TSettingControl& control : FControls)
        if (control.value)
            control.value->setText(control.text(ControlValue(control)));
}

void TLabEventEditor::ShowEditorValues(const TEventValues& values)
{
    for (const TSettingControl& control : FControls) {
        // Setting a control is not the user's change: nothing is stored while loading.
        const QSignalBlocker blocker(control.control);
        const int value = values.*control.column->member;
        if (auto* list = qobject_cast<QComboBox*>(control.control))
            list->setCurrentIndex(value >= 0 && value < list->count() ? value : 0);
        else if (auto* box = qobject_cast<QSpinBox*>(control.control))
            box->setValue(value); // a box keeps a stored value inside its range
        else
            static_cast<QAbstractSlider*>(control.control)->setValue(value);
    }
    // Needed because the blockers also stopped the sliders' own label updates.
    UpdateValueLabels();
}

void TLabEventEditor::ResetEventEditor()
{
    // The lists and sliders take a new event's defaults; the four boxes keep the values last shown.
    TEventValues values = EditorValues();
    // For example, with LedTime showing 2000, a new event gets LedTime 2000 but LedColor 1.
    const TEventValues defaults;
    values.LedColor = defaults.LedColor;
    values.BuzFreq = defaults.BuzFreq;
    values.PgCarMov = defaults.PgCarMov;
    values.PgCarVel = defaults.PgCarVel;
    values.PgCarCurve = defaults.PgCarCurve;
    ShowEditorValues(values);
}

QString TLabEventEditor::BuildEventDetail() const
{
    // The detail text is built from every control's current value for the open lab's type.
    return LabEventDetail(FSession.LabType(), EditorValues());
}

void TLabEventEditor::UpdateEventDetail(const QString& detail)
{
    TLabListModel* events = FPage.LVEvents->Model();
    // Only the row of the event loaded in the panel takes the detail.
    if (SelectedEventId() != FEditorEventId)
        return;
    events->SetDetail(events->RowOfId(FEditorEventId), detail);
}

void TLabEventEditor::LoadEventEditor(int id)
{
    // Zeroed first: if the read fails, the panel keeps its old values, but no change is written to
    // the previous event.
    FEditorEventId = 0;
    TEventValues values;
    if (!LabStore::ReadEvent(FSession.Query(), id, values))
        return;
    ShowEditorValues(values);
    FEditorStored = values;
    FEditorEventId = id;
}

void TLabEventEditor::StoreIfChanged(const char* column)
{
    // The label follows the control even when nothing is written. For example, with LedTime stored
    // as 500, moving the box to 600 writes 600, and moving it back to 500 writes again because 600
    // is now the stored value.
    const TSettingControl& control = Control(column);
    const int value = ControlValue(control);
    if (control.value)
        control.value->setText(control.text(value));
    if (value != FEditorStored.*control.column->member)
        StoreSetting(control, value);
}

void TLabEventEditor::StoreSetting(const TSettingControl& control, int value)
{
    // The id's row must be the one loaded into the panel. A selection the panel has not loaded is
    // never written.
    const int id = SelectedEventId();
    // Without a selected event a change is shown and stored nowhere.
    if (id <= 0 || id != FEditorEventId)
        return;
    const QString column = QLatin1String(control.column->name);
    // Built from all nine controls before the write, so the list row matches the stored settings.
    const QString detail = BuildEventDetail();
    bool saved = false;
    // A run of changes to one setting of one event (typing a number, say) is one step.
    Recorded({id}, column + QLatin1Char('/') + QString::number(id),
             [&] { saved = LabStore::SaveEventField(FSession.AuxQuery(), id, column, value, detail); });
    // If the write did not save, FEditorStored keeps the old value, so the next change is compared
    // against it.
    if (!saved)
        return;
    // Only the column written counts as stored.
    FEditorStored.*control.column->member = value;
    UpdateEventDetail(detail);
}

// Each handler below only names its column; StoreIfChanged does the rest.
void TLabEventEditor::CBBuzFreqClosePopup()
{
    StoreIfChanged("BuzFreq");
}

void TLabEventEditor::CBLedColorClosePopup()
{
    StoreIfChanged("LedColor");
}

void TLabEventEditor::ComboBoxPgCarMovimentoClosePopup()
{
    StoreIfChanged("PgCarMov");
}

void TLabEventEditor::SBBuzTimeChange()
{
    SaveBuzTime();
}

void TLabEventEditor::SBLedTimeChange()
{
    SaveLedTime();
}

void TLabEventEditor::SBLedFreqChange()
{
    SaveLedFreq();
}

void TLabEventEditor::SpinBoxPgCarTempoChange()
{
    SavePgCarTime();
}

// Stores when editing the box ends; nothing is written if the value already matches the stored
// one.
void TLabEventEditor::SpinBoxPgCarTempoExit()
{
    SavePgCarTime();
}

void TLabEventEditor::TrackBarLabProgCarCurveClick()
{
    StoreIfChanged("PgCarCurve");
}

void TLabEventEditor::TrackBarLabProgCarVelClick()
{
    StoreIfChanged("PgCarVel");
}

// Called by the box handlers above, one per column.
void TLabEventEditor::SaveBuzTime()
{
    StoreIfChanged("BuzTime");
}

void TLabEventEditor::SaveLedTime()
{
    StoreIfChanged("LedTime");
}

void TLabEventEditor::SaveLedFreq()
{
    StoreIfChanged("LedFreq");
}

void TLabEventEditor::SavePgCarTime()
{
    StoreIfChanged("PgCarTime");
}

// ---- what a run allows

bool TLabEventEditor::ListEditable() const
{
    // While a file plays, the kit plays the events it was sent: the list stays as they were.
    return !(FShell.RunOn && FShell.RunOn());
}

// With no event selected, `row` is -1: Add stays usable, while Up, Down and Duplicate turn off.
// For example, with three rows and row 2 selected, Up is on and Down is off.
void TLabEventEditor::UpdateEventActions()
{
    TLabListView* list = FPage.LVEvents;
    const int row = SelectedEventId() > 0 ? list->currentIndex().row() : -1;
    const bool editable = ListEditable();
    FPage.BtEvtAdd->setEnabled(editable);
    FPage.BtEvtUp->setEnabled(editable && row > 0);
    FPage.BtEvtDown->setEnabled(editable && row >= 0 && row < list->Model()->rowCount() - 1);
    FPage.BtEvtDuplicate->setEnabled(editable && row >= 0);
    list->SetActionEnabled(TLabRowAction::Delete, editable);
    FPage.BtEvtUndo->setEnabled(editable && FHistory.CanUndo());
    FPage.BtEvtRedo->setEnabled(editable && FHistory.CanRedo());
}

// Only the buzzer and LED controls; the car's controls are handled by SetProgCarEditing.
void TLabEventEditor::SetEditorEnabled(bool enabled)
{
    // During a buzzer or LED file run its settings stay as they went to the kit.
    for (const char* column : {"LedColor", "LedFreq", "LedTime", "BuzFreq", "BuzTime"})
        Control(column).control->setEnabled(enabled);
    UpdateEventActions();
}

void TLabEventEditor::SetProgCarEditing(bool enabled)
{
    for (const char* column : {"PgCarMov", "PgCarTime", "PgCarCurve", "PgCarVel"})
        Control(column).control->setEnabled(enabled);
    // The list is disabled along with the car's settings, so no other event can be chosen during
    // the run.
    FPage.LVEvents->setEnabled(enabled);
    UpdateEventActions();
}
