#pragma once

#include <cstdint>

// The one monotonic clock that every capture time stamp is expressed on, so camera frames
// and microphone sound from different devices can be lined up against each other.
class CaptureClock
{
public:
    static int64_t nowMicroseconds();
    static double now() { return nowMicroseconds() / 1e6; }
    // The wall clock minus this clock, now: what turns a wall-clock time stamp into one here.
    static int64_t wallOffsetMicroseconds();
};
