#include "labs/labpages.h"

#include "base/handover.h"
#include "base/messagebox.h"
#include "labs/labpack.h"
#include "labs/labstore.h"
#include "link/linkservice.h"
#include "storage/fdquery.h"
#include "storage/tablehelpers.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <exception>

namespace {
const QColor kGreen(0x79, 0xF5, 0x42);
const QColor kRed(0xF1, 0x08, 0x08);
const QString kCannotCreate = QStringLiteral("Não foi possível criar arquivo.");
const QString kWaitPlayback = QStringLiteral("Aguarde o fim da reprodução em andamento.");
const QString kNoStore = QStringLiteral("O banco de dados local não está disponível.");
const QString kNameNeeded = QStringLiteral("Digite um nome para o arquivo.");

} // namespace

TLabPages::TLabPages(TLinkService& link, THandOver& ui, IMessageBox& messages, QStackedWidget* tabMain, TLabShell shell)
    : FLink(link), FUi(ui), FMessages(messages), FTabMain(tabMain), FShell(std::move(shell)), FPlayer(link, ui)
{
    NewEngine();
}

void TLabPages::EnsurePages()
{
    // Built on the first lab entry: half of the window's start-up otherwise, for
    // pages most visits never open.
    if (Files.TabLabFiles)
        return;
    QStackedWidget* tabMain = FTabMain;
    Files = BuildLabFilesPage(tabMain);
    Events = BuildLabEventsPage(tabMain);
    for (QWidget* page : {Files.TabLabFiles, Events.TabLabEvents}) {
        page->setStyleSheet(QLatin1String(LabStyle()));
        tabMain->addWidget(page);
    }
    LVMngr.LV = Events.LVEvents;
    Settings = BuildEventSettings(Events.LytEvtSettings);
    SetLabTabOrder(Files, Events, Settings);

    const auto guarded = [this](auto work) { return [this, work] { Guard(work); }; };
    connect(Files.BtAddLabFile, &QPushButton::clicked, this, guarded([this] { BtAddLabFileClick(); }));
    connect(Files.BtLabFileSave, &QPushButton::clicked, this, guarded([this] { BtLabFileSaveClick(); }));
    connect(Files.EdLabFileName, &QLineEdit::returnPressed, this, guarded([this] { BtLabFileSaveClick(); }));
    connect(Files.LVLabFiles, &TLabListView::RowActionTriggered, this, [this](int id, TLabRowAction action) {
        Guard([this, id, action] {
            if (action == TLabRowAction::Open)
                LVLabFilesItemClickEx(id);
            else if (action == TLabRowAction::Delete)
                LVLabFilesDeleteItem(id);
        });
    });
    connect(Events.LVEvents, &TLabListView::RowChosen, this,
            [this](int id) { Guard([this, id] { LVEventsItemClickEx(id); }); });
    connect(Events.LVEvents, &TLabListView::RowActionTriggered, this, [this](int id, TLabRowAction action) {
        Guard([this, id, action] {
            if (action == TLabRowAction::Play)
                LVEventsButtonClick(id);
            else if (action == TLabRowAction::Delete)
                LVEventsDeleteItem(id);
        });
    });
    connect(Events.LVEvents, &TLabListView::DeleteKeyPressed, this, [this] { DeleteKeyDown(); });
    connect(Events.RctLabPlayOnce, &QAbstractButton::clicked, this, guarded([this] { RctLabPlayOnceClick(); }));
    connect(Events.RctLabPlayLoop, &QAbstractButton::clicked, this, guarded([this] { RctLabPlayLoopClick(); }));
    connect(Events.RctLabOut, &QAbstractButton::clicked, this, guarded([this] { RctLabOutClick(); }));
    connect(Events.BtEvtAdd, &QPushButton::clicked, this, guarded([this] { BtEvtAddClick(); }));
    connect(Events.BtEvtUp, &QPushButton::clicked, this, guarded([this] { BtEvtMoveClick(-1); }));
    connect(Events.BtEvtDown, &QPushButton::clicked, this, guarded([this] { BtEvtMoveClick(1); }));
    connect(Events.BtEvtDuplicate, &QPushButton::clicked, this, guarded([this] { BtEvtDuplicateClick(); }));
    connect(Files.BtLabImport, &QPushButton::clicked, this, guarded([this] { BtLabImportClick(); }));
    connect(Files.BtLabExport, &QPushButton::clicked, this, guarded([this] { BtLabExportClick(); }));
    connect(Events.BtEvtExport, &QPushButton::clicked, this, guarded([this] { BtEvtExportClick(); }));
    connect(Events.BtEvtUndo, &QPushButton::clicked, this, guarded([this] { BtEvtUndoClick(); }));
    connect(Events.BtEvtRedo, &QPushButton::clicked, this, guarded([this] { BtEvtRedoClick(); }));
    // Anywhere on the event page; a text box's own undo comes first.
    const auto shortcut = [this](const QKeySequence& keys, void (TLabPages::*handler)()) {
        auto* s = new QShortcut(keys, Events.TabLabEvents);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TLabPages::BtEvtUndoClick);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TLabPages::BtEvtRedoClick);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TLabPages::BtEvtRedoClick);
    connect(Events.LVEvents->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateEventActions(); });
    BindEditor();
}

