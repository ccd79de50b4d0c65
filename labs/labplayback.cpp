// Playing from the event page: one event from its "Play", or a programmed-car file
// from the play button, on the lab player's worker; one playback at a time.
#include "labs/labpages.h"

#include "base/messagebox.h"
#include "labs/labstore.h"
#include "link/linkservice.h"
#include "storage/dataerror.h"
#include "storage/fdquery.h"
#include "storage/tablehelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>

namespace {
const QColor kGreen(0x79, 0xF5, 0x42);
const QColor kRed(0xF1, 0x08, 0x08);
const QString kWaitPlayback = QStringLiteral("Aguarde o fim da reprodução em andamento.");
} // namespace

void TLabPages::LVEventsButtonClick(int eventId)
{
    if (!FLink.KitReachable()) {
        ShowError(kNeedKit);
        return;
    }
    // One playback at a time: a second one is refused, never mixed into the first.
    if (FPlayer.Busy() || FLab->FlagPlay) {
        ShowError(kWaitPlayback);
        return;
    }
    const enZvoraContext lab = LabType;
    TLabPlayer::TReport report;
    if (lab == ZVORA_LABPROG) {
        // Taken here, on this thread; the worker reads no database.
        TProgCarStep step;
        bool found = false;
        for (const TProgCarStep& s : LabStore::ReadProgCarSteps(Query(), FLabFileID))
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
            ShowEventPlaying(id);
            UpdatePlayButtons();
        }
        return;
    }
    if (!IsBuzzerOrLedLab(lab))
        return;
    TLabEvent evt; // a record of its own: a running upload fills none of it
    {
        TFDQuery& query = Query();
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

void TLabPages::PlayProgCarClick()
{
    // The rows are read here, before any frame: a file that cannot be read is not played.
    std::vector<TProgCarStep> steps;
    try {
        steps = LabStore::ReadProgCarSteps(Query(), FLabFileID);
    } catch (...) {
        // The car may still roll from an earlier command: it gets the stop movement.
        FLink.StopCarMovement();
        SetProgCarControlsEnabled(true);
        throw;
    }
    TLabPlayer::TReport report;
    report.stepStarted = [this, steps](int index) {
        if (index >= 0 && std::size_t(index) < steps.size())
            ShowEventPlaying(steps[std::size_t(index)].eventId);
    };
    report.finished = [this] { EndProgCarRun(); };
    FProgCarRun = true;
    SetProgCarControlsEnabled(false);
    if (!FPlayer.PlayProgCar(std::move(steps), std::move(report)))
        EndProgCarRun();
}

void TLabPages::StopPlayback()
{
    const bool car = FPlayer.Kind() == TLabPlayer::TKind::PROG_CAR;
    // The worker sends the stop movement as soon as it wakes; this returns at once,
    // and whatever the link is asked to send next goes after that frame.
    FLink.QueueAfter(FPlayer.Stop());
    if (!Events.LVEvents)
        return; // no lab entered yet: nothing played, nothing to show
    if (car)
        EndProgCarRun();
    else
        UpdatePlayButtons();
}

void TLabPages::EndProgCarRun()
{
    FProgCarRun = false;
    ShowEventPlaying(0);
    SetProgCarControlsEnabled(true);
    UpdatePlayButtons();
}

void TLabPages::ShowEventPlaying(int eventId)
{
    TLabListView* list = Events.LVEvents;
    list->Model()->SetPlaying(eventId);
    const int row = list->Model()->RowOfId(eventId);
    if (row >= 0)
        list->scrollTo(list->Model()->index(row));
}

void TLabPages::SetProgCarPlaying(bool playing)
{
    TRectButton* play = Events.RctLabPlayOnce;
    play->SetFill(playing ? kRed : kGreen);
    play->Label()->setText(playing ? QStringLiteral("STOP") : QStringLiteral("PLAY"));
    // STOP must stay within reach while the car moves.
    play->setEnabled(playing || Events.LVEvents->Model()->rowCount() > 0);
}

void TLabPages::SetProgCarControlsEnabled(bool enabled)
{
    const TEventSettings& s = Settings;
    for (QWidget* control :
         {static_cast<QWidget*>(s.ComboBoxPgCarMovimento), static_cast<QWidget*>(s.SpinBoxPgCarTempo),
          static_cast<QWidget*>(s.TrackBarLabProgCarCurve), static_cast<QWidget*>(s.TrackBarLabProgCarVel),
          static_cast<QWidget*>(Events.BtEvtAdd), static_cast<QWidget*>(Events.LVEvents)})
        control->setEnabled(enabled);
    // The play button turns into STOP; leaving ("Sair", back, Escape) stops the run too.
    SetProgCarPlaying(!enabled);
    UpdateEventActions();
}

void TLabPages::UpdatePlayButtons()
{
    const bool free = !FPlayer.Busy() && !(FLab && FLab->FlagPlay);
    Events.LVEvents->SetActionEnabled(TLabRowAction::Play, free);
}
