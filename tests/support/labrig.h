#pragma once
// The update loop with a lab engine on a loopback kit, without a window. The play
// callback does what the play button does; the upload sends `file` until STOP.
#include "base/handover.h"
#include "fakelab.h"
#include "kitreceiver.h"
#include "labs/labs.h"
#include "link/linkservice.h"

#include <QObject>
#include <atomic>
#include <vector>

struct TLabRig {
    QObject ui; // stands for the user-interface thread: the one that made the rig
    THandOver handover{&ui};
    TKitReceiver kit;
    TLinkService link{kit.Endpoint(), handover};
    std::vector<TLabEvent> file;
    std::atomic<int> uploaded{0};
    TLabs lab{link.UDPSrv(),
              [this](std::uint32_t* total) {
                  *total = 0;
                  for (const TLabEvent& evt : file) {
                      if (lab.FMode == ZLAB_MODE_STOP)
                          break;
                      SendKitFrame(link.UDPSrv(), 3, 0, evt.ToBytes(), 7);
                      *total += evt.time;
                      ++uploaded;
                  }
              },
              [this](bool state) {
                  handover.Sync([this, state] {
                      if (state) {
                          link.ThESPCtlAction(true);
                      } else {
                          lab.FMode = ZLAB_MODE_STOP;
                          link.RequestLabMode();
                      }
                      lab.SetLabMode(state);
                  });
              },
              {},
              &link.Wake()};

    explicit TLabRig(enZvoraContext context = ZVORA_LABLED)
    {
        link.SetLab(Unowned(lab));
        link.IFaceEnable(true);
        link.EnterActivity(context);
        // The file's events opened, as the lab page does: the kit knows the lab.
        link.OpenLabFile(context);
        kit.WaitForCount(1, std::chrono::seconds(3));
        WaitLoopEnd();
        kit.Clear();
    }
    // The loop reads the engine, which goes first: end the loop before.
    ~TLabRig()
    {
        link.EndLoop();
        link.SetLab(nullptr);
    }

    // Waits on the user-interface thread, serving the loop's hand-overs meanwhile.
    bool WaitFrames(int count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return handover.WaitUntil([&] { return kit.Count() >= count; }, limit);
    }
    bool WaitLoopEnd(std::chrono::milliseconds limit = std::chrono::seconds(3))
    {
        return handover.WaitUntil([&] { return !link.LoopThreadAlive(); }, limit);
    }
};

inline TLabEvent LabEvent(int id, int device, int time, int frequency)
{
    TLabEvent evt;
    evt.id = std::uint8_t(id);
    evt.device = std::uint8_t(device);
    evt.time = std::uint16_t(time);
    evt.frequency = std::uint16_t(frequency);
    return evt;
}
