#include "platform/capture/CaptureClock.h"

#include <chrono>

int64_t CaptureClock::nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
