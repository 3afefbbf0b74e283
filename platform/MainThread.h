#pragma once

#include <functional>

// Running work on the application's main thread from any thread.
class MainThread
{
public:
    static bool isCurrent();
    // Queues `work` for the main thread's event loop and returns at once.
    static void post(std::function<void()> work);
    // Runs `work` on the main thread and returns when it is done; runs it directly when called
    // on the main thread. The main thread must be running its event loop or this blocks.
    static void invokeAndWait(std::function<void()> work);
};
