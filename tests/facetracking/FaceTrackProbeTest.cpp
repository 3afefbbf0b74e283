#include "facetracking/core/FaceTrackProbe.h"

#include <gtest/gtest.h>

#include <cctype>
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
// taken off to the chin or a lip must not move the place the others meet at.
TEST_P(AgreedPlace, isWhereMostEstimatesMeet)
{
    const AgreedCase &c = GetParam();
    const cv::Point2f agreed = FaceTrackProbe::agreedPlace(c.found);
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
                    AgreedCase{"four, two on each side", {{60, 96}, {61, 97}, {67, 105}, {68, 106}}, {64, 101}},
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

} // namespace
