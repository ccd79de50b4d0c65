/*
 * Holds the state of a buzzer or LED run that the update loop advances through Update, and turns
 * stored event rows into kit values and list texts. The user-interface side only flips flags and
 * the mode, through PlayOnce, PlayLoop, SetLabMode, Exit and EventChanged. Update runs on the
 * loop's thread and compares the mode with the last one it acted on. When a run starts it uploads
 * through SendAllEvents, then sends the run or halt frame and times a once run. The free functions
 * give the note frequency, the LED choice and the detail strings.
 */
#include "labs/labs.h"

#include "link/kitsocket.h"
#include "storage/fdquery.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::array<int, kBuzNotes> kBuzSteps{1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14,
                                               16, 18, 20, 22, 24, 26, 28, 31, 34, 36, 39, 42};
constexpr int kBuzFactor = 35;
constexpr int kBuzOffset = 500;

// The loop flag alone decides between the two play modes.
TLabTaskMode PlayMode(bool loop)
{
    return loop ? ZLAB_MODE_PLAY_LOOP : ZLAB_MODE_PLAY_ONCE;
}
} // namespace

TLabs::TLabs(TKitSocket& socket, TFnCallbackEvts sendAllEvents, TFnCallbackPlay setBtLabPlay,
             TFnCallbackPlay setBtLabPlayLoop, TLoopWake* wake)
    : FlagPlay(wake, false),
      FlagLoop(wake, false),
      FlagEventChange(wake, false),
      FMode(wake, ZLAB_MODE_STOP),
      UDPSrv(socket),
      SendAllEvents(std::move(sendAllEvents)),
      SetBtLabPlay(std::move(setBtLabPlay)),
      SetBtLabPlayLoop(std::move(setBtLabPlayLoop))
{}

void TLabs::PlayOnce()
{
    // This is a toggle: the same call starts a run and, when pressed again, stops it. The button
    // follows the new flag.
    FlagPlay = !FlagPlay;
    FMode = FlagPlay ? PlayMode(FlagLoop) : ZLAB_MODE_STOP;
    if (SetBtLabPlay)
        SetBtLabPlay(FlagPlay);
}

void TLabs::PlayLoop()
{
    // Only the flag changes here. A run already going keeps its mode until SetLabMode or PlayOnce
    // sets FMode again.
    FlagLoop = !FlagLoop;
    if (SetBtLabPlayLoop)
        SetBtLabPlayLoop(FlagLoop);
}

void TLabs::SetLabMode(bool playing)
{
    FMode = playing ? PlayMode(FlagLoop) : ZLAB_MODE_STOP;
    FlagPlay = playing;
}

void TLabs::Exit()
{
    FlagPlay = false;
    FlagLoop = false;
    FMode = ZLAB_MODE_STOP;
}

void TLabs::EventChanged(const TLabEvent& evt)
{
    {
        // The event is copied under the lock before the flag is raised. Update copies it under the
        // same lock after seeing the flag, so it never reads a half-written event.
        std::lock_guard lock(FEventLock);
        event = evt;
    }
    FlagEventChange = true;
    if (SetBtLabPlayLoop)
        SetBtLabPlayLoop(false);
}

void TLabs::PlayEvent(const TLabEvent& evt)
{
    SendKitFrame(UDPSrv, KitCmd::LAB, KitCmd::LAB_EVENT, evt.ToBytes(), 7);
    SendKitByte(UDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_RUN, ZLAB_MODE_PLAY_ONCE);
}

bool TLabs::TimeoutCheck(std::uint32_t timeout, TClock::time_point start, TClock::time_point now)
{
    // A timeout of 0 is already reached at the start, so a run with no events ends on its first
    // timed pass.
    return now - start >= std::chrono::milliseconds(timeout);
}

std::optional<TLabs::TClock::time_point> TLabs::Update()
{
    // Acts only on a change of mode, so each start or stop sends one frame no matter how often the
    // loop calls.
    if (lastLabMode != FMode) {
        if (lastLabMode == ZLAB_MODE_STOP) {
            std::uint32_t total = 0;
            if (SendAllEvents)
                SendAllEvents(&total);
            timeoutEvt = total;
            // A single-event change pending from before the start is discarded instead of being
            // played over the run just uploaded.
            FlagEventChange = false;
        }
        // Read after the upload: a STOP pressed meanwhile ends the run here.
        const TLabTaskMode mode = FMode;
        if (mode == ZLAB_MODE_STOP) {
            SendKitByte(UDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_HALT, ZLAB_MODE_STOP);
        } else {
            SendKitByte(UDPSrv, KitCmd::LAB, KitCmd::LAB_MODE_RUN, mode);
            // Timed from after the mode frame's pause, on a clock the time of day cannot move.
            tIni = TClock::now();
        }
        // Records the mode that was re-read, so a STOP that arrived during the upload counts as
        // handled and is not sent again.
        lastLabMode = mode;
    }

    const bool timedRun = FMode != ZLAB_MODE_STOP && lastLabMode != ZLAB_MODE_STOP && !FlagLoop;
    // Example: events of 500, 300 and 700 ms give a timeoutEvt of 1500. From 1500 ms after tIni,
    // SetBtLabPlay(false) asks the screen to end the once run; a loop run has no end here.
    if (timedRun && TimeoutCheck(timeoutEvt, tIni) && SetBtLabPlay)
        SetBtLabPlay(false);

    if (FlagEventChange) {
        TLabEvent evt;
        {
            std::lock_guard lock(FEventLock);
            evt = event;
        }
        // One pending edit is sent per pass. Edits that arrive between passes overwrite each
        // other, and only the last one plays.
        PlayEvent(evt);
        FlagEventChange = false;
    }

    // While a once run waits for its time the loop may sleep until then.
    if (FMode != ZLAB_MODE_STOP && lastLabMode != ZLAB_MODE_STOP && !FlagLoop)
        return tIni + std::chrono::milliseconds(timeoutEvt.load());
    return std::nullopt;
}

