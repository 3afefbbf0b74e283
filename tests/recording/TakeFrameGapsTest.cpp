#include "recording/TakeFrameGaps.h"

#include <gtest/gtest.h>

#include <vector>

// A steady camera leaves nothing to say, nor does ordinary jitter; a frozen picture and frames
// the capture queue dropped are counted with the longest gap.
TEST(TakeFrameGaps, CountsFramesMissingFromFrozenOrDroppedPictures)
{
    struct Case {
        const char *name;
        std::vector<double> times;
        int64_t queueDropped;
        int64_t missing;
        double longest;
    };
    auto steady = [](int frames, double jitter) {
        std::vector<double> times;
        for (int i = 0; i < frames; ++i)
            times.push_back(i / 30.0 + ((i % 2) ? jitter : 0));
        return times;
    };
    std::vector<double> frozen = steady(60, 0);
    for (double &t : frozen)
        if (t > 1.0)
            t += 0.5; // 15 frames' worth of a still picture
    const Case cases[] = {
        {"steady", steady(300, 0), 0, 0, 0},
        {"jittery", steady(300, 0.008), 0, 0, 0},
        {"frozen half a second", frozen, 0, 15, 0.5 + 1 / 30.0},
        {"dropped by the queue", steady(30, 0), 4, 4, 0},
        {"too short to judge", {0.0, 1.0}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TakeFrameGaps gaps;
        for (double t : c.times)
            gaps.add(t);
        gaps.addDropped(c.queueDropped);
        EXPECT_EQ(gaps.framesMissing(), c.missing);
        EXPECT_NEAR(gaps.longestGap(), c.longest, 0.002);
        EXPECT_EQ(gaps.summary().isEmpty(), c.missing == 0) << gaps.summary().toStdString();
        gaps.clear();
        EXPECT_EQ(gaps.framesMissing(), 0);
    }
}
