// Playing from the event page: one event from its "Play", or a programmed-car file
// from the play button, on the lab player's worker; one playback at a time.
#include "labs/labrun.h"

#include "base/messagebox.h"
#include "labs/labeditor.h"

#include "labs/labstore.h"
#include "link/linkservice.h"
#include "storage/dataerror.h"
#include "storage/fdquery.h"
#include "storage/tablehelpers.h"

#include <QLabel>
#include <QScopeGuard>

namespace {
const QColor kGreen(0x79, 0xF5, 0x42);
const QColor kRed(0xF1, 0x08, 0x08);
const QString kWaitPlayback = QStringLiteral("Aguarde o fim da reprodução em andamento.");
} // namespace

void TLabRunControls::PlayEvent(int eventId)
{
    if (!FLink.KitReachable()) {
        FSession.Show(kNeedKit);
        return;
    }
    // One playback at a time: a second one is refused, never mixed into the first.
    if (FPlayer.Busy() || FLab->FlagPlay) {
        FSession.Show(kWaitPlayback);
        return;
    }
    const enZvoraContext lab = FSession.LabType();
    TLabPlayer::TReport report;
    if (lab == ZVORA_LABPROG) {
        // Taken here, on this thread; the worker reads no database.
        TProgCarStep step;
        bool found = false;
        for (const TProgCarStep& s : LabStore::ReadProgCarSteps(FSession.Query(), FSession.FileId()))
            if (s.eventId == eventId) {
                step = s;
                found = true;
            }
        if (!found)
            return;
        report.finished = [this] { EndProgCarRun(); };
        const int id = step.eventId;
        if (FPlayer.PlayProgCar({step}, std::move(report))) {
            // The car moves: the play button stops it; the editor stays usable.
            SetProgCarPlaying(true);
            FEditor->ShowEventPlaying(id);
            UpdatePlayButtons();
        }
        return;
    }
    if (!IsBuzzerOrLedLab(lab))
        return;
    TLabEvent evt; // a record of its own: a running upload fills none of it
    {
        TFDQuery& query = FSession.Query();
        const auto close = qScopeGuard([&query] { query.Close(); });
        if (FindID(query, QStringLiteral("TabEventos"), QStringLiteral("ID"), QString::number(eventId)) <= 0)
            return;
        LoadEventFromRow(query, lab, evt);
    }
    report.finished = [this] { UpdatePlayButtons(); };
    if (FPlayer.PlayLabEvent(FLab, evt, std::move(report))) {
        // Its two frames, then the event's own time on the kit.
        FSingleEventEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(200 + evt.time);
        UpdatePlayButtons();
    }
}

void TLabRunControls::PlayProgCarClick()
{
    // The rows are read here, before any frame: a file that cannot be read is not played.
    std::vector<TProgCarStep> steps;
    try {
        steps = LabStore::ReadProgCarSteps(FSession.Query(), FSession.FileId());
    } catch (...) {
        // The car may still roll from an earlier command: it gets the stop movement.
        FLink.StopCarMovement();
        SetProgCarControlsEnabled(true);
        throw;
    }
    TLabPlayer::TReport report;
    report.stepStarted = [this, steps](int index) {
        if (index >= 0 && std::size_t(index) < steps.size())
            FEditor->ShowEventPlaying(steps[std::size_t(index)].eventId);
    };
    report.finished = [this] { EndProgCarRun(); };
    FProgCarRun = true;
    SetProgCarControlsEnabled(false);
    if (!FPlayer.PlayProgCar(std::move(steps), std::move(report)))
        EndProgCarRun();
}

void TLabRunControls::StopPlayback()
{
    const bool car = FPlayer.Kind() == TLabPlayer::TKind::PROG_CAR;
    // The worker sends the stop movement as soon as it wakes; this returns at once,
    // and whatever the link is asked to send next goes after that frame.
    FLink.QueueAfter(FPlayer.Stop());
    if (!FEditor)
        return; // no lab entered yet: nothing played, nothing to show
    if (car)
        EndProgCarRun();
    else
        UpdatePlayButtons();
}

void TLabRunControls::EndProgCarRun()
{
    FProgCarRun = false;
    FEditor->ShowEventPlaying(0);
    SetProgCarControlsEnabled(true);
    UpdatePlayButtons();
}

void TLabRunControls::SetProgCarPlaying(bool playing)
{
    TRectButton* play = FPage.RctLabPlayOnce;
    play->SetFill(playing ? kRed : kGreen);
    play->Label()->setText(playing ? QStringLiteral("STOP") : QStringLiteral("PLAY"));
    // STOP must stay within reach while the car moves.
    play->setEnabled(playing || FEditor->EventCount() > 0);
}

void TLabRunControls::SetProgCarControlsEnabled(bool enabled)
{
    // The car's settings, "Adicionar" and the list; the play button turns into STOP.
    // Leaving ("Sair", back, Escape) stops the run too.
    FEditor->SetProgCarEditing(enabled);
    SetProgCarPlaying(!enabled);
}

void TLabRunControls::UpdatePlayButtons()
{
    if (FEditor)
        FEditor->SetPlayActionsEnabled(!FPlayer.Busy() && !(FLab && FLab->FlagPlay));
}
