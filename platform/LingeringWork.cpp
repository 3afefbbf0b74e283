#include "platform/LingeringWork.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Never destroyed: lingering work may end while the process exits.
struct Count {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool waitedAtExit = false; // the application's end will wait for what runs
};

Count &count()
{
    static Count *const count = new Count;
    return *count;
}

void waitAtExit()
{
    {
        std::lock_guard lock(count().mutex);
        count().waitedAtExit = false;
    }
    if (!LingeringWork::waitForAll(LingeringWork::kWaitAtExit))
        SystemLog::write(QStringLiteral("A device was still opening or closing as the program ended."));
}

}

LingeringWork::LingeringWork()
{
    bool registerWait = false;
    {
        std::lock_guard lock(count().mutex);
        ++count().running;
        registerWait = !std::exchange(count().waitedAtExit, true);
    }
    // The application object's end runs it, while everything the work may touch still exists.
    if (registerWait)
        qAddPostRoutine(waitAtExit);
}

LingeringWork::~LingeringWork()
{
    std::lock_guard lock(count().mutex);
    --count().running;
    count().ended.notify_all();
}

bool LingeringWork::waitForAll(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(count().mutex);
    return count().ended.wait_for(lock, timeout, [] { return count().running == 0; });
}
