// The event editor of the lab pages: the settings panel of the open lab, loading an
// event into it and storing each change the user makes, with the event's detail line.
#include "labs/labpages.h"

#include "base/messagebox.h"
#include "labs/labstore.h"
#include "storage/dataerror.h"
#include "storage/fdquery.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace {
const QString kCannotCreate = QStringLiteral("Não foi possível criar arquivo.");
const QString kNoStore = QStringLiteral("O banco de dados local não está disponível.");
} // namespace

void TLabPages::BindEditor()
{
    const auto guarded = [this](auto work) { return [this, work] { Guard(work); }; };
    const TEventSettings& s = Settings;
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
    connect(s.SpinBoxPgCarTempo, &QSpinBox::editingFinished, this, guarded([this] { SpinBoxPgCarTempoExit(); }));
    // A slider stores where the user lets it go, not every step of a drag.
    for (QSlider* slider : {s.TrackBarLabProgCarCurve, s.TrackBarLabProgCarVel}) {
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
        connect(slider, &QSlider::valueChanged, this, [slider, store] {
            if (!slider->isSliderDown())
                store();
        });
    }
}

void TLabPages::ShowLabPanel()
{
    const enZvoraContext lab = LabType;
    Settings.LytEvtBuzSettings->setVisible(lab == ZVORA_LABBUZZER);
    Settings.LytEvtLedSettings->setVisible(lab == ZVORA_LABLED);
    Settings.LytEvtProGCarSettings->setVisible(lab == ZVORA_LABPROG);
    Events.LytEvtSettings->show();
}

TEventValues TLabPages::EditorValues() const
{
    const TEventSettings& s = Settings;
    TEventValues v;
    v.BuzFreq = s.CBBuzFreq->currentIndex();
    v.BuzTime = s.SBBuzTime->value();
    v.LedColor = s.CBLedColor->currentIndex();
    v.LedTime = s.SBLedTime->value();
    v.LedFreq = s.SBLedFreq->value();
    v.PgCarMov = s.ComboBoxPgCarMovimento->currentIndex();
    v.PgCarTime = s.SpinBoxPgCarTempo->value();
    v.PgCarVel = s.TrackBarLabProgCarVel->value();
    v.PgCarCurve = s.TrackBarLabProgCarCurve->value();
    return v;
}

void TLabPages::UpdateValueLabels()
{
    const TEventSettings& s = Settings;
    s.LbBuzTimeVal->setText(BuzTimeText(s.SBBuzTime->value()));
    s.LbBuzFreqVal->setText(TLabs::UpdateLbBuzFreq(s.CBBuzFreq->currentIndex()));
    s.LbLedTimeVal->setText(LedTimeText(s.SBLedTime->value()));
    s.LbLedFreqVal->setText(TLabs::UpdateLbLedFreq(s.SBLedFreq->value()));
    s.LabelPgCarTempo->setText(PgCarTimeText(s.SpinBoxPgCarTempo->value()));
    s.LbPgCarCurveVal->setText(QString::number(s.TrackBarLabProgCarCurve->value()));
    s.LbPgCarVelVal->setText(QString::number(s.TrackBarLabProgCarVel->value()));
}

void TLabPages::ShowEditorValues(const TEventValues& v)
{
    const TEventSettings& s = Settings;
    // Setting a control is not the user's change: nothing is stored while loading.
    const QSignalBlocker b1(s.CBBuzFreq), b2(s.SBBuzTime), b3(s.CBLedColor), b4(s.SBLedTime), b5(s.SBLedFreq),
        b6(s.ComboBoxPgCarMovimento), b7(s.SpinBoxPgCarTempo), b8(s.TrackBarLabProgCarVel),
        b9(s.TrackBarLabProgCarCurve);
    const auto index = [](QComboBox* list, int i) { list->setCurrentIndex(i >= 0 && i < list->count() ? i : 0); };
    index(s.CBLedColor, v.LedColor);
    s.SBLedTime->setValue(v.LedTime); // a box keeps a stored value inside its range
    s.SBLedFreq->setValue(v.LedFreq);
    s.SBBuzTime->setValue(v.BuzTime);
    index(s.CBBuzFreq, v.BuzFreq);
    index(s.ComboBoxPgCarMovimento, v.PgCarMov);
    s.SpinBoxPgCarTempo->setValue(v.PgCarTime);
    s.TrackBarLabProgCarVel->setValue(v.PgCarVel);
    s.TrackBarLabProgCarCurve->setValue(v.PgCarCurve);
    UpdateValueLabels();
}

void TLabPages::ResetEventEditor()
{
    const TEventSettings& s = Settings;
    const QSignalBlocker b1(s.CBLedColor), b2(s.CBBuzFreq), b3(s.ComboBoxPgCarMovimento), b4(s.TrackBarLabProgCarVel),
        b5(s.TrackBarLabProgCarCurve);
    s.CBLedColor->setCurrentIndex(1);
    s.CBBuzFreq->setCurrentIndex(0);
    s.ComboBoxPgCarMovimento->setCurrentIndex(0);
    s.TrackBarLabProgCarVel->setValue(100);
    s.TrackBarLabProgCarCurve->setValue(100);
    // The four boxes keep the values last shown.
    UpdateValueLabels();
}

