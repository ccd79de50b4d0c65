#pragma once
// The update loop with its car and drive step on a loopback kit, without a window.
#include "base/handover.h"
#include "car/car.h"
#include "car/driving.h"
#include "kitreceiver.h"
#include "link/linkservice.h"

#include <QObject>
#include <thread>

struct TLoopRig {
    QObject ui; // stands for the user-interface thread: the one that made the rig
    THandOver handover{&ui};
    TKitReceiver kit;
    TLinkService link{kit.Endpoint(), handover};
    TDriving drive{link, handover};
    TCar car{link.UDPSrv(), ZCAR_TYPE_2_WHEEL, [this](TCarTaskMode m) { link.SendCarMode(m); },
             [this](bool mirror) { drive.CarDriveManual(mirror); }, &link.Wake()};

    TLoopRig()
    {
        link.SetCar(&car);
        link.IFaceEnable(true);
        // The kit's pause after each frame at a tenth: passes follow as they would, sooner.
        link.UDPSrv().SetPacer([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause / 10); });
    }
    // The loop reads the car, which goes before the link: end the loop first.
    ~TLoopRig() { link.EndLoop(); }
};
