// Serial driver figures on a socat pty pair: CPU while an open line is silent,
// and the time from bytes written on the far end to the handler call. Each is
// printed beside a baseline measured in the same run: a 1 ms polling reader for
// the CPU, a bare poll() reader on the same kind of pair for the latency.

#include "benchfigures.h"
#include "firmware/commportdriver.h"
#include "ptypair.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {
constexpr auto kIdle = seconds(5);
constexpr int kSamples = 300;

template <class F>
double CpuPercentOver(F&& during)
{
    const double cpu = CpuSeconds();
    const auto start = steady_clock::now();
    during();
    const double wall = duration<double>(steady_clock::now() - start).count();
    return 100.0 * (CpuSeconds() - cpu) / wall;
}

struct TSignal {
    std::mutex lock;
    std::condition_variable cv;
    steady_clock::time_point at;
    bool set = false;
    void Set()
    {
        {
            std::lock_guard guard(lock);
            at = steady_clock::now();
            set = true;
        }
        cv.notify_one();
    }
    bool Wait(steady_clock::time_point& when)
    {
        std::unique_lock guard(lock);
        const bool got = cv.wait_for(guard, seconds(2), [&] { return set; });
        when = at;
        set = false;
        return got;
    }
};

// Writes one byte at a time on the far end and times its arrival.
template <class Arrived>
std::vector<double> Latencies(const TPtyPair& pty, Arrived&& waitArrival)
{
    std::vector<double> ms;
    for (int i = 0; i < kSamples; ++i) {
        const auto sent = steady_clock::now();
        pty.Write(QByteArray(1, char(i)));
        steady_clock::time_point got;
        if (waitArrival(got))
            ms.push_back(duration<double, std::milli>(got - sent).count());
        std::this_thread::sleep_for(milliseconds(3));
    }
    return ms;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    // Idle line: the driver's reader against a reader that looks every millisecond.
    {
        TPtyPair pty;
        if (!pty.Ready())
            return 1;
        TCommPortDriver driver;
        driver.SetPortName(pty.Near());
        driver.Connect();
        if (!driver.Connected())
            return 1;
        const double driverCpu = CpuPercentOver([] { std::this_thread::sleep_for(kIdle); });
        driver.Disconnect();

        const int fd = ::open(pty.Near().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        std::atomic<bool> run{true};
        std::thread poller([&] {
            while (run) {
                int waiting = 0;
                ::ioctl(fd, FIONREAD, &waiting);
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        const double pollingCpu = CpuPercentOver([] { std::this_thread::sleep_for(kIdle); });
        run = false;
        poller.join();
        ::close(fd);
        std::printf("serial_idle_cpu_percent=%.3f\n", driverCpu);
        std::printf("baseline_polling_1ms_idle_cpu_percent=%.3f\n", pollingCpu);
    }

    // Far end to handler.
    {
        TPtyPair pty;
        TSignal arrived;
        TCommPortDriver driver;
        driver.SetOnReceiveData([&](QObject*, const char*, quint32) { arrived.Set(); });
        driver.SetPortName(pty.Near());
        driver.Connect();
        const std::vector<double> driverMs =
            Latencies(pty, [&](steady_clock::time_point& got) { return arrived.Wait(got); });
        driver.Disconnect();

        const int fd = ::open(pty.Near().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        std::atomic<bool> run{true};
        std::thread reader([&] {
            char buffer[256];
            while (run) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 50) > 0 && ::read(fd, buffer, sizeof buffer) > 0)
                    arrived.Set();
            }
        });
        const std::vector<double> rawMs =
            Latencies(pty, [&](steady_clock::time_point& got) { return arrived.Wait(got); });
        run = false;
        reader.join();
        ::close(fd);
        if (driverMs.empty() || rawMs.empty())
            return 1;
        std::printf("serial_rx_latency_p50_ms=%.3f\n", Percentile(driverMs, 0.5));
        std::printf("serial_rx_latency_p99_ms=%.3f\n", Percentile(driverMs, 0.99));
        std::printf("baseline_raw_poll_rx_latency_p50_ms=%.3f\n", Percentile(rawMs, 0.5));
        std::printf("baseline_raw_poll_rx_latency_p99_ms=%.3f\n", Percentile(rawMs, 0.99));
    }
    return 0;
}
