/*
 * Stateless inline helpers for the benchmarks. CPU time adds user and system time, and Percentile
 * works on its own sorted copy.
 */
#pragma once
// What every benchmark measures with: process CPU time, percentiles, milliseconds.
#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <vector>

inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // The index is p times the count, capped at the last element. With 10 values, p=0.5 picks
    // index 5, p=0.95 picks 9 and p=1 also picks 9. Values must not be empty.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

inline double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
