#pragma once

// The clocks and the order statistic the benchmarks report. Header-only: benchmarks are one file
// each.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <vector>

// CPU seconds of the calling thread: what it spent, whatever else the machine runs.
inline double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of the whole process, user and system: what a person's machine spends on it.
inline double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The value at share `p` (0..1) of the sorted values; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}
