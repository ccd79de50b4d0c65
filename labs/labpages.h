#pragma once
// The lab pages: the file list of a lab and the event list of one file, with the
// play row that runs buzzer and LED files through the lab engine.
#include "labs/labhistory.h"
#include "labs/lablists.h"
#include "labs/labpanels.h"
#include "labs/labplayer.h"
#include "labs/labs.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IMessageBox;
class QStackedWidget;
class TFDQuery;
class THandOver;
class TLinkService;

enum TLVMngrAction : std::uint8_t {
    LVACT_NONE = 0,
    LVACT_DEL = 1,
};

// Remembers the event last tapped, for the Delete key.
class TLVMngr {
public:
    QAbstractItemView* LV = nullptr;
    int ID = 0;
    TLVMngrAction action = LVACT_NONE;
};

// What the pages need of the window around them.
struct TLabShell {
    // Menu hidden, drive panel hidden, top bar shown, status and side bars hidden.
    std::function<void()> EnterEventsLayout;
    // The menu page (the page-change action of the window).
    std::function<void()> ChangeTabMenu;
    // Leaves the activity as the back button does.
    std::function<void()> ExitContext;
    // Puts the car model in hand-driving mode (programmed-car lab).
    std::function<void()> SetCarManual;
};

class TLabPages : public QObject {
    Q_OBJECT
public:
    TLabPages(TLinkService& link, THandOver& ui, IMessageBox& messages, QStackedWidget* tabMain, TLabShell shell);
    ~TLabPages() override;

    // The window's two lab queries, or null while there is no store.
    void SetQueries(TFDQuery* main, TFDQuery* aux);

    void LoadLab(enZvoraContext t);
    void ShowLabFileEditor(bool show);
    void BtAddLabFileClick();
    void BtLabFileSaveClick();
    void LoadLabFiles(enZvoraContext t);
    void LVLabFilesItemClickEx(int fileId);
    // The "Excluir" of a file item: asks first, then deletes that file and its events.
    void LVLabFilesDeleteItem(int fileId);
    void EnterLabEvents();
    void LoadLabEvents();
    void LVEventsItemClickEx(int eventId);
    void LVEventsDeleteItem(int eventId);
    void LVEventsButtonClick(int eventId);
    void DeleteEvent(int id);
    void RenumberEvents();
    void BtEvtAddClick();
    // The selected event one place up or down, or a copy of it under it.
    void BtEvtMoveClick(int delta);
    void BtEvtDuplicateClick();
    // The Delete key of the window.
    void DeleteKeyDown();
    // Lab packs: every file of the lab, the open file, or a pack's files added to the lab.
    void BtLabExportClick();
    void BtEvtExportClick();
    void BtLabImportClick();
    // False, with the reason shown, when the pack could not be written or read; an
    // import adds every file of the pack or none.
    bool ExportPack(const QString& path, const std::vector<int>& fileIds);
    bool ImportPack(const QString& path);
    // Undo and redo of the open file's event list (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y).
    void BtEvtUndoClick();
    void BtEvtRedoClick();

    void RctLabPlayOnceClick();
    void RctLabPlayLoopClick();
    void RctLabOutClick();
    void SetLabPlayButton(bool state);
    void SetLabLoopButton(bool state);
    // Loop thread: sends the events taken when PLAY was pressed, until STOP.
    void SendAllLabEvents(std::uint32_t* total);

    // Leaving the lab, losing the focus or closing: a buzzer or LED run stops and
    // the kit is told before the update loop ends. Returns once the loop has ended.
    void StopRun();
    // The shell leaves the buzzer or LED lab (back, Escape, "Sair").
    void Exit();

    bool IsEventPage() const;
    bool IsFilePage() const;

    // The event editor (the settings panel of the open lab).
    void ResetEventEditor();
    QString BuildEventDetail() const;
    void UpdateEventDetail(const QString& detail);
    void LoadEventEditor(int id);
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

    // Programmed-car runs and single events.
    void SetProgCarControlsEnabled(bool enabled);
    // The play button in the programmed-car lab: PLAY starts the file, STOP ends the run.
    void PlayProgCarClick();
    // Ends a programmed-car run or a single event: the car gets the stop movement.
    void StopPlayback();
    bool Playing() const { return FPlayer.Busy(); }

    TLabFilesPage Files;
    TLabEventsPage Events;
    TEventSettings Settings;
    // Shared with the update loop: a pass still running on the engine of the lab
    // just left keeps it until the pass ends.
    std::shared_ptr<TLabs> FLab;
    TLVMngr LVMngr;
    std::atomic<enZvoraContext> LabType{ZVORA_RESERVED};
    int FLabFileID = 0;
    bool IsMngLabFile = false;
    TFDQuery* FDQry = nullptr;
    TFDQuery* FDQryAux = nullptr;

private:
    void EnsurePages();
    void BindEditor();
    void ShowLabPanel();
    TEventValues EditorValues() const;
    void ShowEditorValues(const TEventValues& values);
    void UpdateValueLabels();
    // Writes one setting of the selected event with its new detail; nothing without a selection.
    void StoreSetting(const char* column, int value);
    bool SelectEvent(int id);
    void SetEditorEnabled(bool enabled);
    void UpdateEventActions();
    // The event list may change: no file run is on.
    bool ListEditable() const;
    // False, with the reason shown, when the open file holds all the events it may.
    bool FileHasRoom();
    void UpdatePlayButtons();
    void SetProgCarPlaying(bool playing);
    // Marks the row of the event a run plays (0: none) and brings it into view.
    void ShowEventPlaying(int eventId);
    void EndProgCarRun();
    void NewEngine();
    // Runs a change of the open file's events as one step of its history.
    void Recorded(std::vector<int> touched, const QString& mergeKey, const std::function<void()>& change);
    // After an undo or redo: the list again, with the first of `shown` chosen.
    void ShowHistoryStep(const std::vector<int>& shown);
    void EndHistory();
    void DeleteKeyEvent();
    // Runs a handler; a failure is shown and the window stays usable.
    void Guard(const std::function<void()>& work);
    void ShowError(const QString& text);
    TFDQuery& Query();
    void ShowUploadProgress(std::uint64_t run, int sent, int count);

    TLinkService& FLink;
    THandOver& FUi;
    IMessageBox& FMessages;
    QStackedWidget* FTabMain;
    TLabShell FShell;

    // The events of a run, taken on the user-interface thread when PLAY is pressed,
    // with the engine that plays them: the loop's thread never reads FLab.
    struct TUpload {
        std::vector<TLabEvent> events;
        const TLabs* lab = nullptr;
    };
    std::mutex FUploadLock;
    std::shared_ptr<const TUpload> FUpload;
    std::atomic<std::uint64_t> FRun{0};
    std::uint64_t FUploadDone = 0; // user-interface thread only
    // The stored settings of the event in the panel, so a change that changes nothing writes nothing.
    TEventValues FEditorStored;
    int FEditorEventId = 0;
    // Single events and programmed-car runs, one at a time; joined at the end.
    TLabPlayer FPlayer;
    // The changes made to the open file's events since its page was opened.
    TEventHistory FHistory;
    bool FProgCarRun = false; // a file run (controls disabled), not a single event
    // Until when the kit plays the last single buzzer or LED event.
    std::chrono::steady_clock::time_point FSingleEventEnds{};
};
