#include "story/layers/TDDoubleAnimation.h"

#include <gtest/gtest.h>

TEST(TDDoubleAnimation, ValueAtClampsAndInterpolates)
{
    const struct
    {
        double start, stop;
        float from, to;
        double time;
        float value;
    } cases[] = {
        {1, 3, 0, 10, 0.5, 0},    // before the start
        {1, 3, 0, 10, 1, 0},      // at the start
        {1, 3, 0, 10, 2, 5},      // halfway
        {1, 3, 0, 10, 3, 10},     // at the stop
        {1, 3, 0, 10, 99, 10},    // after
        {0, 4, 1, -1, 1, 0.5f},   // falling
        {2, 2, 3, 7, 2, 3},       // no span: the from-value at the instant
        {2, 2, 3, 7, 1.9, 3},
        {2, 2, 3, 7, 2.1f, 7},
        {5, 3, 1, 2, 4, 1},       // stop before start: from before the start...
        {5, 3, 1, 2, 5, 2},       // ...to from the start on
        {-2, 2, 0, 1, 0, 0.5f},   // negative start
    };
    for (const auto &c : cases) {
        TDDoubleAnimation animation;
        animation.setStartStamp(c.start);
        animation.setStopStamp(c.stop);
        animation.setFromValue(c.from);
        animation.setToValue(c.to);
        EXPECT_FLOAT_EQ(animation.valueAt(c.time), c.value)
            << c.start << ".." << c.stop << " at " << c.time;
    }
}

TEST(TDDoubleAnimation, ActiveFromItsStartUpToButNotAtItsStop)
{
    TDDoubleAnimation animation;
    animation.setStartStamp(1);
    animation.setStopStamp(2);
    EXPECT_FALSE(animation.isActiveAt(0.999));
    EXPECT_TRUE(animation.isActiveAt(1));
    EXPECT_TRUE(animation.isActiveAt(1.999));
    EXPECT_FALSE(animation.isActiveAt(2));
}
