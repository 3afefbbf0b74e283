/*
 * Pins down the geometry, filtering and normalising helpers with small inputs whose results can be
 * worked out by hand. The tests share no changing state, only the model landmarks and the third
 * point that goes with them. The largest group covers eyeAffineTransform, whose matrix is fed to
 * affinePoint or affinePoints to see where known points land. Edge cases such as zero divisors,
 * empty matrices and points off the image are checked beside the normal ones.
 */
#include "facetracking/core/cvUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
const PointList kModelLandmarks = {{39, 49}, {87, 49}, {63, 77}, {63, 95}};
// Lies midway between the eyes, x = (39 + 87) / 2, and 0.96 of their distance below them: 49 +
// 0.96 * 48 = 95.08.
const cv::Point2f kModelThirdPoint(63.0f, 95.08f);

void expectNear(cv::Point2f actual, cv::Point2f expected, double tolerance = 1e-3)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}
}

TEST(cvUtils, RectCornersAreTopLeftBottomLeftTopRightBottomRight)
{
    // The far corners are at x + width and y + height, one past the last pixel: 10 + 30 = 40 and
    // 20 + 40 = 60.
    const PointList corners = rectCorners(cv::Rect(10, 20, 30, 40));
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(corners[0], cv::Point2f(10, 20));
    EXPECT_EQ(corners[1], cv::Point2f(10, 60));
    EXPECT_EQ(corners[2], cv::Point2f(40, 20));
    EXPECT_EQ(corners[3], cv::Point2f(40, 60));
}

TEST(cvUtils, RoundPointAddsHalfAndTruncatesTowardZero)
{
    // -0.7 + 0.5 = -0.2 truncates to 0, where a floor would give -1.
    EXPECT_EQ(roundPoint({2.5f, -0.7f}), cv::Point(3, 0));
    EXPECT_EQ(roundPoint({-1.5f, 0.49f}), cv::Point(-1, 0));
    EXPECT_EQ(roundPoint({39.6f, 10.4f}), cv::Point(40, 10));
}

TEST(cvUtils, PerspectivePointNeverDividesByZero)
{
    const Homography zeroW = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    // A zero w acts as 1e-9, so 1 becomes 1e9. The tolerance is wide because neighbouring floats
    // are 64 or more apart at this size.
    expectNear(perspectivePoint({1.0f, 2.0f}, zeroW), {1e9f, 2e9f}, 1e3);
    const Homography tinyW = {1, 0, 0, 0, 1, 0, 0, 0, 0.0000001};
    // A w of 1e-7 is small but not zero and is used as it stands: 1 / 1e-7 = 1e7.
    expectNear(perspectivePoint({1.0f, 2.0f}, tinyW), {1e7f, 2e7f}, 1);
    const Homography shift = {2, 0, 3, 0, 2, -1, 0, 0, 1};
    EXPECT_EQ(perspectivePoint({1.0f, 2.0f}, shift), cv::Point2f(5, 3));
}

TEST(cvUtils, MapPointScalesBetweenRectangles)
{
    EXPECT_EQ(mapPoint({64, 32}, cv::Rect(0, 0, 128, 128), cv::Rect(100, 50, 64, 64)), cv::Point(132, 66));
    // A source of zero width has no scale in x, so x falls on the target's left edge, 7. The
    // height still scales: 8 + 5 * 20 / 10 = 18.
    EXPECT_EQ(mapPoint({5, 5}, cv::Rect(0, 0, 0, 10), cv::Rect(7, 8, 20, 20)), cv::Point(7, 18));
}

TEST(cvUtils, EyeAffineTransformOfTheModelOntoItselfIsTheIdentity)
{
    // The model's own estimates are 46.08 from the eyes, 46 from the mouth and about 46.34 from
    // the nose. The median is 46.08, so its third point is kModelThirdPoint and nothing moves.
    const cv::Mat m = eyeAffineTransform(kModelLandmarks, kModelLandmarks);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 3);
    EXPECT_EQ(m.type(), CV_32FC1);
    expectNear(affinePoint(kModelThirdPoint, m), kModelThirdPoint);
    expectNear(affinePoint({10, 110}, m), {10, 110});
}

