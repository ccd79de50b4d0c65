/*
 * Holds the lab's session and run, and builds the file-list and event pages only on the first
 * LoadLab. Before then TabLabFiles, TabLabEvents, FFiles and FEditor are null; the page queries
 * and some calls check for this, while OpenFile and EnterLabEvents use the editor directly. The
 * file list opens a file through a callback into OpenFile, and the editor reaches the run through
 * callbacks that capture this object.
 */
#include "labs/labpages.h"

#include "labs/lablists.h"
#include "link/linkservice.h"

#include <QStackedWidget>

// FRun is given FSession, and C++ builds members in declaration order, so FSession has to be
// declared before FRun.
TLabPages::TLabPages(TLinkService& link, THandOver& ui, IMessageBox& messages, QStackedWidget* tabMain, TLabShell shell)
    : FLink(link),
      FTabMain(tabMain),
      FShell(std::move(shell)),
      FSession(messages),
      FRun(FSession, link, ui, FShell.ExitContext, nullptr)
{}

TLabPages::~TLabPages() = default;

void TLabPages::EnsurePages()
{
    // Built on the first lab entry: half of the window's start-up otherwise, for
    // pages most visits never open.
    if (TabLabFiles)
        return;
    const TLabFilesPage files = BuildLabFilesPage(FTabMain);
    const TLabEventsPage events = BuildLabEventsPage(FTabMain);
    // The settings are built inside the events page's LytEvtSettings, so the events page has to
    // exist first.
    const TEventSettings settings = BuildEventSettings(events.LytEvtSettings);
    TabLabFiles = files.TabLabFiles;
    TabLabEvents = events.TabLabEvents;
    for (QWidget* page : {TabLabFiles, TabLabEvents}) {
        page->setStyleSheet(QLatin1String(LabStyle()));
        FTabMain->addWidget(page);
    }
    // Tab order is set only once both pages and the settings widgets exist.
    SetLabTabOrder(files, events, settings);

    TLabFileList::TShell fileShell;
    fileShell.OpenFile = [this](int fileId, const QString& name) { OpenFile(fileId, name); };
    fileShell.ChangeTabMenu = FShell.ChangeTabMenu;
    FFiles = std::make_unique<TLabFileList>(FSession, files, std::move(fileShell), nullptr);

    TLabEventEditor::TShell editorShell;
    editorShell.RunOn = [this] { return FRun.RunOn(); };
    editorShell.PlayEvent = [this](int eventId) { FRun.PlayEvent(eventId); };
    editorShell.EventsLoaded = [this](int count) { FRun.EventsLoaded(count); };
    editorShell.IsEventPage = [this] { return IsEventPage(); };
    FEditor = std::make_unique<TLabEventEditor>(FSession, events, settings, std::move(editorShell), nullptr);
    // Attach needs the editor, so it runs after FEditor is made.
    FRun.Attach(events, *FEditor);
}

void TLabPages::SetQueries(TFDQuery* main, TFDQuery* aux)
{
    FSession.SetQueries(main, aux);
}

bool TLabPages::IsEventPage() const
{
    // False before the first lab entry, when TabLabEvents is still null.
    return TabLabEvents && FTabMain->currentWidget() == TabLabEvents;
}

bool TLabPages::IsFilePage() const
{
    return TabLabFiles && FTabMain->currentWidget() == TabLabFiles;
}

bool TLabPages::IsMngLabFile() const
{
    return FFiles && FFiles->IsMngLabFile();
}

void TLabPages::ShowLabFileEditor(bool show)
{
    if (FFiles)
        FFiles->ShowLabFileEditor(show);
}

// EnsurePages comes first because FEditor and FFiles are used below. The lab type is set before
// the file list loads, and the files page is shown before the list takes focus.
void TLabPages::LoadLab(enZvoraContext t)
{
    EnsurePages();
    FSession.SetLabType(t);
    FLink.EnterActivity(t);
    FEditor->Leave();
    ShowLabFileEditor(false);
    FRun.NewEngine();
    if (t == ZVORA_LABPROG && FShell.SetCarManual)
        FShell.SetCarManual();
    FTabMain->setCurrentWidget(TabLabFiles);
    FSession.Guard([this, t] { FFiles->LoadLabFiles(t); });
    FFiles->FocusList();
}

// The file list reaches this through the OpenFile callback set in EnsurePages. The session gets
// the file ID before the editor enters the file and loads its events.
void TLabPages::OpenFile(int fileId, const QString& name)
{
    FSession.SetFileId(fileId);
    FEditor->EnterFile(name);
    FEditor->LoadLabEvents();
    EnterLabEvents();
    FTabMain->setCurrentWidget(TabLabEvents);
    FEditor->FocusList();
}

void TLabPages::EnterLabEvents()
{
    if (FShell.EnterEventsLayout)
        FShell.EnterEventsLayout();
    FRun.ResetPlayRow();
    ShowLabFileEditor(false);
    FEditor->ResetPage();
    // The kit is told the lab by the loop's thread, on the kit network only.
    FLink.OpenLabFile(FLink.moduloAtivo());
}

// Ignored until the pages are built.
void TLabPages::DeleteKeyDown()
{
    if (FEditor)
        FEditor->DeleteKeyDown();
}

void TLabPages::StopRun()
{
    FRun.StopRun();
}

// Leaves the editor when it exists, then ends the run and hides the file editor.
void TLabPages::Exit()
{
    if (FEditor)
        FEditor->Leave();
    FRun.Exit();
    ShowLabFileEditor(false);
}
