#include "platform/capture/CaptureClock.h"

#include <chrono>

int64_t CaptureClock::nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t CaptureClock::wallOffsetMicroseconds()
{
    using namespace std::chrono;
    // The wall clock read between two readings of this one, so a preemption in between
    // shows as a wide bracket; the narrowest of a few is kept.
    int64_t best = 0;
    int64_t narrowest = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = nowMicroseconds();
        const int64_t wall = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        const int64_t after = nowMicroseconds();
        if (after - before < narrowest) {
            narrowest = after - before;
            best = wall - (before + after) / 2;
        }
    }
    return best;
}
