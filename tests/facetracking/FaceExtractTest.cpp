#include "facetracking/core/FaceExtract.h"
#include "facetracking/core/FaceTrack5.h"

#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A frame whose every pixel tells where it lies: B = x, G = y, R = x + y, A = 77.
cv::Mat patternFrame(int width, int height)
{
    cv::Mat frame(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x), uchar(y), uchar(x + y), 77);
    return frame;
}

FaceMask solidMask(uchar value = 255)
{
    return std::make_shared<cv::Mat>(64, 64, CV_8UC1, cv::Scalar(value));
}

PointList quadOf(float left, float top, float right, float bottom)
{
    return {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
}

struct BoxCase
{
    const char *name;
    PointList quad;
    cv::Rect box; // empty: no image
};

TEST(FaceExtract, cutsTheQuadsBoxClampedToTheFrame)
{
    const BoxCase cases[] = {
        {"span of 10 is enough", quadOf(20, 30, 30, 45), {20, 30, 11, 16}},
        {"span of 9 is not", quadOf(20, 30, 29, 45), {}},
        {"height span of 9 is not", quadOf(20, 30, 35, 39), {}},
        {"corners truncate toward zero", quadOf(-0.5f, 10.9f, 20.7f, 30.2f), {0, 10, 21, 21}},
        {"box clamped to the frame", quadOf(-30, -10, 50, 100), {0, 0, 51, 80}},
        {"wholly outside", quadOf(200, 10, 260, 50), {}},
        {"not finite", quadOf(10, 10, std::nanf(""), 50), {}},
    };
    const cv::Mat frame = patternFrame(100, 80);
    FaceTrack5 track;
    FaceExtract extract(&track, solidMask());
    for (const BoxCase &c : cases) {
        track.setHaveFace(true);
        track.setFacePoints(c.quad);
        cv::Rect box;
        const cv::Mat face = extract.extract(frame, &box);
        if (c.box.empty()) {
            EXPECT_TRUE(face.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(face.empty()) << c.name;
        EXPECT_EQ(box, c.box) << c.name;
        ASSERT_EQ(face.size(), c.box.size()) << c.name;
        // The frame's colour bytes, with only the alpha replaced.
        for (int y = 0; y < face.rows; ++y)
            for (int x = 0; x < face.cols; ++x) {
                const cv::Vec4b f = face.at<cv::Vec4b>(y, x), s = frame.at<cv::Vec4b>(box.y + y, box.x + x);
                ASSERT_EQ(cv::Vec3b(f[0], f[1], f[2]), cv::Vec3b(s[0], s[1], s[2])) << c.name;
            }
    }
}

TEST(FaceExtract, noFaceOrNoMaskGivesNothing)
{
    const cv::Mat frame = patternFrame(100, 80);
    FaceTrack5 track;
    track.setFacePoints(quadOf(10, 10, 60, 60));
    FaceExtract extract(&track, solidMask());
    EXPECT_TRUE(extract.extract(frame).empty());
    track.setHaveFace(true);
    EXPECT_FALSE(extract.extract(frame).empty());
    const FaceMask none = std::make_shared<cv::Mat>();
    EXPECT_TRUE(FaceExtract(&track, none).extract(frame).empty());
}

// A mask that brightens from left to right: the cut-out's alpha shows where in the quad each
// pixel lies. A quad reaching past the left edge keeps the mask warped over the whole quad.
TEST(FaceExtract, masksAlongTheWholeQuadWhenItReachesPastTheFrame)
{
    auto ramp = std::make_shared<cv::Mat>(16, 256, CV_8UC1);
    for (int x = 0; x < 256; ++x)
        ramp->col(x).setTo(x);
    const cv::Mat frame = patternFrame(200, 100);
    FaceTrack5 track;
    track.setHaveFace(true);
    track.setFacePoints(quadOf(-100, 0, 155, 99));
    FaceExtract extract(&track, ramp);
    cv::Rect box;
    const cv::Mat face = extract.extract(frame, &box);
    ASSERT_EQ(box, cv::Rect(0, 0, 156, 100));
    // Frame column 0 is 100 pixels into a quad 255 wide: mask column 100.
    for (int x : {0, 50, 155})
        EXPECT_NEAR(face.at<cv::Vec4b>(50, x)[3], 100 + x, 1) << "column " << x;
}

TEST(FaceExtract, readsAMaskFileAsItsGreyLevel)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("mask.png")).toStdString();
    // Pure blue, and opaque red with a transparent alpha channel: grey is what counts.
    cv::Mat colour(2, 2, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    colour.at<cv::Vec4b>(1, 1) = cv::Vec4b(0, 0, 255, 0);
    ASSERT_TRUE(cv::imwrite(path, colour));
    const FaceMask mask = readFaceMask(path);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->type(), CV_8UC1);
    EXPECT_NEAR(mask->at<uchar>(0, 0), 29, 1);
    EXPECT_NEAR(mask->at<uchar>(1, 1), 76, 1);
    EXPECT_FALSE(readFaceMask(dir.filePath(QStringLiteral("missing.png")).toStdString()));
}

TEST(FaceExtract, uprightBoxUndoesTheRoll)
{
    cv::Rect box;
    double angle = 99;
    FaceExtract::uprightFaceBox(quadOf(10, 20, 50, 80), box, angle);
    EXPECT_DOUBLE_EQ(angle, 0);
    EXPECT_EQ(box, cv::Rect(10, 20, 40, 60));
    // The same square turned by 90 degrees: its top edge now on the right.
    const PointList turned = {{50, 20}, {10, 20}, {50, 60}, {10, 60}};
    FaceExtract::uprightFaceBox(turned, box, angle);
    EXPECT_NEAR(std::abs(angle), 90, 1e-9);
    EXPECT_EQ(box.size(), cv::Size(40, 40));
}

TEST(FaceExtract, skinColumnsOfAFaceFillingTheSquare)
{
    // Skin-coloured (hue about 10, saturated) everywhere: the edges end at the search limits.
    const cv::Mat frame(128, 128, CV_8UC4, cv::Scalar(90, 130, 200, 255));
    FaceTrack5 track;
    FaceExtract extract(&track, solidMask());
    float left = 0, right = 0;
    ASSERT_TRUE(extract.skinColumnRange(frame, quadOf(0, 0, 127, 127), left, right));
    EXPECT_FLOAT_EQ(left, 4.0f / 128);
    EXPECT_FLOAT_EQ(right, 124.0f / 128);
    EXPECT_EQ(extract.canonical().at<cv::Vec4b>(64, 64), cv::Vec4b(90, 130, 200, 255));
    const cv::Mat identity = extract.toCanonical() * extract.fromCanonical();
    EXPECT_LT(cv::norm(identity, cv::Mat::eye(3, 3, CV_64F)), 1e-9);
}

} // namespace
