#pragma once

// How long the main loop is held: a 1 ms timer notes the wall time between two of its passes
// (what a person waits for) and the main thread's own CPU time over that stretch (what the
// program spends there, whatever else the machine runs). Header-only: benchmarks are one file each.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

class MainLoopWatch
{
public:
    MainLoopWatch()
    {
        m_pass.setInterval(1);
        QObject::connect(&m_pass, &QTimer::timeout, [this] { note(); });
    }

    void start()
    {
        m_longest = m_busiest = 0;
        m_since.start();
        m_cpu = threadMilliseconds();
        m_pass.start();
    }
    void stop()
    {
        m_pass.stop();
        note();
    }
    // Milliseconds.
    double longestHold() const { return m_longest; }
    double busiestStretch() const { return m_busiest; }

private:
    static double threadMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + now.tv_nsec / 1e6;
    }
    void note()
    {
        const double cpu = threadMilliseconds();
        m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
        m_busiest = std::max(m_busiest, cpu - m_cpu);
        m_since.restart();
        m_cpu = cpu;
    }

    QTimer m_pass;
    QElapsedTimer m_since;
    double m_cpu = 0;
    double m_longest = 0;
    double m_busiest = 0;
};
