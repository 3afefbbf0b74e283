/*
 * Checks cutting an elliptical face out of a frame, the skin colour test, and the geometry helpers
 * beside them. A FacePaste is given a face rectangle by setFace, which fixes the centre, axes and
 * angle that extractFace then uses for its crop, mask and box. The geometry tests call free
 * functions and include degenerate input such as a segment of no length.
 */
#include "facetracking/legacy/FacePaste.h"
#include "facetracking/legacy/FacePasteGeometry.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

using namespace FacePasteGeometry;

TEST(FacePaste, ellipseOfAFaceAndItsClampedBox)
{
    FacePaste paste;
    paste.setFace(cv::Rect(100, 50, 70, 90), 10);
    EXPECT_EQ(paste.center(), cv::Point(135, 95));
    // The half axes fit 3/7 of the width and 4/7 of the height: 70 gives 30, and 90 gives 51.4,
    // cut to 51.
    EXPECT_EQ(paste.axes(), cv::Size(30, 51));
    EXPECT_EQ(paste.angle(), 10);

    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
    paste.setFace(cv::Rect(-33, -33, 70, 70), 0);
    ASSERT_EQ(paste.center(), cv::Point(2, 2));
    ASSERT_EQ(paste.axes(), cv::Size(30, 40));
    paste.setFace(cv::Rect(-33, -50, 70, 105), 0);
    ASSERT_EQ(paste.axes(), cv::Size(30, 60));
    cv::Mat crop, mask;
    cv::Rect box(1, 1, 1, 1), cropRect;
    paste.extractFace(frame, crop, mask, box, cropRect);
    // The ellipse spans x from -28 to 32 and y from -58 to 62. Clamped to the frame, with the last
    // pixel included, that leaves 33 x 63.
    EXPECT_EQ(box, cv::Rect(0, 0, 33, 63));
    EXPECT_EQ(cropRect, cv::Rect(0, 0, 33, 63));
    ASSERT_EQ(crop.size(), cv::Size(33, 63));
    EXPECT_EQ(crop.at<cv::Vec3b>(5, 5), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(mask.at<uchar>(2, 2), 255);
    // This pixel is in the box but outside the ellipse, near the box's corner.
    EXPECT_EQ(mask.at<uchar>(60, 32), 0);

    // The centre is at x = -40 + 21 = -19 with a half axis of 18, so the ellipse ends at -1, just
    // left of the frame. The crop and mask are emptied, but the box keeps its former value.
    paste.setFace(cv::Rect(-40, 100, 42, 70), 0);
    const cv::Rect before = box;
    paste.extractFace(frame, crop, mask, box, cropRect);
    EXPECT_TRUE(crop.empty());
    EXPECT_TRUE(mask.empty());
    EXPECT_EQ(box, before);
}

TEST(FacePaste, skinIsAWindowOfCrAndCb)
{
    struct Case
    {
        int cr, cb;
        bool skin;
    };
    const Case cases[] = {{133, 127, true}, {174, 100, false}, {150, 76, false}, {132, 100, false}, {173, 77, true}};
    for (const Case &c : cases) {
        cv::Mat ycrcb(1, 1, CV_8UC3, cv::Scalar(128, c.cr, c.cb)), bgr;
        cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
        // The round trip through BGR moves a value by at most one; take the pixel's own.
        cv::Mat back;
        cv::cvtColor(bgr, back, cv::COLOR_BGR2YCrCb);
        const cv::Vec3b v = back.at<cv::Vec3b>(0, 0);
        const bool expected = v[1] > 132 && v[1] < 174 && v[2] > 76 && v[2] < 128;
        EXPECT_EQ(FacePaste::skinMask(bgr).at<uchar>(0, 0) == 255, expected) << c.cr << "," << c.cb;
        // The hand-written answer holds only if the conversion returned the same Cr and Cb, since
        // one step can cross an edge of the window.
        if (v[1] == c.cr && v[2] == c.cb) {
            EXPECT_EQ(expected, c.skin) << c.cr << "," << c.cb;
        }
    }
}

TEST(FacePasteGeometry, uprightRectangleOfAQuad)
{
    const cv::Point square[4] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}};
    cv::Rect rect;
    // Starts away from 0 to show that the function writes the angle.
    double angle = 5;
    rotatedRectFromCorners(square, rect, angle);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(rect, cv::Rect(0, 0, 10, 10));
}

TEST(FacePasteGeometry, similarityOfSegments)
{
    const float segment[4] = {10, 20, 30, 40}, reversed[4] = {30, 40, 10, 20};
    // Either order of the target's ends must give the identity, so a segment has no direction
    // here.
    for (const float *target : {segment, reversed}) {
        const cv::Mat m = similarityTransform(segment, target);
        EXPECT_LT(cv::norm(m, cv::Mat::eye(3, 3, CV_32F)), 1e-5);
    }
    // Onto a segment twice as long, turned by a quarter and moved: the ends land on its ends.
    const float from[4] = {0, 0, 10, 0}, to[4] = {5, 5, 5, 25};
    const cv::Mat m = similarityTransform(from, to);
    const cv::Point2f a = transformPoint(cv::Point2f(0, 0), m), b = transformPoint(cv::Point2f(10, 0), m);
    EXPECT_NEAR(a.x, 5, 1e-4);
    // Which end lands on which is left open, hence the minimum and maximum.
    EXPECT_NEAR(std::min(a.y, b.y), 5, 1e-4);
    EXPECT_NEAR(std::max(a.y, b.y), 25, 1e-4);
    EXPECT_EQ(transformPoint(cv::Point(10, 0), m), cv::Point(cvRound(b.x), cvRound(b.y)));
    const float point[4] = {1, 1, 1, 1};
    EXPECT_TRUE(similarityTransform(point, to).empty());
}

TEST(FacePasteGeometry, integerDistancesAndLines)
{
    EXPECT_DOUBLE_EQ(pointDistance(cv::Point(0, 0), cv::Point(3, 4)), 5);
    const Line line = lineThroughPoints(cv::Point(0, 0), cv::Point(10, 0));
    EXPECT_DOUBLE_EQ(pointLineDistance(line, cv::Point2f(3, 7)), 7);
    const Line same = lineThroughPoints(cv::Point2f(0, 0), cv::Point2f(10, 0));
    // The integer and float overloads must agree exactly on the coefficients.
    EXPECT_EQ(same.a, line.a);
    EXPECT_EQ(same.b, line.b);
    EXPECT_EQ(pointLineDistance(Line(), cv::Point2f(1, 1)), 0);
    EXPECT_EQ(rotatePoint(cv::Point(10, 0), cv::Point(0, 0), 90), cv::Point(0, 10));
}

} // namespace