TLabPages::~TLabPages()
{
    FPlayer.Stop();
    FLink.SetLab(nullptr);
}

void TLabPages::Guard(const std::function<void()>& work)
{
    try {
        work();
    } catch (const TDataError& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Erro inesperado."));
    }
}

void TLabPages::ShowError(const QString& text)
{
    FMessages.ShowMessage(text);
}

void TLabPages::SetQueries(TFDQuery* main, TFDQuery* aux)
{
    FDQry = main;
    FDQryAux = aux;
}

TFDQuery& TLabPages::Query()
{
    if (!FDQry)
        throw TDataError(kNoStore);
    return *FDQry;
}

bool TLabPages::IsEventPage() const
{
    return FTabMain->currentWidget() == Events.TabLabEvents;
}

bool TLabPages::IsFilePage() const
{
    return FTabMain->currentWidget() == Files.TabLabFiles;
}

void TLabPages::NewEngine()
{
    // A loop may still be sending the last lab's stop frames: it finishes them on the
    // engine it has, and its buttons' reports no longer reach the screen.
    StopPlayback();
    auto engine = std::make_shared<TLabs>(FLink.UDPSrv(), nullptr, nullptr, nullptr, &FLink.Wake());
    const TLabs* self = engine.get();
    engine->SendAllEvents = [this](std::uint32_t* total) { SendAllLabEvents(total); };
    engine->SetBtLabPlay = [this, self](bool state) {
        FUi.Sync([this, self, state] {
            if (FLab.get() == self)
                SetLabPlayButton(state);
        });
    };
    engine->SetBtLabPlayLoop = [this, self](bool state) {
        FUi.Sync([this, self, state] {
            if (FLab.get() == self)
                SetLabLoopButton(state);
        });
    };
    FLab = std::move(engine);
    FLink.SetLab(FLab);
}

void TLabPages::LoadLab(enZvoraContext t)
{
    EnsurePages();
    LabType = t;
    FLink.EnterActivity(t);
    LVMngr.action = LVACT_NONE;
    EndHistory();
    ShowLabFileEditor(false);
    NewEngine();
    if (t == ZVORA_LABPROG && FShell.SetCarManual)
        FShell.SetCarManual();
    FTabMain->setCurrentWidget(Files.TabLabFiles);
    Guard([this, t] { LoadLabFiles(t); });
    Files.LVLabFiles->setFocus();
}

void TLabPages::ShowLabFileEditor(bool show)
{
    if (!Files.TabLabFiles) {
        IsMngLabFile = false;
        return;
    }
    Files.LayoutLabFile->setVisible(show);
    Files.LayoutLabFilesNav->setEnabled(!show);
    Files.BtLabImport->setEnabled(!show);
    Files.BtLabExport->setEnabled(!show);
    IsMngLabFile = show;
    if (show)
        Files.EdLabFileName->setFocus();
    else if (Files.EdLabFileName->hasFocus())
        Files.LVLabFiles->setFocus(); // the keyboard goes on in the list the editor came from
}

