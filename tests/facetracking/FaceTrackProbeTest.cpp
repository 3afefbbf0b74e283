#include "facetracking/core/FaceTrackProbe.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

namespace {

struct AgreedCase
{
    const char *what;
    PointList found;
    cv::Point2f agreed;
};

void PrintTo(const AgreedCase &c, std::ostream *os)
{
    *os << c.what;
}

class AgreedPlace : public testing::TestWithParam<AgreedCase>
{
};

// The mouth's estimates from its starts (canonical pixels about the model point (64, 102)): one
// taken off to the chin or a lip must not move the place the others meet at, and two on another
// feature must not pull it half way there.
TEST_P(AgreedPlace, isWhereMostEstimatesMeet)
{
    const AgreedCase &c = GetParam();
    const cv::Point2f agreed = FaceTrackProbe::agreedPlace(c.found, {64, 102});
    EXPECT_NEAR(agreed.x, c.agreed.x, 1e-5) << c.what;
    EXPECT_NEAR(agreed.y, c.agreed.y, 1e-5) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FaceTrackProbe, AgreedPlace,
    testing::Values(AgreedCase{"one estimate", {{63.5f, 101}}, {63.5f, 101}},
                    AgreedCase{"three, one on the chin", {{64, 100}, {65, 99}, {63, 118}}, {64, 100}},
                    AgreedCase{"three, one on the upper lip beside", {{62, 103}, {74, 94}, {63, 104}}, {63, 103}},
                    // An even count takes the middle two, so one far estimate moves it by half a
                    // step at most.
                    AgreedCase{"four, one on the chin", {{64, 100}, {66, 98}, {63, 99}, {64, 121}}, {64, 99.5f}},
                    // Two and two on features apart: the pair nearer the model point, not the
                    // middle between them, which lies on neither.
                    AgreedCase{"two on the upper lip, two on the mouth", {{64, 91}, {70, 90}, {64, 106}, {65, 108}}, {64.5f, 107}},
                    AgreedCase{"two on the mouth, two on the chin", {{62, 98}, {64, 100}, {63, 110}, {66, 112}}, {63.5f, 99}},
                    // A webcam clip's open mouth: its estimates scatter this far about it.
                    AgreedCase{"two and two about one mouth", {{64.5f, 106}, {62, 99.5f}, {62.5f, 98.5f}, {62, 108.5f}}, {62.25f, 102.75f}},
                    // An odd count has a middle estimate of its own.
                    AgreedCase{"three, two on the lip", {{64, 90}, {65, 91}, {64, 107}}, {64, 91}},
                    // Each coordinate on its own: a turned mouth found beside by the nose's start
                    // and low by the start below still lands between them.
                    AgreedCase{"coordinates apart", {{64, 102}, {72, 101}, {64, 108}, {66, 103}}, {65, 102.5f}},
                    AgreedCase{"none", {}, {0, 0}}),
    [](const testing::TestParamInfo<AgreedCase> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

struct PairCase
{
    const char *what;
    PointList placed;
    bool oneEye;
};

void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << c.what;
}

class TiltedByOneEye : public testing::TestWithParam<PairCase>
{
};

// The model points (canonical pixels), turned by `degrees` about the nose as a rolled head is.
PointList rolled(double degrees)
{
    const double a = degrees * CV_PI / 180, c = std::cos(a), s = std::sin(a);
    PointList out;
    for (const cv::Point2f p : {cv::Point2f(40, 52), cv::Point2f(88, 52), cv::Point2f(64, 74), cv::Point2f(64, 102)}) {
        const cv::Point2f d = p - cv::Point2f(64, 74);
        out.emplace_back(float(64 + c * d.x - s * d.y), float(74 + s * d.x + c * d.y));
    }
    return out;
}

// A pair sloped by one eye on a lid, a brow or a cheek is levelled; a rolled head, whose mouth
// rolls with the pair, must be left as it was placed.
TEST_P(TiltedByOneEye, tellsOneEyeOffFromARolledHead)
{
    const PairCase &c = GetParam();
    EXPECT_EQ(FaceTrackProbe::tiltedByOneEye(c.placed), c.oneEye) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FaceTrackProbe, TiltedByOneEye,
    testing::Values(PairCase{"level", {{40, 52}, {88, 52}, {64, 74}, {64, 102}}, false},
                    PairCase{"left eye on the cheek", {{40, 60}, {88, 52}, {64, 74}, {64, 102}}, true},
                    PairCase{"right eye on the brow", {{40, 52}, {88, 45}, {64, 74}, {64, 102}}, true},
                    PairCase{"one eye a little low", {{40, 56}, {88, 52}, {64, 74}, {64, 102}}, false},
                    PairCase{"head rolled 10 degrees", rolled(10), false},
                    PairCase{"head rolled -12 degrees", rolled(-12), false},
                    // A mouth a few pixels beside the box's middle does not make it a roll.
                    PairCase{"one eye low, mouth a little beside", {{40, 60}, {88, 52}, {64, 74}, {62, 102}}, true},
                    PairCase{"one eye low, mouth beside as far as a roll", {{40, 60}, {88, 52}, {64, 74}, {72, 102}}, false},
                    PairCase{"no mouth", {{40, 60}, {88, 52}, {64, 74}}, false}),
    [](const testing::TestParamInfo<PairCase> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

struct HeldCase
{
    const char *what;
    cv::Point2f estimate, fromViews, held;
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.what;
}

class HeldUnderViews : public testing::TestWithParam<HeldCase>
{
};

// Canonical pixels: an estimate may settle below the views' nose or mouth, or a little above it,
// as it likes; one that rises onto the feature above is held just above the views' place, and
// only down the face, since the views' place across is as much a mean as the estimate.
TEST_P(HeldUnderViews, keepsTheEstimateOffTheFeatureAbove)
{
    const HeldCase &c = GetParam();
    const cv::Point2f held = FaceTrackProbe::heldUnderViews(c.estimate, c.fromViews);
    EXPECT_FLOAT_EQ(held.x, c.held.x) << c.what;
    EXPECT_FLOAT_EQ(held.y, c.held.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FaceTrackProbe, HeldUnderViews,
    testing::Values(HeldCase{"mouth settled lower, a long face", {65, 111}, {64, 103}, {65, 111}},
                    HeldCase{"mouth a little above", {63, 101}, {64, 103}, {63, 101}},
                    HeldCase{"mouth just the allowed rise above", {64, 100}, {64, 103}, {64, 100}},
                    HeldCase{"mouth on the nose's base", {66, 96.5f}, {64, 103.5f}, {66, 100.5f}},
                    HeldCase{"nose on the bridge, turned aside", {71, 70}, {68, 78}, {71, 75}}),
    [](const testing::TestParamInfo<HeldCase> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

} // namespace