QString TLabPages::BuildEventDetail() const
{
    return LabEventDetail(LabType, EditorValues());
}

void TLabPages::UpdateEventDetail(const QString& detail)
{
    TLabListModel* events = Events.LVEvents->Model();
    if (SelectedEventId() != FEditorEventId)
        return;
    events->SetDetail(events->RowOfId(FEditorEventId), detail);
}

int TLabPages::SelectedEventId() const
{
    return Events.LVEvents->CurrentId();
}

bool TLabPages::SelectEvent(int id)
{
    return Events.LVEvents->SelectId(id);
}

void TLabPages::LoadEventEditor(int id)
{
    FEditorEventId = 0;
    if (!FDQry)
        throw TDataError(kNoStore);
    TEventValues values;
    if (!LabStore::ReadEvent(*FDQry, id, values))
        return;
    ShowEditorValues(values);
    FEditorStored = values;
    FEditorEventId = id;
}

void TLabPages::StoreSetting(const char* column, int value)
{
    const int id = SelectedEventId();
    // Without a selected event a change is shown and stored nowhere.
    if (id <= 0 || id != FEditorEventId)
        return;
    TEventValues stored = FEditorStored;
    const TEventValues shown = EditorValues();
    if (!FDQryAux)
        throw TDataError(kNoStore);
    const QString detail = BuildEventDetail();
    bool saved = false;
    // A run of changes to one setting of one event (typing a number, say) is one step.
    Recorded({id}, QLatin1String(column) + QLatin1Char('/') + QString::number(id),
             [&] { saved = LabStore::SaveEventField(*FDQryAux, id, QLatin1String(column), value, detail); });
    if (!saved)
        return;
    // Only the column written counts as stored.
    const QLatin1String name(column);
    if (name == QLatin1String("BuzFreq"))
        stored.BuzFreq = shown.BuzFreq;
    else if (name == QLatin1String("BuzTime"))
        stored.BuzTime = shown.BuzTime;
    else if (name == QLatin1String("LedColor"))
        stored.LedColor = shown.LedColor;
    else if (name == QLatin1String("LedTime"))
        stored.LedTime = shown.LedTime;
    else if (name == QLatin1String("LedFreq"))
        stored.LedFreq = shown.LedFreq;
    else if (name == QLatin1String("PgCarMov"))
        stored.PgCarMov = shown.PgCarMov;
    else if (name == QLatin1String("PgCarTime"))
        stored.PgCarTime = shown.PgCarTime;
    else if (name == QLatin1String("PgCarVel"))
        stored.PgCarVel = shown.PgCarVel;
    else if (name == QLatin1String("PgCarCurve"))
        stored.PgCarCurve = shown.PgCarCurve;
    FEditorStored = stored;
    UpdateEventDetail(detail);
}

void TLabPages::CBBuzFreqClosePopup()
{
    Settings.LbBuzFreqVal->setText(TLabs::UpdateLbBuzFreq(Settings.CBBuzFreq->currentIndex()));
    if (Settings.CBBuzFreq->currentIndex() != FEditorStored.BuzFreq)
        StoreSetting("BuzFreq", Settings.CBBuzFreq->currentIndex());
}

void TLabPages::CBLedColorClosePopup()
{
    if (Settings.CBLedColor->currentIndex() != FEditorStored.LedColor)
        StoreSetting("LedColor", Settings.CBLedColor->currentIndex());
}

void TLabPages::ComboBoxPgCarMovimentoClosePopup()
{
    if (Settings.ComboBoxPgCarMovimento->currentIndex() != FEditorStored.PgCarMov)
        StoreSetting("PgCarMov", Settings.ComboBoxPgCarMovimento->currentIndex());
}

void TLabPages::SBBuzTimeChange()
{
    SaveBuzTime();
}

void TLabPages::SBLedTimeChange()
{
    SaveLedTime();
}

void TLabPages::SBLedFreqChange()
{
    SaveLedFreq();
}

void TLabPages::SpinBoxPgCarTempoChange()
{
    SavePgCarTime();
}

void TLabPages::SpinBoxPgCarTempoExit()
{
    SavePgCarTime();
}

void TLabPages::TrackBarLabProgCarCurveClick()
{
    if (Settings.TrackBarLabProgCarCurve->value() != FEditorStored.PgCarCurve)
        StoreSetting("PgCarCurve", Settings.TrackBarLabProgCarCurve->value());
}

void TLabPages::TrackBarLabProgCarVelClick()
{
    if (Settings.TrackBarLabProgCarVel->value() != FEditorStored.PgCarVel)
        StoreSetting("PgCarVel", Settings.TrackBarLabProgCarVel->value());
}

void TLabPages::SaveBuzTime()
{
    Settings.LbBuzTimeVal->setText(BuzTimeText(Settings.SBBuzTime->value()));
    if (Settings.SBBuzTime->value() != FEditorStored.BuzTime)
        StoreSetting("BuzTime", Settings.SBBuzTime->value());
}