void TLabPages::BtAddLabFileClick()
{
    Files.EdLabFileName->clear();
    ShowLabFileEditor(true);
}

void TLabPages::BtLabFileSaveClick()
{
    const QString name = LabStore::CleanFileName(Files.EdLabFileName->text());
    if (name.isEmpty()) {
        // Nothing is stored: a file without a name could not be told from the others.
        ShowError(kNameNeeded);
        Files.EdLabFileName->setFocus();
        return;
    }
    int id = 0;
    QString reason;
    try {
        id = LabStore::CreateLabFile(Query(), LabType, name);
    } catch (const TDataError& e) {
        reason = e.Message();
    }
    if (id <= 0) {
        // The store's own words help whoever looks after the computer.
        ShowError(reason.isEmpty() ? kCannotCreate : kCannotCreate + QLatin1Char('\n') + reason);
        if (FShell.ChangeTabMenu)
            FShell.ChangeTabMenu();
        return;
    }
    FLabFileID = id;
    ShowLabFileEditor(false);
    LoadLabFiles(LabType);
}

void TLabPages::LoadLabFiles(enZvoraContext t)
{
    TLabListView* list = Files.LVLabFiles;
    std::vector<TLabListRow> rows;
    try {
        rows = LabStore::ReadLabFiles(Query(), t);
    } catch (...) {
        list->Model()->SetRows({});
        throw;
    }
    list->Model()->SetRows(std::move(rows));
}

void TLabPages::LVLabFilesItemClickEx(int fileId)
{
    if (fileId <= 0)
        return;
    FLabFileID = fileId;
    EndHistory();
    const int row = Files.LVLabFiles->Model()->RowOfId(fileId);
    Events.TxtLabEvents->setText(row >= 0 ? Files.LVLabFiles->Model()->Rows()[std::size_t(row)].text : QString());
    LoadLabEvents();
    EnterLabEvents();
    FTabMain->setCurrentWidget(Events.TabLabEvents);
    Events.LVEvents->setFocus();
}

void TLabPages::LVLabFilesDeleteItem(int fileId)
{
    const TLabListModel* files = Files.LVLabFiles->Model();
    const int row = files->RowOfId(fileId);
    const QString name = row >= 0 ? files->Rows()[std::size_t(row)].text : QString();
    // A file holds a student's work: nothing goes without a yes.
    if (!FMessages.Confirm(QStringLiteral("Excluir o arquivo \"%1\"?").arg(name)))
        return;
    try {
        LabStore::DeleteLabFile(Query(), fileId);
    } catch (...) {
        LoadLabFiles(LabType);
        throw;
    }
    LoadLabFiles(LabType);
}

void TLabPages::EnterLabEvents()
{
    if (FShell.EnterEventsLayout)
        FShell.EnterEventsLayout();
    const bool prog = LabType == ZVORA_LABPROG;
    for (TRectButton* button : {Events.RctLabOut, Events.RctLabPlayLoop, Events.RctLabPlayOnce})
        button->SetFill(kGreen);
    Events.RctLabPlayLoop->Label()->setText(QStringLiteral("LOOP OFF"));
    Events.RctLabPlayLoop->setEnabled(!prog);
    Events.RctLabPlayOnce->Label()->setText(QStringLiteral("PLAY"));
    Events.RctLabPlayOnce->setEnabled(true);
    ShowLabFileEditor(false);
    Events.LytEvtSettings->hide();
    FEditorEventId = 0;
    SetEditorEnabled(true);
    UpdateEventActions();
    LVMngr.action = LVACT_NONE;

    // The kit is told the lab by the loop's thread, on the kit network only.
    FLink.OpenLabFile(FLink.moduloAtivo());
}

void TLabPages::LoadLabEvents()
{
    TLabListView* list = Events.LVEvents;
    std::vector<TLabListRow> rows;
    try {
        rows = LabStore::ReadEventRows(Query(), FLabFileID);
    } catch (...) {
        list->Model()->SetRows({});
        throw;
    }
    if (!FLab->FlagPlay && !FPlayer.Busy())
        Events.RctLabPlayOnce->setEnabled(!rows.empty());
    list->Model()->SetRows(std::move(rows));
    UpdatePlayButtons();
}

