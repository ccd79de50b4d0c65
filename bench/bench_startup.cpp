// Start-up time and peak memory of the application against a minimal window,
// each run several times in turn; medians are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct TRun {
    double ms;
    double rssMb;
};

TRun RunOnce(const std::string& program, const std::string& workDir)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended badly (%d)\n", program.c_str(), status);
    return {ms, usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s APP BASELINE BASELINE_WITH_TEXT WORKDIR\n", argv[0]);
        return 2;
    }
    constexpr int kRuns = 15;
    const std::string workDir = argv[4];
    std::vector<double> appMs, appRss, baseMs, baseRss, textMs, textRss;
    RunOnce(argv[1], workDir); // the first run creates the working directories
    for (int i = 0; i < kRuns; ++i) {
        const TRun app = RunOnce(argv[1], workDir);
        const TRun base = RunOnce(argv[2], workDir);
        const TRun text = RunOnce(argv[3], workDir);
        appMs.push_back(app.ms);
        appRss.push_back(app.rssMb);
        baseMs.push_back(base.ms);
        baseRss.push_back(base.rssMb);
        textMs.push_back(text.ms);
        textRss.push_back(text.rssMb);
    }
    std::printf("startup_ms=%.1f\n", Median(appMs));
    std::printf("baseline_startup_ms=%.1f\n", Median(baseMs));
    std::printf("startup_rss_mb=%.1f\n", Median(appRss));
    std::printf("baseline_rss_mb=%.1f\n", Median(baseRss));
    std::printf("startup_ratio=%.2f\n", Median(appMs) / Median(baseMs));
    std::printf("rss_ratio=%.2f\n", Median(appRss) / Median(baseRss));
    std::printf("baseline_text_startup_ms=%.1f\n", Median(textMs));
    std::printf("baseline_text_rss_mb=%.1f\n", Median(textRss));
    std::printf("startup_ratio_vs_text=%.2f\n", Median(appMs) / Median(textMs));
    std::printf("rss_ratio_vs_text=%.2f\n", Median(appRss) / Median(textRss));
    return 0;
}
