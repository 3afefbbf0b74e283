/*
 * Shifts the system clock's Unix time to seconds since 2001, unless a pinned clock, guarded by a
 * mutex, answers instead.
 */
#include "platform/ReferenceDate.h"

#include <chrono>
#include <mutex>

namespace {
constexpr double kUnixTo2001 = 978307200.0;
std::mutex clockMutex;
std::function<double()> &testClock()
{
    static std::function<double()> clock;
    return clock;
}
}

double ReferenceDate::fromUnixSeconds(double unixSeconds)
{
    return unixSeconds - kUnixTo2001;
}

double ReferenceDate::now()
{
    {
        std::lock_guard lock(clockMutex);
        // Runs with the mutex held, so a pinned clock must not call now() or setClock() itself.
        if (testClock())
            return testClock()();
    }
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    return fromUnixSeconds(duration<double>(since).count());
}

void ReferenceDate::setClock(std::function<double()> clock)
{
    std::lock_guard lock(clockMutex);
    testClock() = std::move(clock);
}