void TLabPages::SaveLedTime()
{
    Settings.LbLedTimeVal->setText(LedTimeText(Settings.SBLedTime->value()));
    if (Settings.SBLedTime->value() != FEditorStored.LedTime)
        StoreSetting("LedTime", Settings.SBLedTime->value());
}

void TLabPages::SaveLedFreq()
{
    Settings.LbLedFreqVal->setText(TLabs::UpdateLbLedFreq(Settings.SBLedFreq->value()));
    if (Settings.SBLedFreq->value() != FEditorStored.LedFreq)
        StoreSetting("LedFreq", Settings.SBLedFreq->value());
}

void TLabPages::SavePgCarTime()
{
    Settings.LabelPgCarTempo->setText(PgCarTimeText(Settings.SpinBoxPgCarTempo->value()));
    if (Settings.SpinBoxPgCarTempo->value() != FEditorStored.PgCarTime)
        StoreSetting("PgCarTime", Settings.SpinBoxPgCarTempo->value());
}

bool TLabPages::FileHasRoom()
{
    if (LabStore::EventCount(Query(), FLabFileID) < MaxFileEvents(LabType))
        return true;
    ShowError(TooManyEventsText(LabType));
    return false;
}

void TLabPages::BtEvtAddClick()
{
    if (!ListEditable() || !FileHasRoom())
        return;
    ResetEventEditor();
    const TEventValues values = EditorValues();
    int id = 0;
    QString reason;
    try {
        Recorded({}, {}, [&] { id = LabStore::AppendEvent(Query(), FLabFileID, LabType, values); });
    } catch (const TDataError& e) {
        reason = e.Message();
    }
    if (id <= 0) {
        // The page stays: the file and the other events are there to try again.
        ShowError(reason.isEmpty() ? kCannotCreate : kCannotCreate + QLatin1Char('\n') + reason);
        return;
    }
    LoadLabEvents();
    // The new event is the selected one: the panel's changes go to it.
    SelectEvent(id);
    FEditorStored = values;
    FEditorEventId = id;
    ShowLabPanel();
}

void TLabPages::BtEvtMoveClick(int delta)
{
    const int id = SelectedEventId();
    if (id <= 0 || !ListEditable())
        return;
    const TLabListModel* events = Events.LVEvents->Model();
    const int neighbour = events->IdAt(events->RowOfId(id) + delta);
    int moved = 0;
    Recorded({id, neighbour}, {}, [&] { moved = LabStore::MoveEvent(Query(), FLabFileID, id, delta); });
    if (moved <= 0)
        return;
    LoadLabEvents();
    SelectEvent(moved);
    LVMngr.action = LVACT_NONE;
    if (Events.LytEvtSettings->isVisible())
        LoadEventEditor(moved);
}

void TLabPages::BtEvtDuplicateClick()
{
    const int id = SelectedEventId();
    if (id <= 0 || !ListEditable() || !FileHasRoom())
        return;
    // The copy goes under the original: every event below takes its neighbour's settings.
    const TLabListModel* events = Events.LVEvents->Model();
    std::vector<int> below;
    for (int row = events->RowOfId(id) + 1; row < events->rowCount(); ++row)
        below.push_back(events->IdAt(row));
    int copy = 0;
    Recorded(std::move(below), {}, [&] { copy = LabStore::DuplicateEvent(Query(), FLabFileID, LabType, id); });
    if (copy <= 0)
        return;
    LoadLabEvents();
    SelectEvent(copy);
    LVMngr.action = LVACT_NONE;
    ShowLabPanel();
    LoadEventEditor(copy);
}

bool TLabPages::ListEditable() const
{
    // While a file plays, the kit plays the events it was sent: the list stays as they were.
    return !FProgCarRun && !(FLab && FLab->FlagPlay);
}

void TLabPages::UpdateEventActions()
{
    TLabListView* list = Events.LVEvents;
    const int row = SelectedEventId() > 0 ? list->currentIndex().row() : -1;
    const bool editable = ListEditable();
    Events.BtEvtAdd->setEnabled(editable);
    Events.BtEvtUp->setEnabled(editable && row > 0);
    Events.BtEvtDown->setEnabled(editable && row >= 0 && row < list->Model()->rowCount() - 1);
    Events.BtEvtDuplicate->setEnabled(editable && row >= 0);
    list->SetActionEnabled(TLabRowAction::Delete, editable);
    Events.BtEvtUndo->setEnabled(editable && FHistory.CanUndo());
    Events.BtEvtRedo->setEnabled(editable && FHistory.CanRedo());
}

void TLabPages::SetEditorEnabled(bool enabled)
{
    // During a buzzer or LED file run its settings stay as they went to the kit.
    for (QWidget* control : {static_cast<QWidget*>(Settings.CBLedColor), static_cast<QWidget*>(Settings.SBLedFreq),
                             static_cast<QWidget*>(Settings.SBLedTime), static_cast<QWidget*>(Settings.CBBuzFreq),
                             static_cast<QWidget*>(Settings.SBBuzTime)})
        control->setEnabled(enabled);
    UpdateEventActions();
}
