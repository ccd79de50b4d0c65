// Update loop figures: CPU while idle, and the time from a change to its frame.
// Each figure is printed next to a baseline measured in the same run.

#include "benchfigures.h"
#include "looprig.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {
// Smart driving: once its mode is sent the loop has nothing to do.
struct TRig : TLoopRig {
    TRig()
    {
        link.EnterActivity(ZVORA_INTELIGENTE);
        car.FMode = CAR_MODE_INTELIGENTE;
        drive.FStartOn = true;
    }
};

// Waits for the next frame after `count` and returns when it arrived.
steady_clock::time_point NextFrame(const TKitReceiver& kit, int count)
{
    kit.WaitForCount(count + 1, seconds(5));
    return kit.Frames().at(count).at;
}

template <class Change>
std::vector<double> Latencies(TRig& rig, int samples, Change change)
{
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        // Past the previous frame's pause, so the loop sleeps when the change comes.
        std::this_thread::sleep_for(milliseconds(115));
        const int count = rig.kit.Count();
        const auto at = steady_clock::now();
        change(i);
        ms.push_back(duration<double, std::milli>(NextFrame(rig.kit, count) - at).count());
    }
    return ms;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kSamples = 200;
    const auto window = seconds(5);

    {
        TRig rig;
        rig.link.ThESPCtlAction(true);
        rig.kit.WaitForCount(2, seconds(3)); // context and smart mode, then nothing to send
        std::this_thread::sleep_for(milliseconds(300));
        const double cpu0 = CpuSeconds();
        const auto t0 = steady_clock::now();
        std::this_thread::sleep_for(window);
        const double idle = (CpuSeconds() - cpu0) / duration<double>(steady_clock::now() - t0).count() * 100;
        std::printf("loop_idle_cpu_percent=%.3f\n", idle);
        rig.link.ThESPCtlAction(false);
    }
    {
        std::atomic<bool> stop{false};
        const double cpu0 = CpuSeconds();
        const auto t0 = steady_clock::now();
        std::thread spinner([&] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
        std::this_thread::sleep_for(seconds(1));
        stop = true;
        spinner.join();
        const double spin = (CpuSeconds() - cpu0) / duration<double>(steady_clock::now() - t0).count() * 100;
        std::printf("baseline_spinning_loop_cpu_percent=%.1f\n", spin);
    }
    {
        TRig rig;
        rig.link.ThESPCtlAction(true);
        rig.kit.WaitForCount(2, seconds(3));
        const auto flags = Latencies(rig, kSamples, [&](int) { rig.link.RequestCarSettings(); });
        std::printf("input_to_frame_p50_ms=%.3f\n", Percentile(flags, 0.50));
        std::printf("input_to_frame_p99_ms=%.3f\n", Percentile(flags, 0.99));

        // Manual driving with a key held: the loop sleeps until the key changes.
        rig.car.FMode = CAR_MODE_MANUAL;
        rig.drive.KeyDown(VKey::UP, false);
        std::this_thread::sleep_for(milliseconds(400));
        const auto keys =
            Latencies(rig, kSamples, [&](int i) { rig.drive.KeyDown(i % 2 ? VKey::LEFT : VKey::RIGHT, false); });
        std::printf("key_to_frame_p50_ms=%.3f\n", Percentile(keys, 0.50));
        std::printf("key_to_frame_p99_ms=%.3f\n", Percentile(keys, 0.99));
        rig.link.ThESPCtlAction(false);
    }
    {
        // Driving by hand with nothing held: the stop code goes out on every pass. The
        // touch switch's state needs the user-interface thread only when it changes.
        TLoopRig rig;
        int handovers = 0;
        rig.drive.FTouchSwitchOn = [&] {
            ++handovers;
            rig.drive.FTouchSwitchLocked = true; // what the window reports back
        };
        rig.drive.FStartOn = true;
        rig.link.EnterActivity(ZVORA_EXPLORADOR);
        rig.link.RequestCarMode(CAR_MODE_MANUAL, TCarMove::FRENTE);
        rig.link.ThESPCtlAction(true);
        const auto t0 = steady_clock::now();
        while (steady_clock::now() - t0 < seconds(3))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double s = duration<double>(steady_clock::now() - t0).count();
        std::printf("driving_touch_switch_handovers_per_s=%.2f\n", handovers / s);
        std::printf("baseline_driving_passes_per_s=%.2f\n", rig.kit.Count() / s);
        rig.link.EndLoop();
    }
    {
        // The floor: one datagram straight through the socket to the same kind of
        // receiver, after the same idle gap (an idle machine wakes up slower).
        TKitReceiver kit;
        TKitSocket socket(kit.Endpoint());
        socket.SetPacer([](milliseconds) {});
        std::vector<double> ms;
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(milliseconds(115));
            const int count = kit.Count();
            const auto at = steady_clock::now();
            SendKitByte(socket, 0, 1, 0);
            ms.push_back(duration<double, std::milli>(NextFrame(kit, count) - at).count());
        }
        std::printf("baseline_udp_p50_ms=%.3f\n", Percentile(ms, 0.50));
        std::printf("baseline_udp_p99_ms=%.3f\n", Percentile(ms, 0.99));
    }
    return 0;
}
