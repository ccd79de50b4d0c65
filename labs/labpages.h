#pragma once
// The lab pages: the file page of a lab and the event page of one file. Their three
// parts do the work: the file list, the event editor and the run controls (the play
// row); this class builds them, enters the lab and opens a file.
#include "labs/labeditor.h"
#include "labs/labfilelist.h"
#include "labs/labrun.h"
#include "labs/labsession.h"

#include <QObject>
#include <functional>
#include <memory>

class IMessageBox;
class QStackedWidget;
class TFDQuery;
class THandOver;
class TLinkService;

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
    // A file of the lab was chosen: its event page opens.
    void EnterLabEvents();
    // The file-name editor is open (the back action closes it first).
    bool IsMngLabFile() const;
    void ShowLabFileEditor(bool show);
    // The Delete key of the window.
    void DeleteKeyDown();
    // Leaving the lab, losing the focus or closing: a buzzer or LED run stops and
    // the kit is told; the loop ends by itself after its stop frames.
    void StopRun();
    // The shell leaves the lab (back, Escape, "Sair").
    void Exit();

    bool IsEventPage() const;
    bool IsFilePage() const;

    // The parts; the file list and the editor exist once a lab has been entered.
    TLabFileList& Files() { return *FFiles; }
    TLabEventEditor& Editor() { return *FEditor; }
    TLabRunControls& Run() { return FRun; }

private:
    void EnsurePages();
    void OpenFile(int fileId, const QString& name);

    TLinkService& FLink;
    QStackedWidget* FTabMain;
    TLabShell FShell;
    TLabSession FSession;
    std::unique_ptr<TLabFileList> FFiles;
    std::unique_ptr<TLabEventEditor> FEditor;
    // Last, so it goes first: a playback it stops never reaches a part already gone.
    TLabRunControls FRun;
    QWidget* TabLabFiles = nullptr;
    QWidget* TabLabEvents = nullptr;
};
