/*
 * Starts worker threads that hand work to the main thread, which has to keep processing events
 * meanwhile or that work would not run. Atomic flags tell it when to stop, and each worker is
 * waited for before it is deleted.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {
// Runs the main thread's events until `done` is set (or five seconds pass).
void processEventsUntil(const std::atomic<bool> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}

TEST(MainThread, PostedWorkRunsOnTheMainThread)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    QThread *worker = QThread::create([&] {
        EXPECT_FALSE(MainThread::isCurrent());
        MainThread::post([&] {
            onMain = MainThread::isCurrent();
            ran = true;
        });
    });
    worker->start();
    processEventsUntil(ran);
    worker->wait();
    delete worker;
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(MainThread, InvokeAndWaitReturnsAfterTheWorkIsDone)
{
    int value = 0;
    MainThread::invokeAndWait([&] { value = 1; }); // on the main thread: at once
    EXPECT_EQ(value, 1);

    std::atomic<bool> finished{false};
    QThread *worker = QThread::create([&] {
        MainThread::invokeAndWait([&] { value = 2; });
        EXPECT_EQ(value, 2);
        finished = true;
    });
    worker->start();
    // The worker blocks in invokeAndWait until its work has run here, so events must be processed
    // before wait(), or neither thread could go on.
    processEventsUntil(finished);
    worker->wait();
    delete worker;
    EXPECT_TRUE(finished);
}
