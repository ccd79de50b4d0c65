#pragma once
// The lab engine: plays a buzzer or LED file on the kit as the lab branch of the
// update loop. The file goes up whole (one 3/0 frame per event), then the kit is
// told to run it once or in a loop; a once run is timed here and then stopped.
#include "labs/eventvalues.h"
#include "link/kitframe.h"
#include "link/kittypes.h"
#include "link/linkservice.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class TFDQuery;
class TKitSocket;

// Sends every event of the open file and sets *tEvt to the sum of their times.
using TFnCallbackEvts = std::function<void(std::uint32_t* tEvt)>;
// Shows the play or loop state (and, for play, acts on it).
using TFnCallbackPlay = std::function<void(bool state)>;

class TLabs : public ILabLoopBranch {
public:
    using TClock = TLoopWake::TClock;

    // `wake` is the update loop's, so a changed mode wakes a sleeping loop.
    TLabs(TKitSocket& socket, TFnCallbackEvts sendAllEvents, TFnCallbackPlay setBtLabPlay,
          TFnCallbackPlay setBtLabPlayLoop, TLoopWake* wake = nullptr);

    void PlayOnce();
    void PlayLoop();
    void SetLabMode(bool playing);
    void Exit();
    void EventChanged(const TLabEvent& evt);
    void PlayEvent(const TLabEvent& evt);

    // ILabLoopBranch, run on the loop thread. Returns the end of a once run while it waits for it.
    std::optional<TClock::time_point> Update() override;
    TLabTaskMode Mode() const override { return FMode; }
    void SetMode(TLabTaskMode mode) override { FMode = mode; }

    // True when the run started at `start` has lasted `timeout` ms by `now`.
    static bool TimeoutCheck(std::uint32_t timeout, TClock::time_point start, TClock::time_point now = TClock::now());

    static std::uint16_t CalcBuzFreq(int noteIndex);
    static std::uint8_t LedSelect(int colourItem);
    static QString UpdateLbBuzFreq(int noteIndex);
    // Always the Brazilian form ("2,0Hz"): the screens speak Brazilian Portuguese on any system.
    static QString UpdateLbLedFreq(int blinkValue);

    TLoopField<bool> FlagPlay;
    TLoopField<bool> FlagLoop;
    TLoopField<bool> FlagEventChange;
    TLoopField<TLabTaskMode> FMode;
    TKitSocket& UDPSrv;
    TFnCallbackEvts SendAllEvents;
    TFnCallbackPlay SetBtLabPlay;
    TFnCallbackPlay SetBtLabPlayLoop;
    // Written on the loop thread only; atomics so the screens may look.
    std::atomic<TLabTaskMode> lastLabMode{ZLAB_MODE_STOP};
    std::atomic<std::uint32_t> timeoutEvt{0};
    TClock::time_point tIni{};

private:
    std::mutex FEventLock; // guards `event`, written by the screens and read by the loop
    TLabEvent event;
};

// The note steps of the buzzer: frequency = step x 35 + 500 Hz.
constexpr int kBuzNotes = 24;

// One step of a programmed-car run: the movement sent, held for ProgCarTime units.
struct TProgCarStep {
    int eventId = 0;
    std::uint16_t Fcommand = 0;
    std::uint16_t Fspeed = 0;
    std::uint16_t Fcurve = 0;
    std::uint8_t ProgCarTime = 0;
};

// The value label texts of the editor.
QString BuzTimeText(int ms);
QString LedTimeText(int ms);
QString PgCarTimeText(int units);
// The colour name and the movement name an event's detail line starts with.
QString LedColorName(int colourItem);
QString PgCarMoveName(int move);
// The one-line description the event list shows ("Beep (300ms, 535Hz)"); empty for other labs.
QString LabEventDetail(enZvoraContext labType, const TEventValues& values);

// Fills the wire records from the current row of a TabEventos selection. The car
// lab fills `car` and `progCarTime` and only the order number of `event`.
void LoadEventFromRow(const TFDQuery& row, enZvoraContext labType, TLabEvent& event, TPackCar* car = nullptr,
                      std::uint8_t* progCarTime = nullptr);
