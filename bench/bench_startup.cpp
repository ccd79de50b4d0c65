// Start-up to the first painted window, and peak memory, of the application
// against a minimal window of the same size with one label, run in turn several
// times in the same run; medians are printed. Each program prints the monotonic
// clock at its first paint; the time counts from just before the fork.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
struct TRun {
    double paintMs = -1;
    double rssMb = 0;
};

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TRun RunOnce(const std::string& program, const std::string& workDir)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const long long start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(workDir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.rssMb = usage.ru_maxrss / 1024.0;
    const long long painted = std::atoll(text.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || painted <= 0)
        std::fprintf(stderr, "%s ended badly (%d) or never painted\n", program.c_str(), status);
    else
        run.paintMs = double(painted - start) / 1e6;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s APP BASELINE WORKDIR\n", argv[0]);
        return 2;
    }
    constexpr int kRuns = 15;
    const std::string workDir = argv[3];
    std::vector<double> appMs, appRss, baseMs, baseRss;
    // The first runs create the working directories and warm the file cache.
    RunOnce(argv[1], workDir);
    RunOnce(argv[2], workDir);
    for (int i = 0; i < kRuns; ++i) {
        const TRun app = RunOnce(argv[1], workDir);
        const TRun base = RunOnce(argv[2], workDir);
        if (app.paintMs < 0 || base.paintMs < 0)
            return 1;
        appMs.push_back(app.paintMs);
        appRss.push_back(app.rssMb);
        baseMs.push_back(base.paintMs);
        baseRss.push_back(base.rssMb);
    }
    std::printf("startup_paint_ms=%.1f\n", Median(appMs));
    std::printf("baseline_paint_ms=%.1f\n", Median(baseMs));
    std::printf("startup_paint_ratio=%.2f\n", Median(appMs) / Median(baseMs));
    std::printf("startup_rss_mb=%.1f\n", Median(appRss));
    std::printf("baseline_rss_mb=%.1f\n", Median(baseRss));
    std::printf("rss_ratio=%.2f\n", Median(appRss) / Median(baseRss));
    return 0;
}
