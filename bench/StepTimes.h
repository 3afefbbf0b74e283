#pragma once

// Tracking steps timed both ways: by wall clock, which on a busy machine counts the time the
// thread waited for a core, and by the thread's CPU time, which is what the step costs. Each
// step's kind says which detection passes ran in it. Header-only: benchmarks are one file each.

#include "Measures.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

struct StepTimes
{
    std::vector<double> wall, cpu, passCpu;  // ms
    std::vector<std::string> kinds;

    void add(double wallMs, double cpuMs, double passMs, std::string kind)
    {
        wall.push_back(wallMs);
        cpu.push_back(cpuMs);
        passCpu.push_back(passMs);
        kinds.push_back(std::move(kind));
    }
    void append(const StepTimes &other)
    {
        wall.insert(wall.end(), other.wall.begin(), other.wall.end());
        cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end());
        passCpu.insert(passCpu.end(), other.passCpu.begin(), other.passCpu.end());
        kinds.insert(kinds.end(), other.kinds.begin(), other.kinds.end());
    }
    size_t size() const { return cpu.size(); }

    // "wall clock median, 99th percentile, slowest; thread CPU the same" in ms.
    void print(const char *indent, const char *label) const
    {
        if (cpu.empty())
            return;
        std::printf("%s%s, %zu steps: wall clock median %.2f ms, 99th percentile %.2f, slowest %.2f; thread CPU "
                    "median %.2f ms, 99th percentile %.2f, slowest %.2f\n",
                    indent, label, size(), percentile(wall, 0.5), percentile(wall, 0.99), percentile(wall, 1),
                    percentile(cpu, 0.5), percentile(cpu, 0.99), percentile(cpu, 1));
    }

    // The `n` dearest steps by CPU time: their kind and how much of it the detection passes took.
    void printSlowest(const char *indent, size_t n) const
    {
        std::vector<size_t> order(size());
        std::iota(order.begin(), order.end(), size_t(0));
        n = std::min(n, order.size());
        std::partial_sort(order.begin(), order.begin() + long(n), order.end(),
                          [&](size_t a, size_t b) { return cpu[a] > cpu[b]; });
        for (size_t i = 0; i < n; ++i) {
            const size_t k = order[i];
            std::printf("%s%.2f ms CPU (wall %.2f), passes %.2f ms: %s\n", indent, cpu[k], wall[k], passCpu[k],
                        kinds[k].c_str());
        }
    }
};
