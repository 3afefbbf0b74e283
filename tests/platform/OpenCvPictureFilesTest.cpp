#include <QImage>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace {
// Four pixels of different colours, so a swapped channel or a flipped row shows.
cv::Mat quadrants()
{
    cv::Mat mat(2, 2, CV_8UC3);
    mat.at<cv::Vec3b>(0, 0) = {255, 0, 0}; // blue, as OpenCV orders the channels
    mat.at<cv::Vec3b>(0, 1) = {0, 255, 0};
    mat.at<cv::Vec3b>(1, 0) = {0, 0, 255};
    mat.at<cv::Vec3b>(1, 1) = {10, 20, 30};
    return mat;
}

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
}

// OpenCV's file calls keep its channel order, its flags and its failures (an empty picture,
// false) when Qt reads and writes the files.
TEST(OpenCvPictureFiles, ReadAndWriteAsOpenCvDoes)
{
    QTemporaryDir dir;
    const std::string png = dir.filePath("quad.png").toStdString();
    ASSERT_TRUE(cv::imwrite(png, quadrants()));
    EXPECT_TRUE(same(cv::imread(png, cv::IMREAD_COLOR), quadrants()));
    // Qt sees the same picture: OpenCV's blue is blue on disk.
    EXPECT_EQ(QImage(dir.filePath("quad.png")).pixel(0, 0), 0xFF0000FFu);
    const cv::Mat grey = cv::imread(png, cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(grey.at<uchar>(0, 1), 150); // OpenCV's weights: 0.587 of green

    cv::Mat clear(1, 2, CV_8UC4, cv::Scalar(1, 2, 3, 128));
    const std::string alpha = dir.filePath("alpha.png").toStdString();
    ASSERT_TRUE(cv::imwrite(alpha, clear));
    EXPECT_TRUE(same(cv::imread(alpha, cv::IMREAD_UNCHANGED), clear));
    EXPECT_EQ(cv::imread(alpha, cv::IMREAD_COLOR).type(), CV_8UC3);

    const cv::Mat mask(3, 5, CV_8UC1, cv::Scalar(77));
    const std::string single = dir.filePath("mask.png").toStdString();
    ASSERT_TRUE(cv::imwrite(single, mask));
    EXPECT_TRUE(same(cv::imread(single, cv::IMREAD_UNCHANGED), mask));
    EXPECT_EQ(cv::imread(single, cv::IMREAD_COLOR).at<cv::Vec3b>(2, 4), cv::Vec3b(77, 77, 77));

    const std::string jpeg = dir.filePath("photo.jpg").toStdString();
    ASSERT_TRUE(cv::imwrite(jpeg, cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200))));
    const cv::Mat photo = cv::imread(jpeg);
    ASSERT_EQ(photo.size(), cv::Size(16, 16));
    EXPECT_LE(cv::norm(photo.at<cv::Vec3b>(8, 8), cv::Vec3b(40, 90, 200), cv::NORM_INF), 3);

    EXPECT_TRUE(cv::imread(dir.filePath("missing.png").toStdString()).empty());
    EXPECT_FALSE(cv::imwrite(dir.filePath("quad.unknown").toStdString(), quadrants()));
    EXPECT_FALSE(cv::imwrite(dir.filePath("empty.png").toStdString(), cv::Mat()));
}