TEST(cvUtils, EyeAffineTransformTakesTheMedianMouthDistance)
{
    struct Case {
        cv::Point2f nose, mouth, third;
    };
    // Estimates (eye distance, mouth, nose): 96, 100, 66.21 -> 96; 96, 70, 66.21 -> 70 (both
    // below, the larger); 96, 120, 115.86 -> 115.86 (both above, the smaller).
    const Case cases[] = {
        {{50, 40}, {50, 100}, {50, 96}},
        {{50, 40}, {50, 70}, {50, 70}},
        {{50, 70}, {50, 120}, {50, 115.862f}},
    };
    for (const Case &c : cases) {
        // The fifth point is far off to show that entries after the mouth have no influence.
        const PointList current = {{0, 0}, {100, 0}, c.nose, c.mouth, {1000, 1000}};
        const cv::Mat m = eyeAffineTransform(kModelLandmarks, current);
        ASSERT_FALSE(m.empty());
        expectNear(affinePoint(kModelThirdPoint, m), c.third, 1e-2);
        expectNear(affinePoint(kModelLandmarks[0], m), {0, 0});
        expectNear(affinePoint(kModelLandmarks[1], m), {100, 0});
    }
}

TEST(cvUtils, EyeAffineTransformGivesNoTransformForShortListsOrCoincidentEyes)
{
    const PointList three = {{39, 49}, {87, 49}, {63, 77}};
    EXPECT_TRUE(eyeAffineTransform(three, kModelLandmarks).empty());
    EXPECT_TRUE(eyeAffineTransform(kModelLandmarks, three).empty());

    const PointList coincident = {{50, 50}, {50, 50}, {50, 70}, {50, 90}};
    EXPECT_TRUE(eyeAffineTransform(kModelLandmarks, coincident).empty());
    EXPECT_TRUE(eyeAffineTransform(coincident, kModelLandmarks).empty());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PointList broken = {{nan, 49}, {87, 49}, {63, 77}, {63, 95}};
    // Ordered comparisons with NaN are false, so a plain check for too small an eye distance would
    // let this list through.
    EXPECT_TRUE(eyeAffineTransform(kModelLandmarks, broken).empty());

    // An empty matrix gives an empty list, so a failed transform can be passed straight on.
    EXPECT_TRUE(affinePoints(kModelLandmarks, cv::Mat()).empty());
}

TEST(cvUtils, AffinePointsMovesEveryPointInOrder)
{
    cv::Mat m = (cv::Mat_<float>(2, 3) << 2, 0, 1, 0, 3, -2);
    const PointList moved = affinePoints({{1, 1}, {0, 2}}, m);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], cv::Point2f(3, 1));
    EXPECT_EQ(moved[1], cv::Point2f(1, 4));
}

TEST(cvUtils, SmoothImageEdgeFadesRowsAndColumnsTogether)
{
    cv::Mat image(128, 128, CV_32F, cv::Scalar(1));
    smoothImageEdge(image, 30);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(image.at<float>(0, i), 0.0f);
        EXPECT_EQ(image.at<float>(i, 0), 0.0f);
        EXPECT_EQ(image.at<float>(127, i), 0.0f);
        EXPECT_EQ(image.at<float>(i, 127), 0.0f);
    }
    const float third = static_cast<float>(10.0 / 30);
    // The weight is the distance to the border divided by 30, and rows and columns multiply: (10,
    // 10) gets 1/3 * 1/3 = 1/9 and (10, 5) gets 1/3 * 1/6 = 1/18.
    EXPECT_EQ(image.at<float>(10, 64), third);
    EXPECT_FLOAT_EQ(image.at<float>(10, 10), 1.0f / 9);
    EXPECT_FLOAT_EQ(image.at<float>(10, 5), 1.0f / 18);
    EXPECT_EQ(image.at<float>(64, 64), 1.0f);
    // Row 98 is 127 - 98 = 29 from the last row, so the far side fades by the same rule.
    EXPECT_EQ(image.at<float>(98, 64), static_cast<float>(29.0 / 30));
}