void TLabPages::LVEventsItemClickEx(int eventId)
{
    if (eventId <= 0)
        return;
    LVMngr.LV = Events.LVEvents;
    LVMngr.ID = eventId;
    LVMngr.action = LVACT_DEL;
    SelectEvent(eventId);
    ShowLabPanel();
    LoadEventEditor(eventId);
}

void TLabPages::LVEventsDeleteItem(int eventId)
{
    DeleteEvent(eventId);
}

void TLabPages::DeleteEvent(int id)
{
    if (!ListEditable())
        return;
    if (LVMngr.ID == id)
        LVMngr.action = LVACT_NONE;
    const int selected = SelectedEventId();
    try {
        Recorded({id}, {}, [this, id] { LabStore::DeleteEvent(Query(), FLabFileID, id); });
    } catch (...) {
        LoadLabEvents();
        SelectEvent(selected);
        throw;
    }
    LoadLabEvents();
    // The panel goes with its event; another selected event stays in it.
    if (!SelectEvent(selected)) {
        Events.LytEvtSettings->hide();
        FEditorEventId = 0;
    }
}

void TLabPages::RenumberEvents()
{
    LabStore::RenumberFile(Query(), FLabFileID);
}

void TLabPages::DeleteKeyDown()
{
    Guard([this] { DeleteKeyEvent(); });
}

void TLabPages::DeleteKeyEvent()
{
    // Only the event chosen in the open file's list, while that list has the keyboard.
    if (!IsEventPage() || !Events.LVEvents->hasFocus() || LVMngr.action != LVACT_DEL || LVMngr.ID != SelectedEventId())
        return;
    const int id = LVMngr.ID;
    const int row = Events.LVEvents->currentIndex().row();
    LVMngr.action = LVACT_NONE;
    DeleteEvent(id);
    // The keyboard stays on the list, on the event that took the deleted one's place.
    const TLabListModel* events = Events.LVEvents->Model();
    if (events->rowCount() > 0 && Events.LVEvents->hasFocus())
        LVEventsItemClickEx(events->IdAt(std::min(row, events->rowCount() - 1)));
}

void TLabPages::RctLabPlayOnceClick()
{
    // A running playback can always be stopped, also after the kit network is gone.
    if (LabType == ZVORA_LABPROG && FPlayer.Kind() == TLabPlayer::TKind::PROG_CAR) {
        StopPlayback();
        return;
    }
    if (FLab->FlagPlay) {
        FLab->PlayOnce();
        return;
    }
    if (!FLink.KitReachable()) {
        ShowError(kNeedKit);
        return;
    }
    if (FPlayer.Busy()) {
        ShowError(kWaitPlayback);
        return;
    }
    if (LabType == ZVORA_LABPROG) {
        PlayProgCarClick();
        return;
    }
    // Taken whole before anything is sent: edits made during the upload do not
    // change this run, and a file that cannot be read is not played in part.
    auto upload = std::make_shared<TUpload>();
    upload->events = LabStore::ReadFileEvents(Query(), FLabFileID, LabType);
    upload->lab = FLab.get();
    {
        std::lock_guard lock(FUploadLock);
        FUpload = std::move(upload);
    }
    FLab->PlayOnce();
}

void TLabPages::RctLabPlayLoopClick()
{
    FLab->PlayLoop();
}

void TLabPages::RctLabOutClick()
{
    if (FShell.ExitContext)
        FShell.ExitContext();
}

