// Programmed-car figures: CPU while a step holds the car, how far each hold is from
// its time, and STOP to the stop movement frame. Each beside a baseline of the same run.
#include "base/handover.h"
#include "benchfigures.h"
#include "kitreceiver.h"
#include "labs/labplayer.h"
#include "link/linkservice.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {
void Print(const char* name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

struct TRig {
    QObject ui;
    THandOver handover{&ui};
    TKitReceiver kit;
    TLinkService link{kit.Endpoint(), handover};
    TLabPlayer player{link, handover};
    TRig()
    {
        link.IFaceEnable(true);
        link.EnterActivity(ZVORA_LABPROG);
    }
    void Finish()
    {
        player.Stop();
        QCoreApplication::processEvents();
    }
};

TProgCarStep Step(int units)
{
    TProgCarStep step;
    step.Fcommand = std::uint16_t(TCarMove::FRENTE);
    step.Fspeed = 100;
    step.Fcurve = 100;
    step.ProgCarTime = std::uint8_t(units);
    return step;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    {
        // A step of 10 units: the process while the car is held.
        TRig rig;
        rig.player.PlayProgCar({Step(10)});
        rig.kit.WaitForCount(1, seconds(5));
        std::this_thread::sleep_for(milliseconds(200)); // past the movement frame's pause
        const double cpu0 = CpuSeconds();
        const auto t0 = steady_clock::now();
        rig.kit.WaitForCount(2, seconds(20));
        Print("progcar_step_cpu_percent",
              (CpuSeconds() - cpu0) / duration<double>(steady_clock::now() - t0).count() * 100);
        rig.Finish();

        // The hold that reads the clock over and over until the time is past.
        std::atomic<bool> stop{false};
        const double spin0 = CpuSeconds();
        const auto s0 = steady_clock::now();
        std::thread spinner([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                volatile auto now = steady_clock::now();
                (void)now;
            }
        });
        std::this_thread::sleep_for(seconds(1));
        stop = true;
        spinner.join();
        Print("baseline_clock_loop_cpu_percent",
              (CpuSeconds() - spin0) / duration<double>(steady_clock::now() - s0).count() * 100);
    }

    {
        // 20 steps of one unit: each hold measured between the frames the kit receives.
        constexpr int kSteps = 20;
        TRig rig;
        rig.player.PlayProgCar(std::vector<TProgCarStep>(kSteps, Step(1)));
        rig.kit.WaitForCount(2 * kSteps, seconds(60));
        const auto frames = rig.kit.Frames();
        std::vector<double> errors;
        for (int i = 0; i < kSteps; ++i)
            errors.push_back(Ms(frames.at(2 * i + 1).at - frames.at(2 * i).at) - Ms(kProgCarUnit));
        Print("progcar_hold_error_p50_ms", Percentile(errors, 0.50));
        Print("progcar_hold_error_p99_ms", Percentile(errors, 0.99));
        rig.Finish();

        // The same holds slept between two bare datagrams.
        TKitReceiver kit;
        TKitSocket socket(kit.Endpoint());
        socket.SetPacer([](milliseconds) {});
        std::vector<double> slept;
        for (int i = 0; i < kSteps; ++i) {
            const int count = kit.Count();
            SendKitByte(socket, 2, 0, 2);
            std::this_thread::sleep_until(steady_clock::now() + kProgCarUnit);
            SendKitByte(socket, 2, 0, 0);
            kit.WaitForCount(count + 2, seconds(5));
            const auto got = kit.Frames();
            slept.push_back(Ms(got.at(count + 1).at - got.at(count).at) - Ms(kProgCarUnit));
        }
        Print("baseline_sleep_hold_error_p50_ms", Percentile(slept, 0.50));
        Print("baseline_sleep_hold_error_p99_ms", Percentile(slept, 0.99));
    }

    {
        // STOP in the middle of a hold to the stop movement frame.
        constexpr int kSamples = 20;
        TRig rig;
        std::vector<double> stops;
        for (int i = 0; i < kSamples; ++i) {
            rig.kit.Clear();
            rig.player.PlayProgCar({Step(10)});
            rig.kit.WaitForCount(1, seconds(5));
            std::this_thread::sleep_for(milliseconds(150));
            const auto pressed = steady_clock::now();
            rig.player.Stop();
            rig.kit.WaitForCount(2, seconds(5));
            stops.push_back(Ms(rig.kit.Frames().at(1).at - pressed));
            QCoreApplication::processEvents();
        }
        Print("progcar_stop_to_frame_ms", Percentile(stops, 0.50));
        Print("progcar_stop_to_frame_p99_ms", Percentile(stops, 0.99));

        TKitReceiver kit;
        TKitSocket socket(kit.Endpoint());
        socket.SetPacer([](milliseconds) {});
        std::vector<double> udp;
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(milliseconds(50));
            const int count = kit.Count();
            const auto at = steady_clock::now();
            SendKitByte(socket, 2, 0, 0);
            kit.WaitForCount(count + 1, seconds(5));
            udp.push_back(Ms(kit.Frames().at(count).at - at));
        }
        Print("baseline_udp_ms", Percentile(udp, 0.50));
    }
    return 0;
}
