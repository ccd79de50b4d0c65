#pragma once
// The play row of the event page and what it runs: a buzzer or LED file uploaded and
// played by the lab engine on the update loop, a programmed-car file stepped by the
// lab player, and one event played from its row.
#include "labs/labpanels.h"
#include "labs/labplayer.h"
#include "labs/labs.h"
#include "labs/labsession.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TLabEventEditor;
class THandOver;
class TLinkService;

class TLabRunControls : public QObject {
    Q_OBJECT
public:
    // `exitContext` leaves the activity as the back button does ("Sair").
    TLabRunControls(TLabSession& session, TLinkService& link, THandOver& ui, std::function<void()> exitContext,
                    QObject* parent);
    ~TLabRunControls() override;

    // The pages are built on the first lab entry; the run controls exist from the start.
    void Attach(const TLabEventsPage& page, TLabEventEditor& editor);
    // A lab is entered: a new engine, nothing playing.
    void NewEngine();
    // A file's page opens: the play row as it starts.
    void ResetPlayRow();

    void RctLabPlayOnceClick();
    void RctLabPlayLoopClick();
    void RctLabOutClick();
    void SetLabPlayButton(bool state);
    void SetLabLoopButton(bool state);
    // Loop thread: sends the events taken when PLAY was pressed, until STOP.
    void SendAllLabEvents(std::uint32_t* total);
    // Leaving the lab, losing the focus or closing: a buzzer or LED run stops and the
    // kit is told; the loop ends by itself after its stop frames.
    void StopRun();
    // The engine's part of leaving the buzzer or LED lab.
    void Exit();

    // Programmed-car runs and single events.
    void SetProgCarControlsEnabled(bool enabled);
    // The play button in the programmed-car lab: PLAY starts the file, STOP ends the run.
    void PlayProgCarClick();
    // Ends a programmed-car run or a single event: the car gets the stop movement.
    void StopPlayback();
    // One event of the open file, from its row's "Play".
    void PlayEvent(int eventId);
    bool Playing() const { return FPlayer.Busy(); }
    // A file plays: a buzzer or LED run, or a programmed-car file.
    bool RunOn() const;
    // The list was read again: the play button follows the count, the rows' "Play" the player.
    void EventsLoaded(int count);

private:
    void Bind();
    void UpdatePlayButtons();
    void SetProgCarPlaying(bool playing);
    void EndProgCarRun();
    void ShowUploadProgress(std::uint64_t run, int sent, int count);

    TLabSession& FSession;
    TLinkService& FLink;
    THandOver& FUi;
    std::function<void()> FExitContext;
    TLabEventsPage FPage;
    TLabEventEditor* FEditor = nullptr; // null until the pages are built
    // Shared with the update loop: a pass still running on the engine of the lab
    // just left keeps it until the pass ends.
    std::shared_ptr<TLabs> FLab;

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
    // Single events and programmed-car runs, one at a time; joined at the end.
    TLabPlayer FPlayer;
    bool FProgCarRun = false; // a file run (controls disabled), not a single event
    // Until when the kit plays the last single buzzer or LED event.
    std::chrono::steady_clock::time_point FSingleEventEnds{};
};