void TLabPages::SetLabPlayButton(bool state)
{
    TRectButton* play = Events.RctLabPlayOnce;
    if (state) {
        play->SetFill(kRed);
        std::size_t count = 0;
        {
            std::lock_guard lock(FUploadLock);
            count = FUpload ? FUpload->events.size() : 0;
        }
        play->Label()->setText(count ? QStringLiteral("ENVIANDO 0/%1").arg(count) : QStringLiteral("STOP"));
        Events.RctLabPlayLoop->setEnabled(false);
        ++FRun;
        FLink.ThESPCtlAction(true);
    } else {
        play->SetFill(kGreen);
        play->Label()->setText(QStringLiteral("PLAY"));
        Events.RctLabPlayLoop->setEnabled(LabType != ZVORA_LABPROG);
        FLab->FMode = ZLAB_MODE_STOP;
        FLink.RequestLabMode();
    }
    FLab->SetLabMode(state);
    SetEditorEnabled(!state);
    UpdatePlayButtons();
}

void TLabPages::SetLabLoopButton(bool state)
{
    Events.RctLabPlayLoop->SetFill(state ? kRed : kGreen);
    Events.RctLabPlayLoop->Label()->setText(state ? QStringLiteral("LOOP ON") : QStringLiteral("LOOP OFF"));
}

void TLabPages::ShowUploadProgress(std::uint64_t run, int sent, int count)
{
    FUi.Queue([this, run, sent, count] {
        // A progress report that arrives after STOP or after the upload must not overwrite it.
        if (FRun != run || !FLab->FlagPlay || FUploadDone == run)
            return;
        Events.RctLabPlayOnce->Label()->setText(sent < count ? QStringLiteral("ENVIANDO %1/%2").arg(sent).arg(count)
                                                             : QStringLiteral("STOP"));
        if (sent >= count)
            FUploadDone = run;
    });
}

void TLabPages::SendAllLabEvents(std::uint32_t* total)
{
    std::shared_ptr<const TUpload> upload;
    {
        std::lock_guard lock(FUploadLock);
        upload = FUpload;
    }
    *total = 0;
    const std::uint64_t run = FRun;
    const TLabs* lab = upload ? upload->lab : nullptr;
    const int count = lab ? int(upload->events.size()) : 0;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        // STOP, leaving or closing ends the upload after the frame in flight.
        if (!FLink.KitReachable() || !lab->FlagPlay || lab->FMode == ZLAB_MODE_STOP)
            break;
        const TLabEvent& evt = upload->events[std::size_t(i)];
        SendKitFrame(FLink.UDPSrv(), KitCmd::LAB, KitCmd::LAB_EVENT, evt.ToBytes(), 7);
        *total += evt.time;
        ++sent;
        if (sent < count)
            ShowUploadProgress(run, sent, count);
    }
    ShowUploadProgress(run, count, count);
}

void TLabPages::StopRun()
{
    StopPlayback();
    if (!FLab)
        return;
    if (!IsBuzzerOrLedLab(LabType))
        return;
    if (FLab->FlagPlay || FLink.LoopRunning()) {
        FLab->Exit();
        SetLabLoopButton(false);
        SetLabPlayButton(false);
    }
    // The loop sends the stop frames and then ends; nothing here waits for it.
    FLink.ThESPCtlAction(false);
    // A single event the kit may still be playing is stopped as a run is.
    if (FSingleEventEnds > std::chrono::steady_clock::now())
        FLink.StopLabEvent();
    FSingleEventEnds = {};
}

void TLabPages::Exit()
{
    EndHistory();
    StopRun();
    if (FLab)
        FLab->Exit();
    LVMngr.action = LVACT_NONE;
    ShowLabFileEditor(false);
}

void TLabPages::EndHistory()
{
    FHistory.Clear();
    if (Events.BtEvtUndo)
        UpdateEventActions();
}

void TLabPages::Recorded(std::vector<int> touched, const QString& mergeKey, const std::function<void()>& change)
{
    TEventHistory::TPending pending = FHistory.Begin(Query(), FLabFileID, std::move(touched), mergeKey);
    change();
    try {
        FHistory.Commit(Query(), std::move(pending));
    } catch (...) {
        // The change stands but is not a step: older steps would no longer fit the rows.
        FHistory.Clear();
        UpdateEventActions();
        throw;
    }
    UpdateEventActions();
}

void TLabPages::BtEvtUndoClick()
{
    if (!IsEventPage() || !ListEditable() || !FHistory.CanUndo())
        return;
    ShowHistoryStep(FHistory.Undo(Query()));
}

