// How long the user-interface thread is kept busy while the user does what used to
// make it wait for the kit or for NetworkManager. The probe is a timer that should
// tick every 5 ms on that thread; a figure is the longest gap between two ticks,
// less the 5 ms, over a few tries of each case. The baseline is the same probe in
// an idle window, in the same run.
#include "app/nmconnectivity.h"
#include "labwindowrig.h"
#include "nmmock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

using namespace std::chrono;

namespace {
constexpr int kTries = 3;
constexpr milliseconds kTick{5};

class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(int(kTick.count()));
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        FClock.start();
        FLast = FClock.nsecsElapsed();
        FTimer.start();
    }
    double BusyMs() const { return std::max(0.0, double(FLongest) / 1e6 - double(kTick.count())); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// Runs the event loop for `span` (a real loop: it sleeps only waiting for events).
void Spin(milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The probe around `action`, done from inside the event loop as a click would be.
double Stall(const std::function<void()>& action, milliseconds settle)
{
    TStallProbe probe;
    Spin(50ms);
    QTimer::singleShot(0, action);
    Spin(settle);
    return probe.BusyMs();
}

void ClickMenu(TWindowRig& rig, enListBoxMenu entry)
{
    auto* menu = rig.Find<QListWidget>("LVMenu");
    QListWidgetItem* item = menu->item(int(entry));
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(item).center());
}

int AddBuzzerFile(TLabWindowRig& rig)
{
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Melodia"));
    rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime) VALUES (%1, 1, 0, 300)")
                 .arg(file));
    return file;
}

int AddCarFile(TLabWindowRig& rig, int units)
{
    const int file = rig.AddFile(ZVORA_LABPROG, QStringLiteral("Percurso"));
    for (int order = 1; order <= 2; ++order)
        rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, Detail, PgCarMov, PgCarVel, "
                                "PgCarCurve, PgCarTime) VALUES (%1, %2, 'carro', 2, 100, 100, %3)")
                     .arg(file)
                     .arg(order)
                     .arg(units));
    return file;
}

// A buzzer or LED file looping on the kit.
void StartLoopRun(TLabWindowRig& rig, enListBoxMenu lab)
{
    rig.Open(lab);
    rig.Click("RctLabPlayLoop");
    rig.kit.Clear();
    rig.Click("RctLabPlayOnce");
    rig.WaitFrames(2); // the event and the mode
    Spin(100ms);
}

template <class Case>
double Worst(Case measure)
{
    double worst = 0;
    for (int i = 0; i < kTries; ++i)
        worst = std::max(worst, measure());
    return worst;
}

void Print(const char* name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    Print("baseline_ui_stall_idle_max_ms", Worst([] {
              TLabWindowRig rig;
              return Stall([] {}, 500ms);
          }));

    Print("ui_stall_open_progcar_file_max_ms", Worst([] {
              TLabWindowRig rig;
              AddCarFile(rig, 1);
              rig.Choose(enListBoxMenu::LAB_PROG);
              return Stall([&] { rig.ClickItem("LVLabFiles", 0); }, 500ms);
          }));

    Print("ui_stall_leave_buzzer_loop_max_ms", Worst([] {
              TLabWindowRig rig;
              AddBuzzerFile(rig);
              StartLoopRun(rig, enListBoxMenu::LAB_BUZZER);
              return Stall([&] { rig.Click("RctLabOut"); }, 500ms);
          }));

    Print("ui_stall_deactivate_run_max_ms", Worst([] {
              TLabWindowRig rig;
              AddBuzzerFile(rig);
              StartLoopRun(rig, enListBoxMenu::LAB_BUZZER);
              return Stall([&] { rig.window->HandleApplicationEvent(TApplicationEvent::WillBecomeInactive); }, 500ms);
          }));

    Print("ui_stall_stop_progcar_step_max_ms", Worst([] {
              TLabWindowRig rig;
              AddCarFile(rig, 10);
              rig.Open(enListBoxMenu::LAB_PROG);
              rig.Click("RctLabPlayOnce");
              rig.WaitFrames(1);
              Spin(300ms); // in the middle of the hold
              return Stall([&] { rig.Click("RctLabPlayOnce"); }, 500ms);
          }));

    Print("ui_stall_menu_slow_network_max_ms", Worst([] {
              TNetworkManagerMock mock;
              if (!mock.Started() || !mock.JoinNetwork(kKitNetwork)) {
                  std::fprintf(stderr, "NetworkManager stand-in: %s\n", qPrintable(mock.ErrorString()));
                  return -1.0;
              }
              TWindowRigOptions options;
              options.platform = [&] { return std::make_unique<TNetworkManagerConnectivity>(mock.Connection()); };
              TWindowRig rig(kKitNetwork, options);
              // NetworkManager answers nothing for 500 ms from the click on.
              std::thread thaw;
              const double stall = Stall(
                  [&] {
                      mock.FreezeNetworkManager();
                      thaw = std::thread([&] {
                          std::this_thread::sleep_for(500ms);
                          mock.ThawNetworkManager();
                      });
                      ClickMenu(rig, enListBoxMenu::EXPLORADOR);
                  },
                  900ms);
              thaw.join();
              rig.WaitLinkChecked();
              return stall;
          }));
    return 0;
}
