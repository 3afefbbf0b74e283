/*
 * Checks the point tracker in two ways. A table of motions goes straight into
 * TrackFrame::limitMotion, which needs no image, while generated textures moved by a known amount
 * go through setPoints and then track. Results are read back from trackedPoints, which has one
 * entry per point given to setPoints and none for the anchors above the eyes.
 */
#include "facetracking/core/TrackFrame.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// Eyes 48 apart, so the anchors sit 12 above them.
const PointList kStart = {{100, 100}, {148, 100}, {124, 130}, {124, 150}, {100, 88}, {148, 88}};

struct LimitCase
{
    const char *name;
    cv::Point2f motion[6];    // eye 0, eye 1, nose, mouth, anchor 0, anchor 1
    cv::Point2f expected[4];  // the landmarks' motions after the limits
};

// Worked lengths: in the first case eye 0 moves 10 against the nose's 4, so it is scaled by 0.4 to
// (2.4, 3.2) and keeps its direction. In the second the mouth moves 7, over 4 + 2, and drops to 4.
// In the fifth the anchors' 10 lifts the limit on the eyes, yet the mouth is still held to the
// eyes' 3.
const LimitCase kLimitCases[] = {
    {"eye ahead of a slow face is cut back to the nose",
     {{6, 8}, {3, 0}, {4, 0}, {0, 0}, {0, 4}, {0, 3}},
     {{2.4f, 3.2f}, {3, 0}, {4, 0}, {0, 0}}},
    {"mouth more than 2 ahead is cut back to the largest motion, not to it plus 2",
     {{4, 0}, {0, 3}, {0, 2}, {7, 0}, {0, 4}, {0, 4}},
     {{4, 0}, {0, 3}, {0, 2}, {4, 0}}},
    {"mouth within 2 of the others is left alone",
     {{4, 0}, {0, 3}, {0, 2}, {5.5f, 0}, {0, 4}, {0, 4}},
     {{4, 0}, {0, 3}, {0, 2}, {5.5f, 0}}},
    {"a nose moving 8 or more limits nothing",
     {{12, 0}, {0, 1}, {9, 0}, {0, 20}, {0, 0}, {0, 0}},
     {{12, 0}, {0, 1}, {9, 0}, {0, 20}}},
    {"fast anchors free the eyes but not the mouth",
     {{3, 0}, {0, 3}, {2, 0}, {6, 0}, {10, 0}, {10, 0}},
     {{3, 0}, {0, 3}, {2, 0}, {3, 0}}},
    {"motions exactly at the limits are kept",
     {{0, 5}, {5, 0}, {3, 4}, {0, 7}, {0, 0}, {0, 0}},
     {{0, 5}, {5, 0}, {3, 4}, {0, 7}}},
};

class LimitMotion : public testing::TestWithParam<LimitCase>
{
};

TEST_P(LimitMotion, followsTheRule)
{
    const LimitCase &c = GetParam();
    PointList cur = kStart;
    for (int i = 0; i < 6; ++i)
        cur[i] += c.motion[i];
    TrackFrame::limitMotion(kStart, cur);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cur[i].x - kStart[i].x, c.expected[i].x, 1e-4) << "landmark " << i;
        EXPECT_NEAR(cur[i].y - kStart[i].y, c.expected[i].y, 1e-4) << "landmark " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TrackFrame, LimitMotion, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used instead of the sentence in name.
                             return "case" + std::to_string(info.index);
                         });

// Smooth random texture: enough structure everywhere for the flow to lock on.
cv::Mat texture(cv::Size size)
{
    cv::Mat noise(size, CV_8UC1);
    // A fixed seed gives the same image on every run.
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
    // Blurring pulls the noise towards mid grey, so it is stretched back to the full range to
    // regain contrast.
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise;
}

cv::Mat shifted(const cv::Mat &image, float dx, float dy)
{
    cv::Mat out;
    const cv::Matx23f m(1, 0, dx, 0, 1, dy);
    // Without WARP_INVERSE_MAP the matrix is taken as the forward map: what was at (x, y) moves to
    // (x + dx, y + dy).
    cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

TEST(TrackFrame, followsATranslatedFrame)
{
    const cv::Mat prev = texture({320, 240});
    const cv::Mat cur = shifted(prev, 3, -2);
    TrackFrame flow;
    flow.setPoints({{130, 100}, {178, 100}, {154, 130}, {154, 150}});
    ASSERT_TRUE(flow.track(prev, cur));
    ASSERT_EQ(flow.trackedPoints().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(flow.trackedPoints()[i].x, flow.inputPoints()[i].x + 3, 0.1) << i;
        EXPECT_NEAR(flow.trackedPoints()[i].y, flow.inputPoints()[i].y - 2, 0.1) << i;
    }
}

TEST(TrackFrame, failsWithoutFourPointsOrWhenAnAnchorIsLost)
{
    const cv::Mat prev = texture({320, 240});
    const cv::Mat cur = shifted(prev, 1, 1);
    TrackFrame flow;
    flow.setPoints({{130, 100}, {178, 100}, {154, 130}});
    EXPECT_FALSE(flow.track(prev, cur));
    EXPECT_EQ(flow.trackedPoints(), PointList(3, cv::Point2f(0, 0)));

    // Eyes 100 apart on the top row put both anchors 25 pixels above the frame.
    flow.setPoints({{50, 5}, {150, 5}, {100, 40}, {100, 60}});
    // At a quarter of the eye distance the anchors land at y = 5 - 25 = -20. Losing them fails the
    // whole track although the four given points lie inside the frame.
    EXPECT_FALSE(flow.track(prev, cur));
    EXPECT_EQ(flow.trackedPoints(), PointList(4, cv::Point2f(0, 0)));
}

TEST(TrackFrame, setPointsKeepsTrackedEntriesAndPadsNewOnes)
{
    const cv::Mat prev = texture({320, 240});
    TrackFrame flow;
    flow.setPoints({{130, 100}, {178, 100}, {154, 130}, {154, 150}});
    ASSERT_TRUE(flow.track(prev, prev));
    // Copied before setPoints grows the tracker's list to five entries.
    const PointList tracked = flow.trackedPoints();
    flow.setPoints({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    ASSERT_EQ(flow.trackedPoints().size(), 5u);
    EXPECT_EQ(PointList(flow.trackedPoints().begin(), flow.trackedPoints().begin() + 4), tracked);
    EXPECT_EQ(flow.trackedPoints()[4], cv::Point2f(0, 0));
}

} // namespace