TEST(cvUtils, ConvolvePointSkipsTapsOutsideTheImage)
{
    const cv::Mat image(10, 12, CV_32F, cv::Scalar(1));
    const cv::Mat ones(3, 3, CV_32F, cv::Scalar(1));
    // At a corner 2 x 2 of the nine taps meet the image. With 10 rows and 12 columns, the point
    // (11, 9) below also shows that x comes first.
    EXPECT_EQ(convolvePoint({0, 0}, image, ones), 4.0);
    EXPECT_EQ(convolvePoint({5, 5}, image, ones), 9.0);
    EXPECT_EQ(convolvePoint({11, 9}, image, ones), 4.0);
    EXPECT_EQ(convolvePoint({30, 30}, image, ones), 0.0);

    // Not mirrored: the mask's top-left tap meets the pixel above and left of the point.
    cv::Mat ramp(10, 12, CV_32F);
    for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x)
            ramp.at<float>(y, x) = static_cast<float>(100 * y + x);
    cv::Mat topLeft = cv::Mat::zeros(3, 5, CV_32F);
    topLeft.at<float>(0, 0) = 1;
    // The 3 x 5 mask reaches one row up and two columns left, so the tap reads row 4, column 3.
    EXPECT_EQ(convolvePoint({5, 5}, ramp, topLeft), 100.0 * 4 + 3);
}

TEST(cvUtils, ZeroMeanOneStdDevNormalises)
{
    const cv::Mat pair = (cv::Mat_<uchar>(1, 2) << 0, 2);
    const cv::Mat normalised = ZeroMeanOneStdDev(pair);
    ASSERT_EQ(normalised.type(), CV_32FC1);
    // Mean 1 and deviation 1 come from dividing by the count, 2. Dividing by the count less one
    // would give about 0.707 here.
    EXPECT_FLOAT_EQ(normalised.at<float>(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(normalised.at<float>(0, 1), 1.0f);
    EXPECT_EQ(pair.at<uchar>(0, 1), 2);

    const cv::Mat constant(4, 4, CV_32F, cv::Scalar(7));
    // A constant image has zero deviation and must come out as zeros, not as the NaN of 0 / 0.
    EXPECT_EQ(cv::countNonZero(ZeroMeanOneStdDev(constant)), 0);
}

TEST(cvUtils, FloatImageTo8UMakesNormalisedValuesVisible)
{
    const cv::Mat values = (cv::Mat_<float>(1, 4) << 0, 1, 4, -4);
    const cv::Mat visible = floatImageTo8U(values);
    // The values fit 127 + 32 * value: 1 gives 159 and 4 gives 255, while -4 gives -1 and is
    // clamped to 0.
    EXPECT_EQ(visible.at<uchar>(0, 0), 127);
    EXPECT_EQ(visible.at<uchar>(0, 1), 159);
    EXPECT_EQ(visible.at<uchar>(0, 2), 255);
    EXPECT_EQ(visible.at<uchar>(0, 3), 0);
}

TEST(cvUtils, RotatePointTruncatesWhereTheFloatFormDoesNot)
{
    expectNear(rotatePoint32f({10, 0}, {0, 0}, 90), {0, 10}, 1e-5);
    // The exact point is (8.66, 5), but in floating point 10 * sin(30 degrees) falls just short of
    // 5 and truncates to 4.
    EXPECT_EQ(rotatePoint({10, 0}, {0, 0}, 30), cv::Point(8, 4));
    EXPECT_EQ(rotatePoint({10, 0}, {0, 0}, 90), cv::Point(0, 10));
}

TEST(cvUtils, DistancesToPointsAndLines)
{
    EXPECT_DOUBLE_EQ(pointDistance({0, 0}, {3, 4}), 5.0);
    double a = 0, b = 0, c = 0;
    lineThroughPoints({0, 0}, {100, 0}, a, b, c);
    EXPECT_DOUBLE_EQ(pointLineDistance({50, 40}, a, b, c), 40.0);
    // The distance carries no sign, so both sides of the line count alike.
    EXPECT_DOUBLE_EQ(pointLineDistance({50, -7}, a, b, c), 7.0);
}
