/*
 * Drives the play row of the event page on the user-interface thread. A buzzer or LED file is read
 * whole into an upload when PLAY is pressed. The engine's PlayOnce then raises its play flag, and
 * the update loop calls SendAllLabEvents on its own thread; that method's progress comes back
 * through the hand-over. Each engine's button callbacks carry that engine's address and are
 * dropped once NewEngine has replaced it. Programmed-car runs and single events go to the lab
 * player instead, and StopRun, StopPlayback and Exit end whichever of these is running.
 */
#include "labs/labrun.h"

#include "base/handover.h"
#include "base/messagebox.h"
#include "labs/labeditor.h"
#include "labs/labstore.h"
#include "link/linkservice.h"

#include <QLabel>

namespace {
const QColor kGreen(0x79, 0xF5, 0x42);
const QColor kRed(0xF1, 0x08, 0x08);
const QString kWaitPlayback = QStringLiteral("Aguarde o fim da reprodução em andamento.");
} // namespace

TLabRunControls::TLabRunControls(TLabSession& session, TLinkService& link, THandOver& ui,
                                 std::function<void()> exitContext, QObject* parent)
    : QObject(parent), FSession(session), FLink(link), FUi(ui), FExitContext(std::move(exitContext)), FPlayer(link, ui)
{
    // The engine exists before Attach. StopPlayback inside NewEngine returns early while FEditor
    // is null, and the player's Stop hands back an empty future because nothing played.
    NewEngine();
}

TLabRunControls::~TLabRunControls()
{
    // Stop returns at once, and the player member's own destructor joins its last worker
    // afterwards; the link is then left with no engine.
    FPlayer.Stop();
    FLink.SetLab(nullptr);
}

void TLabRunControls::Attach(const TLabEventsPage& page, TLabEventEditor& editor)
{
    FPage = page;
    FEditor = &editor;
    Bind();
}

void TLabRunControls::Bind()
{
    // Wraps a click handler so that it runs through FSession.Guard instead of being called
    // directly.
    const auto guarded = [this](auto work) { return [this, work] { FSession.Guard(work); }; };
    connect(FPage.RctLabPlayOnce, &QAbstractButton::clicked, this, guarded([this] { RctLabPlayOnceClick(); }));
    connect(FPage.RctLabPlayLoop, &QAbstractButton::clicked, this, guarded([this] { RctLabPlayLoopClick(); }));
    connect(FPage.RctLabOut, &QAbstractButton::clicked, this, guarded([this] { RctLabOutClick(); }));
}

