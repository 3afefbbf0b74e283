#pragma once

#include <chrono>

// Counts work on a thread of its own that may outlive whoever started it: a device opening
// given up on, a device read that did not stop in time. While one is alive the application's
// end waits for it, for a bounded time, so it does not run on while the program's objects are
// being destroyed. Construct one before the thread starts and let the thread own it to its end.
class LingeringWork
{
public:
    LingeringWork();
    ~LingeringWork();
    LingeringWork(const LingeringWork &) = delete;
    LingeringWork &operator=(const LingeringWork &) = delete;

    // Waits up to `timeout` for every piece of work counted; true when none is left.
    static bool waitForAll(std::chrono::milliseconds timeout);

    // How long the application's end waits: a device that answers later than this is left to
    // the system, which closes it with the process.
    static constexpr std::chrono::seconds kWaitAtExit{2};
};