void TLabPages::BtEvtRedoClick()
{
    if (!IsEventPage() || !ListEditable() || !FHistory.CanRedo())
        return;
    ShowHistoryStep(FHistory.Redo(Query()));
}

void TLabPages::ShowHistoryStep(const std::vector<int>& shown)
{
    const bool listHadFocus = Events.LVEvents->hasFocus();
    LoadLabEvents();
    int chosen = 0;
    for (int id : shown)
        if (Events.LVEvents->Model()->RowOfId(id) >= 0) {
            chosen = id;
            break;
        }
    if (chosen > 0) {
        LVEventsItemClickEx(chosen);
    } else {
        SelectEvent(0);
        Events.LytEvtSettings->hide();
        FEditorEventId = 0;
        LVMngr.action = LVACT_NONE;
    }
    if (listHadFocus)
        Events.LVEvents->setFocus();
    UpdateEventActions();
}

namespace {
const QString kPackFilter = QStringLiteral("Pacotes de laboratório (*.json)");

// A file name made of a lab file's name: no separators or characters file systems refuse.
QString PackFileName(const QString& name)
{
    QString clean = name;
    for (QChar& c : clean)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return clean + QStringLiteral(".json");
}
} // namespace

void TLabPages::BtLabExportClick()
{
    std::vector<int> ids;
    for (const TLabListRow& row : Files.LVLabFiles->Model()->Rows())
        ids.push_back(row.id);
    if (ids.empty()) {
        ShowError(QStringLiteral("Este laboratório ainda não tem arquivos para exportar."));
        return;
    }
    const QString lab = LabPack::LabName(LabType);
    const QString path =
        QFileDialog::getSaveFileName(FTabMain->window(), QStringLiteral("Exportar pacote"),
                                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                         QLatin1Char('/') + PackFileName(QStringLiteral("Laboratório de ") + lab),
                                     kPackFilter);
    if (!path.isEmpty())
        ExportPack(path, ids);
}

void TLabPages::BtEvtExportClick()
{
    const QString path =
        QFileDialog::getSaveFileName(FTabMain->window(), QStringLiteral("Exportar pacote"),
                                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                         QLatin1Char('/') + PackFileName(Events.TxtLabEvents->text()),
                                     kPackFilter);
    if (!path.isEmpty())
        ExportPack(path, {FLabFileID});
}

void TLabPages::BtLabImportClick()
{
    const QString path =
        QFileDialog::getOpenFileName(FTabMain->window(), QStringLiteral("Importar pacote"),
                                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                     kPackFilter + QStringLiteral(";;Todos os arquivos (*)"));
    if (!path.isEmpty())
        ImportPack(path);
}

bool TLabPages::ExportPack(const QString& path, const std::vector<int>& fileIds)
{
    const QByteArray pack = LabPack::Export(Query(), LabType, fileIds);
    // Written whole or not at all: a pack cut short would be refused later.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pack) != pack.size() || !file.commit()) {
        ShowError(QStringLiteral("Não foi possível gravar o pacote: ") + file.errorString());
        return false;
    }
    FMessages.ShowMessage(QStringLiteral("Pacote salvo em %1.").arg(QDir::toNativeSeparators(path)));
    return true;
}

bool TLabPages::ImportPack(const QString& path)
{
    QByteArray bytes;
    QString reason;
    std::vector<LabPack::TFile> files;
    if (!LabPack::ReadFile(path, bytes, reason) || !LabPack::Parse(bytes, LabType, files, reason)) {
        ShowError(reason);
        return false;
    }
    const std::vector<int> ids = LabPack::Import(Query(), LabType, files);
    LoadLabFiles(LabType);
    if (!ids.empty())
        Files.LVLabFiles->SelectId(ids.front());
    Files.LVLabFiles->setFocus();
    FMessages.ShowMessage(ids.size() == 1 ? QStringLiteral("1 arquivo importado.")
                                          : QStringLiteral("%1 arquivos importados.").arg(ids.size()));
    return true;
}
