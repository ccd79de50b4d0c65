// Kit virtual figures: a datagram's way to the model's state, beside a bare UDP
// receiver; the CPU of the application at rest with the Kit virtual turned on,
// beside the application without it; the CPU while a held key drives the car on
// it, beside the same drive sent to a bare receiver.
#include "app/fmain.h"
#include "benchfigures.h"
#include "fakes.h"
#include "kitreceiver.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <thread>

using namespace std::chrono;

namespace {
constexpr int kSamples = 200;
const auto kWindow = seconds(5);

// Runs the event loop for `span` and gives the process's CPU use meanwhile, in per cent.
double CpuPercentOver(steady_clock::duration span)
{
    const double cpu0 = CpuSeconds();
    const auto t0 = steady_clock::now();
    QTest::qWait(int(duration_cast<milliseconds>(span).count()));
    return (CpuSeconds() - cpu0) / duration<double>(steady_clock::now() - t0).count() * 100;
}

std::unique_ptr<TFMain> MainWindow(const TKitEndpoint& endpoint, TMessageRecorder& messages, TDMdatabase& data)
{
    TMainDeps deps;
    deps.connectivity = std::make_unique<TFakeConnectivity>(QStringLiteral("ZVORA-BENCH"));
    deps.endpoint = endpoint;
    deps.endpoint.localPort = 0;
    deps.messages = &messages;
    auto window = std::make_unique<TFMain>(std::move(deps));
    window->SetDataModule(&data);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    return window;
}

// The explorer started, the Left key held: the car drives round in circles.
void HoldLeft(TFMain& window)
{
    window.LVMenuItemClickEx(int(enListBoxMenu::EXPLORADOR));
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("SwCarStart")), Qt::LeftButton);
    QTest::qWait(500);
    QTest::keyPress(&window, Qt::Key_Left);
}

std::vector<double> FrameToState()
{
    // With its window on screen, which redraws as each frame is acted on.
    TKitVirtual kit;
    TFrmKitVirtual window(kit);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    TKitEndpoint endpoint = kit.Endpoint();
    endpoint.localPort = 0;
    TKitSocket link(endpoint);
    link.SetPacer([](milliseconds) {});
    std::vector<steady_clock::time_point> changed;
    QObject::connect(&kit, &TKitVirtual::FrameLogged, &kit, [&] { changed.push_back(steady_clock::now()); });
    std::vector<steady_clock::time_point> sent(kSamples);
    // The link's loop thread sends; the user-interface thread waits in its event loop.
    std::thread sender([&] {
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(milliseconds(115));
            sent[std::size_t(i)] = steady_clock::now();
            SendKitFrame(link, 2, 0, TPackCar{}.ToBytes(), 6);
        }
    });
    while (changed.size() < std::size_t(kSamples))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    sender.join();
    std::vector<double> ms;
    for (int i = 0; i < kSamples; ++i)
        ms.push_back(Ms(changed[std::size_t(i)] - sent[std::size_t(i)]));
    return ms;
}

std::vector<double> BareUdp()
{
    TKitReceiver receiver;
    TKitSocket socket(receiver.Endpoint());
    socket.SetPacer([](milliseconds) {});
    std::vector<double> ms;
    for (int i = 0; i < kSamples; ++i) {
        std::this_thread::sleep_for(milliseconds(115));
        const int count = receiver.Count();
        const auto at = steady_clock::now();
        SendKitByte(socket, 2, 0, 0);
        receiver.WaitForCount(count + 1, seconds(5));
        ms.push_back(Ms(receiver.Frames().at(count).at - at));
    }
    return ms;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TMessageRecorder messages;
    QTemporaryDir dir;
    TDMdatabase data(dir.path());
    data.FormCreate();

    const auto toState = FrameToState();
    std::printf("sim_frame_to_state_p50_ms=%.3f\n", Percentile(toState, 0.50));
    std::printf("sim_frame_to_state_p99_ms=%.3f\n", Percentile(toState, 0.99));
    const auto bare = BareUdp();
    std::printf("baseline_udp_receiver_p50_ms=%.3f\n", Percentile(bare, 0.50));
    std::printf("baseline_udp_receiver_p99_ms=%.3f\n", Percentile(bare, 0.99));

    {
        // The same application first without the Kit virtual, then with it turned on.
        TKitReceiver kit;
        auto window = MainWindow(kit.Endpoint(), messages, data);
        QTest::qWait(1000);
        std::printf("baseline_app_idle_cpu_percent=%.3f\n", CpuPercentOver(kWindow));
        window->SetKitVirtual(true);
        QTest::qWait(1000);
        std::printf("sim_idle_cpu_percent=%.3f\n", CpuPercentOver(kWindow));
    }
    {
        TKitReceiver kit;
        auto window = MainWindow(kit.Endpoint(), messages, data);
        HoldLeft(*window);
        std::printf("baseline_drive_cpu_percent=%.3f\n", CpuPercentOver(kWindow));
    }
    {
        TKitReceiver kit;
        auto window = MainWindow(kit.Endpoint(), messages, data);
        window->SetKitVirtual(true);
        HoldLeft(*window);
        std::printf("sim_drive_cpu_percent=%.3f\n", CpuPercentOver(kWindow));
        // The figure means something only if the car drove all along, on the Kit virtual alone.
        const TSimKit& model = window->KitVirtual().Kit()->Model();
        if (!model.CarDriving() || model.Movement() != TCarMove::FRENTE_ESQUERDA || kit.Count() != 0) {
            std::fprintf(stderr, "the car did not drive on the Kit virtual\n");
            return 1;
        }
    }
    return 0;
}
