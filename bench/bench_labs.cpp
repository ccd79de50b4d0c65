// Lab figures: uploading a file, CPU while a once run waits, STOP to the stop
// frame, and deleting an event of a big file. Each beside a baseline of the same run.
#include "benchfigures.h"
#include "labrig.h"
#include "labs/labstore.h"
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono;

namespace {
// PLAY to the mode frame that follows the upload.
double UploadMs(int events)
{
    // One LabEvent per step; PLAY uploads them all, and frame number `events` (zero-based) is the
    // mode frame that follows the upload.
    TLabRig rig;
    for (int i = 1; i <= events; ++i)
        rig.file.push_back(LabEvent(i, 3, 500, 1));
    const auto pressed = steady_clock::now();
    rig.lab.PlayOnce();
    rig.WaitFrames(events + 1, seconds(30));
    const double ms = Ms(rig.kit.Frames().at(events).at - pressed);
    // A second PlayOnce acts as STOP; waiting for the loop's end keeps it from running into the
    // next measure.
    rig.lab.PlayOnce();
    rig.WaitLoopEnd();
    return ms;
}

// The same number of frames through the socket with its 100 ms pacing, nothing else.
double PacedFramesMs(int frames)
{
    TKitReceiver kit;
    TKitSocket socket(kit.Endpoint());
    const auto start = steady_clock::now();
    // The loop runs from 0 through `frames`, sending frames + 1 bytes, as many as the upload waits
    // for; for example, 10 gives 11.
    for (int i = 0; i <= frames; ++i)
        SendKitByte(socket, 3, 2, 2);
    kit.WaitForCount(frames + 1, seconds(30));
    return Ms(kit.Frames().at(frames).at - start);
}

void Print(const char* name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

void RenumberFigures()
{
    constexpr int kEvents = 1000;
    // On the disk the store lives on: a memory file system would hide the syncs.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_labs-XXXXXX")));
    // The directory is under the current one, so the store's syncs hit a real disk.
    TDMdatabase dm(dir.path());
    dm.FormCreate();
    dm.init();
    const std::unique_ptr<TFDQuery> query(dm.getFDQuery());
    const int file = LabStore::CreateLabFile(*query, ZVORA_LABLED, QStringLiteral("grande"));
    QSqlDatabase db = query->Connection();
    // The 1000 rows go in one transaction so setup stays quick; only the deletes are timed.
    db.transaction();
    for (int i = 1; i <= kEvents; ++i)
        QSqlQuery(db).exec(
            QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder) VALUES (%1, %2)").arg(file).arg(i));
    db.commit();
    const auto firstEvent = [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT MIN(ID) FROM TabEventos WHERE IDArquivo = %1").arg(file));
        q.next();
        return q.value(0).toInt();
    };
    // Each of three runs first appends one event, back to 1000, then times `work`; `times[1]` of
    // the sorted three is the median.
    const auto median = [&](const std::function<void()>& work) {
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            LabStore::AppendEvent(*query, file, ZVORA_LABLED); // back to 1000 events
            QElapsedTimer timer;
            timer.start();
            work();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    // One event is removed up front, so the first append brings the file back to exactly 1000.
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM TabEventos WHERE ID = %1").arg(firstEvent()));
    Print("renumber_delete_1000_ms", median([&] { LabStore::DeleteEvent(*query, file, firstEvent()); }));
    // Each row committed alone, as a plain walk over the rows does.
    Print("baseline_renumber_delete_1000_row_commits_ms", median([&] {
              DeleteWhere(*query, QStringLiteral("TabEventos"), QStringLiteral("ID"), QString::number(firstEvent()));
              FindID(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QString::number(file));
              int n = 1;
              // Each Edit and Post writes one row, so a delete costs one commit per remaining row.
              for (query->First(); !query->Eof(); query->Next()) {
                  query->Edit();
                  query->SetFieldByName(QStringLiteral("EvtOrder"), n++);
                  query->Post();
              }
              query->Close();
          }));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    for (int events : {10, 50}) {
        const double upload = UploadMs(events);
        const double paced = PacedFramesMs(events);
        std::printf("lab_upload_%d_ms=%.1f\nbaseline_%d_paced_frames_ms=%.1f\n", events, upload, events, paced);
    }

    {
        TLabRig rig;
        // Two events of 5000 each make the run's 10 s; the 9 s sleep ends before it does.
        rig.file = {LabEvent(1, 3, 5000, 2), LabEvent(2, 5, 5000, 0)};
        rig.lab.PlayOnce();
        rig.WaitFrames(3);
        const double cpu0 = CpuSeconds();
        const auto t0 = steady_clock::now();
        std::this_thread::sleep_for(milliseconds(9000)); // the run's 10 s end after this
        // CPU seconds over wall seconds, as a percent: for example, 0.09 s of CPU in 9 s gives
        // 1.0.
        const double cpu = (CpuSeconds() - cpu0) / duration<double>(steady_clock::now() - t0).count() * 100;
        Print("lab_run_wait_cpu_percent", cpu);
        rig.WaitFrames(5, seconds(3));
        rig.WaitLoopEnd();

        std::atomic<bool> stop{false};
        const double spin0 = CpuSeconds();
        const auto s0 = steady_clock::now();
        std::thread spinner([&] {
            // What an Update polled without pause costs.
            while (!stop.load(std::memory_order_relaxed))
                TLabs::TimeoutCheck(10000, s0);
        });
        std::this_thread::sleep_for(seconds(1));
        stop = true;
        spinner.join();
        Print("baseline_polling_update_cpu_percent",
              (CpuSeconds() - spin0) / duration<double>(steady_clock::now() - s0).count() * 100);
    }

    {
        constexpr int kSamples = 40;
        TLabRig rig;
        rig.file = {LabEvent(1, 2, 300, 885)};
        rig.lab.PlayLoop();
        std::vector<double> stops;
        for (int i = 0; i < kSamples; ++i) {
            // Clearing the kit's frames makes index 2 the frame that follows STOP in every sample.
            rig.kit.Clear();
            rig.lab.PlayOnce();
            rig.WaitFrames(2);
            std::this_thread::sleep_for(milliseconds(150)); // the loop sleeps in the run
            const auto pressed = steady_clock::now();
            rig.lab.PlayOnce();
            rig.WaitFrames(3);
            stops.push_back(Ms(rig.kit.Frames().at(2).at - pressed));
            rig.WaitLoopEnd();
        }
        Print("lab_stop_to_frame_p50_ms", Percentile(stops, 0.50));
        Print("lab_stop_to_frame_p99_ms", Percentile(stops, 0.99));

        TKitReceiver kit;
        TKitSocket socket(kit.Endpoint());
        // The pacer does nothing, so each byte leaves at once: the bare UDP time without the 100
        // ms pacing.
        socket.SetPacer([](milliseconds) {});
        std::vector<double> udp;
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(milliseconds(150));
            // The count before sending makes index `count` the frame this send produces.
            const int count = kit.Count();
            const auto at = steady_clock::now();
            SendKitByte(socket, 3, 1, 1);
            kit.WaitForCount(count + 1, seconds(5));
            udp.push_back(Ms(kit.Frames().at(count).at - at));
        }
        Print("baseline_udp_p50_ms", Percentile(udp, 0.50));
        Print("baseline_udp_p99_ms", Percentile(udp, 0.99));
    }

    try {
        RenumberFigures();
    } catch (const TDataError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
