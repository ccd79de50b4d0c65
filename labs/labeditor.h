#pragma once
// The event page of an open lab file, but for its play row: the event list with its
// rows' actions and the Delete key, the settings panel of the lab that stores each
// change at once, adding, moving and copying events, undo and redo, and the file's
// export.
#include "labs/eventvalues.h"
#include "labs/labhistory.h"
#include "labs/labpanels.h"
#include "labs/labsession.h"

#include <QObject>
#include <array>
#include <functional>
#include <vector>

class QAbstractItemView;

enum TLVMngrAction : std::uint8_t {
    LVACT_NONE = 0,
    LVACT_DEL = 1,
};

// Remembers the event last chosen, for the Delete key.
class TLVMngr {
public:
    QAbstractItemView* LV = nullptr;
    int ID = 0;
    TLVMngrAction action = LVACT_NONE;
};

class TLabEventEditor : public QObject {
    Q_OBJECT
public:
    struct TShell {
        // A file plays: the list stays as the kit has it.
        std::function<bool()> RunOn;
        // A row's "Play".
        std::function<void(int eventId)> PlayEvent;
        // The list was read again with this many events.
        std::function<void(int count)> EventsLoaded;
        // The event page is the page shown.
        std::function<bool()> IsEventPage;
    };

    TLabEventEditor(TLabSession& session, const TLabEventsPage& page, const TEventSettings& settings, TShell shell,
                    QObject* parent);

    // A file's page opens: its name shown, no history.
    void EnterFile(const QString& name);
    // The page as a file opens: no event chosen, no panel, the settings usable.
    void ResetPage();
    // The keyboard goes to the event list.
    void FocusList();
    // The page is left: its history ends and the Delete key is disarmed.
    void Leave();

    void LoadLabEvents();
    void LVEventsItemClickEx(int eventId);
    void LVEventsDeleteItem(int eventId);
    // A row's "Play": the run controls play that one event.
    void LVEventsButtonClick(int eventId);
    void DeleteEvent(int id);
    void RenumberEvents();
    void BtEvtAddClick();
    // The selected event one place up or down, or a copy of it under it.
    void BtEvtMoveClick(int delta);
    void BtEvtDuplicateClick();
    // The Delete key: only on the event list, while it has the keyboard.
    void DeleteKeyDown();
    // Undo and redo of the open file's event list (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y).
    void BtEvtUndoClick();
    void BtEvtRedoClick();
    // The open file to a pack.
    void BtEvtExportClick();

    void ResetEventEditor();
    QString BuildEventDetail() const;
    void UpdateEventDetail(const QString& detail);
    void LoadEventEditor(int id);
    // The nine "if changed, store" handlers, each on its own control.
    void CBBuzFreqClosePopup();
    void CBLedColorClosePopup();
    void ComboBoxPgCarMovimentoClosePopup();
    void SBBuzTimeChange();
    void SBLedTimeChange();
    void SBLedFreqChange();
    void SpinBoxPgCarTempoChange();
    void SpinBoxPgCarTempoExit();
    void TrackBarLabProgCarCurveClick();
    void TrackBarLabProgCarVelClick();
    void SaveBuzTime();
    void SaveLedTime();
    void SaveLedFreq();
    void SavePgCarTime();
    // The event whose settings the panel shows and changes; 0 when none is selected.
    int SelectedEventId() const;

    // For the run controls: the buzzer and LED settings during a file run, the car's
    // settings, list and "Adicionar" during a car run, the rows' "Play", the row playing.
    void SetEditorEnabled(bool enabled);
    void SetProgCarEditing(bool enabled);
    void SetPlayActionsEnabled(bool enabled);
    void ShowEventPlaying(int eventId);
    int EventCount() const;
    void UpdateEventActions();

private:
    // One of the nine settings controls: a column of the store's settings table, the
    // control that shows it and the value label it rewrites with its text.
    struct TSettingControl {
        const TEventColumn* column = nullptr;
        QWidget* control = nullptr;
        QLabel* value = nullptr;
        QString (*text)(int) = nullptr;
    };

    void Bind();
    void BindSettings();
    void ShowLabPanel();
    void HideLabPanel();
    const TSettingControl& Control(const char* column) const;
    static int ControlValue(const TSettingControl& control);
    TEventValues EditorValues() const;
    void ShowEditorValues(const TEventValues& values);
    void UpdateValueLabels();
    // What every handler does: the value label, then the column when it differs from the stored one.
    void StoreIfChanged(const char* column);
    // Writes one setting of the selected event with its new detail; nothing without a selection.
    void StoreSetting(const TSettingControl& control, int value);
    bool SelectEvent(int id);
    bool ListEditable() const;
    // False, with the reason shown, when the open file holds all the events it may.
    bool FileHasRoom();
    // Runs a change of the open file's events as one step of its history.
    void Recorded(std::vector<int> touched, const QString& mergeKey, const std::function<void()>& change);
    // After an undo or redo: the list again, with the first of `shown` chosen.
    void ShowHistoryStep(const std::vector<int>& shown);
    void DeleteKeyEvent();

    TLabSession& FSession;
    TLabEventsPage FPage;
    TEventSettings FSettings;
    TShell FShell;
    std::array<TSettingControl, std::size(kEventColumns)> FControls;
    TLVMngr LVMngr;
    // The stored settings of the event in the panel, so a change that changes nothing writes nothing.
    TEventValues FEditorStored;
    int FEditorEventId = 0;
    // The changes made to the open file's events since its page was opened.
    TEventHistory FHistory;
};