std::uint16_t TLabs::CalcBuzFreq(int noteIndex)
{
    // The note list has exactly these items; anything else plays the lowest note.
    if (noteIndex < 0 || noteIndex >= kBuzNotes)
        noteIndex = 0;
    // Each note is its step times kBuzFactor plus kBuzOffset. For example, index 0 has step 1,
    // giving 1*35+500 = 535 Hz.
    return std::uint16_t(kBuzSteps[std::size_t(noteIndex)] * kBuzFactor + kBuzOffset);
}

std::uint8_t TLabs::LedSelect(int colourItem)
{
    switch (colourItem) {
    case 1:
        return KitDevice::LED_GREEN; // "LED Verde"
    case 2:
        return KitDevice::LED_YELLOW; // "LED Amarelo"
    // Item 0 and any out-of-list value select red.
    default:
        return KitDevice::LED_RED; // "LED Vermelho"
    }
}

QString TLabs::UpdateLbBuzFreq(int noteIndex)
{
    return QString::number(CalcBuzFreq(noteIndex)) + QStringLiteral("Hz");
}

QString TLabs::UpdateLbLedFreq(int blinkValue)
{
    if (blinkValue <= 0)
        return QStringLiteral("OFF");
    // Values above 16 are clamped to 16. An empty answer from LedBlinkHz reads as a steady ON.
    const auto hz = LedBlinkHz(std::uint16_t(std::min(blinkValue, 16)));
    if (!hz)
        return QStringLiteral("ON");
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // The Brazilian locale writes the decimal with a comma, so 2.5 shows as "2,5Hz".
    return brazil.toString(*hz, 'f', 1) + QStringLiteral("Hz");
}

void LoadEventFromRow(const TFDQuery& row, enZvoraContext labType, TLabEvent& event, TPackCar* car,
                      std::uint8_t* progCarTime)
{
    // Only the low byte of EvtOrder is kept as the event's id.
    event.id = std::uint8_t(row.FieldByName(QStringLiteral("EvtOrder")).toLongLong());
    // As the editor shows the row: the kit never gets a value the screen cannot show.
    const TEventValues v = EventValuesOfRow(row);
    switch (labType) {
    case ZVORA_LABBUZZER:
        event.device = KitDevice::BUZZER;
        event.frequency = TLabs::CalcBuzFreq(v.BuzFreq);
        event.time = std::uint16_t(v.BuzTime);
        break;
    case ZVORA_LABLED:
        event.device = TLabs::LedSelect(v.LedColor);
        event.frequency = std::uint16_t(v.LedFreq);
        event.time = std::uint16_t(v.LedTime);
        break;
    case ZVORA_LABPROG:
        // For the programmed-car lab only the optional outputs are filled, and each only when its
        // pointer is given; the event gets its id and nothing else.
        if (car) {
            car->Fcommand = std::uint16_t(v.PgCarMov);
            car->Fspeed = std::uint16_t(v.PgCarVel);
            car->Fcurve = std::uint16_t(v.PgCarCurve);
        }
        if (progCarTime)
            *progCarTime = std::uint8_t(v.PgCarTime);
        break;
    default:
        break;
    }
}

QString BuzTimeText(int ms)
{
    return QString::number(ms) + QStringLiteral("ms");
}

QString LedTimeText(int ms)
{
    return QString::number(ms) + QStringLiteral("ms");
}

QString PgCarTimeText(int units)
{
    return QString::number(units) + QStringLiteral("s");
}

QString LedColorName(int colourItem)
{
    // Written unlike the colour list's items, as the stored details always were.
    switch (colourItem) {
    case 0:
        return QStringLiteral("Led vermelho");
    case 2:
        return QStringLiteral("Led amarelo");
    default:
        return QStringLiteral("Led verde");
    }
}

QString PgCarMoveName(int move)
{
    static const char* const names[] = {"PARADO",          "TRAS",          "FRENTE", "TRAS_ESQUERDA", "TRAS_DIREITA",
                                        "FRENTE_ESQUERDA", "FRENTE_DIREITA"};
    // A move outside 0 to 6 is shown as PARADO.
    if (move < 0 || move > 6)
        move = 0;
    return QLatin1String(names[move]);
}

QString LabEventDetail(enZvoraContext labType, const TEventValues& v)
{
    switch (labType) {
    case ZVORA_LABBUZZER:
        // Example: a time of 200 and note index 0 give "Beep (200ms, 535Hz)".
        return QStringLiteral("Beep (") + BuzTimeText(v.BuzTime) + QStringLiteral(", ") +
               TLabs::UpdateLbBuzFreq(v.BuzFreq) + QLatin1Char(')');
    case ZVORA_LABLED:
        return LedColorName(v.LedColor) + QStringLiteral(" (") + LedTimeText(v.LedTime) + QStringLiteral(", ") +
               TLabs::UpdateLbLedFreq(v.LedFreq) + QLatin1Char(')');
    case ZVORA_LABPROG:
        return PgCarMoveName(v.PgCarMov) + QStringLiteral(" (") + PgCarTimeText(v.PgCarTime) + QLatin1Char(')');
    default:
        // Any other lab type gets an empty detail text.
        return {};
    }
}
