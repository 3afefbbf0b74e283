/*
 * Holds two pieces of work open and ends them one at a time, checking that the bounded wait gives
 * false while either lives and true once both are gone.
 */
#include "platform/LingeringWork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

TEST(LingeringWorkTest, TheWaitEndsWhenTheLastWorkEndsAndNotBefore)
{
    ASSERT_TRUE(LingeringWork::waitForAll(10s)) << "another test left work running";
    auto first = std::make_unique<LingeringWork>();
    auto second = std::make_unique<LingeringWork>();
    EXPECT_FALSE(LingeringWork::waitForAll(20ms));
    first.reset();
    EXPECT_FALSE(LingeringWork::waitForAll(20ms)) << "one piece of work still runs";

    // Work ending on another thread wakes the wait, long before its bound.
    std::thread ending([work = std::move(second)]() mutable {
        std::this_thread::sleep_for(50ms);
        work.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LingeringWork::waitForAll(30s));
    // The work ends after about 50 ms, so 20 s separates being woken from sitting out the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ending.join();
}