void TLabRunControls::NewEngine()
{
    // A loop may still be sending the last lab's stop frames: it finishes them on the
    // engine it has, and its buttons' reports no longer reach the screen.
    StopPlayback();
    auto engine = std::make_shared<TLabs>(FLink.UDPSrv(), nullptr, nullptr, nullptr, &FLink.Wake());
    const TLabs* self = engine.get();
    engine->SendAllEvents = [this](std::uint32_t* total) { SendAllLabEvents(total); };
    engine->SetBtLabPlay = [this, self](bool state) {
        FUi.Sync([this, self, state] {
            // self is only compared, never dereferenced. A report from an engine already replaced
            // by a later NewEngine is dropped, so the old lab's stop frames cannot flip the new
            // page's buttons.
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

void TLabRunControls::ResetPlayRow()
{
    for (TRectButton* button : {FPage.RctLabOut, FPage.RctLabPlayLoop, FPage.RctLabPlayOnce})
        button->SetFill(kGreen);
    FPage.RctLabPlayLoop->Label()->setText(QStringLiteral("LOOP OFF"));
    // Looping exists only for buzzer and LED files, so the programmed-car lab keeps this button
    // disabled.
    FPage.RctLabPlayLoop->setEnabled(FSession.LabType() != ZVORA_LABPROG);
    FPage.RctLabPlayOnce->Label()->setText(QStringLiteral("PLAY"));
    FPage.RctLabPlayOnce->setEnabled(true);
}

bool TLabRunControls::RunOn() const
{
    return FProgCarRun || (FLab && FLab->FlagPlay);
}

void TLabRunControls::EventsLoaded(int count)
{
    // While a run or a single event plays, the play button is left as it is, so STOP stays
    // clickable even if the list has just become empty.
    if (!RunOn() && !FPlayer.Busy())
        FPage.RctLabPlayOnce->setEnabled(count > 0);
    UpdatePlayButtons();
}

void TLabRunControls::RctLabPlayOnceClick()
{
    const enZvoraContext labType = FSession.LabType();
    // A running playback can always be stopped, also after the kit network is gone.
    if (labType == ZVORA_LABPROG && FPlayer.Kind() == TLabPlayer::TKind::PROG_CAR) {
        StopPlayback();
        return;
    }
    // A buzzer or LED run is in progress, and PlayOnce toggles FlagPlay off. This STOP path is
    // checked before the kit test, so it works without the kit.
    if (FLab->FlagPlay) {
        FLab->PlayOnce();
        return;
    }
    if (!FLink.KitReachable()) {
        FSession.Show(kNeedKit);
        return;
    }
    if (FPlayer.Busy()) {
        FSession.Show(kWaitPlayback);
        return;
    }
    if (labType == ZVORA_LABPROG) {
        PlayProgCarClick();
        return;
    }
    // Taken whole before anything is sent: edits made during the upload do not
    // change this run, and a file that cannot be read is not played in part.
    auto upload = std::make_shared<TUpload>();
    upload->events = LabStore::ReadFileEvents(FSession.Query(), FSession.FileId(), labType);
    upload->lab = FLab.get();
    {
        std::lock_guard lock(FUploadLock);
        FUpload = std::move(upload);
    }
    // This must come after FUpload is set. PlayOnce raises FlagPlay, and through SetBtLabPlay,
    // SetLabPlayButton(true) reads FUpload's size for the "ENVIANDO 0/N" label.
    FLab->PlayOnce();
}

void TLabRunControls::RctLabPlayLoopClick()
{
    FLab->PlayLoop();
}

void TLabRunControls::RctLabOutClick()
{
    if (FExitContext)
        FExitContext();
}

void TLabRunControls::SetLabPlayButton(bool state)
{
    TRectButton* play = FPage.RctLabPlayOnce;
    if (state) {
        play->SetFill(kRed);
        std::size_t count = 0;
        {
            std::lock_guard lock(FUploadLock);
            count = FUpload ? FUpload->events.size() : 0;
        }
        play->Label()->setText(count ? QStringLiteral("ENVIANDO 0/%1").arg(count) : QStringLiteral("STOP"));
        FPage.RctLabPlayLoop->setEnabled(false);
        // A new run number makes progress reports queued by any earlier upload fail
        // ShowUploadProgress's FRun check.
        ++FRun;
        FLink.ThESPCtlAction(true);
    } else {
        play->SetFill(kGreen);
        play->Label()->setText(QStringLiteral("PLAY"));
        FPage.RctLabPlayLoop->setEnabled(FSession.LabType() != ZVORA_LABPROG);
        // FMode becomes STOP here, before SetLabMode below. The loop's SendAllLabEvents sees it
        // and ends the upload after the frame in flight.
        FLab->FMode = ZLAB_MODE_STOP;
        FLink.RequestLabMode();
    }
    FLab->SetLabMode(state);
    FEditor->SetEditorEnabled(!state);
    UpdatePlayButtons();
}

void TLabRunControls::SetLabLoopButton(bool state)
{
    FPage.RctLabPlayLoop->SetFill(state ? kRed : kGreen);
    FPage.RctLabPlayLoop->Label()->setText(state ? QStringLiteral("LOOP ON") : QStringLiteral("LOOP OFF"));
}

void TLabRunControls::ShowUploadProgress(std::uint64_t run, int sent, int count)
{
    FUi.Queue([this, run, sent, count] {
        // A progress report that arrives after STOP or after the upload must not overwrite it.
        if (FRun != run || !FLab->FlagPlay || FUploadDone == run)
            return;
        FPage.RctLabPlayOnce->Label()->setText(sent < count ? QStringLiteral("ENVIANDO %1/%2").arg(sent).arg(count)
                                                            : QStringLiteral("STOP"));
        if (sent >= count)
            FUploadDone = run;
    });
}

void TLabRunControls::SendAllLabEvents(std::uint32_t* total)
{
    std::shared_ptr<const TUpload> upload;
    {
        std::lock_guard lock(FUploadLock);
        upload = FUpload;
    }
    *total = 0;
    // FRun is read once at the start, so every report from this pass carries this run number even
    // if PLAY is pressed again meanwhile.
    const std::uint64_t run = FRun;
    const TLabs* lab = upload ? upload->lab : nullptr;
    // A missing upload or engine gives a count of 0. The total stays 0, and the final report below
    // still switches the label to STOP.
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
    // This report is sent even when the loop broke early. After a STOP, the queued report finds
    // FlagPlay false and changes nothing.
    ShowUploadProgress(run, count, count);
}

void TLabRunControls::StopRun()
{
    StopPlayback();
    if (!FLab || !FEditor)
        return;
    if (!IsBuzzerOrLedLab(FSession.LabType()))
        return;
    // Both buttons are reset only when something was running; ThESPCtlAction(false) below is sent
    // either way.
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

void TLabRunControls::Exit()
{
    StopRun();
    // This runs even when StopRun returned early (a programmed-car lab, or no pages yet), so the
    // engine's flags and mode are reset whenever an engine exists.
    if (FLab)
        FLab->Exit();
}
