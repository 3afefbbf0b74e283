/*
 * Checks how FaceJets turns a frame into a 128 by 128 face and carries landmarks between the two.
 * A face comes either from a quad of four frame points, which also yields a transform, or from a
 * detector's rectangle, which yields none. MapPoints and DisplacedPoints depend on that transform,
 * while SetPoints takes canonical pixels directly. Jets are then extracted at the current points
 * and compared landmark by landmark with those of another face.
 */
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/GaborKernelBank.h"
#include "tests/facetracking/BundleResource.h"
#include "tests/support/GaborTexture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>

namespace {

// Corner order is top left, bottom left, top right, bottom right. With corners at 0 and 127, a
// frame pixel and its canonical pixel have the same coordinates.
const PointList kIdentityQuad = {{0, 0}, {0, 127}, {127, 0}, {127, 127}};

cv::Mat greyTexture(cv::Size size)
{
    cv::Mat texture = GaborTexture::make(size), grey;
    // Stretched to 0..255 first, because the conversion to 8 bits saturates and would clip values
    // outside that range.
    cv::normalize(texture, texture, 0, 255, cv::NORM_MINMAX);
    texture.convertTo(grey, CV_8U);
    return grey;
}

TEST(FaceJets, quadFormNeedsFourPointsAndAnInvertibleQuad)
{
    const cv::Mat grey = greyTexture({200, 200});
    // The quad form needs no detector, so a null one will do.
    FaceJets face(nullptr);
    EXPECT_FALSE(face.Process(grey, PointList{{0, 0}, {0, 127}, {127, 0}}));
    EXPECT_FALSE(face.hasTransform());
    ASSERT_TRUE(face.Process(grey, kIdentityQuad));
    // A wrong count is refused without touching the state: the transform of the earlier success
    // survives. The collapsed quad below has the right count, and its failure drops the transform.
    EXPECT_FALSE(face.Process(grey, PointList(5, cv::Point2f(1, 1))));
    EXPECT_TRUE(face.hasTransform());

    // A quad collapsed onto one point would map every landmark to NaN.
    EXPECT_FALSE(face.Process(grey, PointList(4, cv::Point2f(50, 50))));
    EXPECT_FALSE(face.hasTransform());
    face.MapPoints({{60, 60}});
    EXPECT_TRUE(face.points().empty());
}

TEST(FaceJets, identityQuadMapsPointsRoundedAndBack)
{
    const cv::Mat grey = greyTexture({200, 200});
    FaceJets face(nullptr);
    ASSERT_TRUE(face.Process(grey, kIdentityQuad));
    // Landmarks land on whole pixels: 39.6 becomes 40 and 10.4 becomes 10. The way back starts
    // from these rounded points, so it returns 40 and not 39.6.
    face.MapPoints({{39.6f, 10.4f}, {87, 49}, {63, 77}, {63, 95}});
    ASSERT_EQ(face.points(), (std::vector<cv::Point>{{40, 10}, {87, 49}, {63, 77}, {63, 95}}));
    const PointList back = face.DisplacedPoints(PointList(4, cv::Point2f(0, 0)));
    ASSERT_EQ(back.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i].x, face.points()[i].x, 1e-3);
        EXPECT_NEAR(back[i].y, face.points()[i].y, 1e-3);
    }
    const PointList moved = face.DisplacedPoints(PointList(4, cv::Point2f(1.5f, -1)));
    EXPECT_NEAR(moved[0].x, 41.5, 1e-3);
    EXPECT_NEAR(moved[0].y, 9, 1e-3);
}

TEST(FaceJets, scaledQuadMapsFramePointsIntoTheFaceAndBack)
{
    const cv::Mat grey = greyTexture({400, 400});
    FaceJets face(nullptr);
    // A face of 254 pixels at (100, 50): two frame pixels per canonical pixel.
    ASSERT_TRUE(face.Process(grey, PointList{{100, 50}, {100, 304}, {354, 50}, {354, 304}}));
    // (178 - 100) / 2 = 39 and (148 - 50) / 2 = 49; likewise (274 - 100) / 2 = 87.
    face.MapPoints({{178, 148}, {274, 148}});
    EXPECT_EQ(face.points(), (std::vector<cv::Point>{{39, 49}, {87, 49}}));
    // Displacements are in canonical pixels and are added before mapping back, so they double in
    // the frame: (39 + 0.5) * 2 + 100 = 179, and (49 - 1) * 2 + 50 = 146.
    const PointList back = face.DisplacedPoints({{0.5f, 0}, {0, -1}});
    EXPECT_NEAR(back[0].x, 179, 1e-2);
    EXPECT_NEAR(back[0].y, 148, 1e-2);
    EXPECT_NEAR(back[1].x, 274, 1e-2);
    EXPECT_NEAR(back[1].y, 146, 1e-2);
    EXPECT_EQ(face.face().size(), cv::Size(128, 128));
}

TEST(FaceJets, normalisedFaceIsFadedToZeroAtTheBorder)
{
    FaceJets face(nullptr);
    ASSERT_TRUE(face.Process(greyTexture({300, 300}), PointList{{20, 20}, {20, 220}, {220, 20}, {220, 220}}));
    const cv::Mat &m = face.face();
    ASSERT_EQ(m.type(), CV_32FC1);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(m.at<float>(0, i), 0.f);
        EXPECT_EQ(m.at<float>(127, i), 0.f);
        EXPECT_EQ(m.at<float>(i, 0), 0.f);
        EXPECT_EQ(m.at<float>(i, 127), 0.f);
    }
    // Without this, a face that is zero throughout would pass the border checks.
    EXPECT_NE(m.at<float>(64, 64), 0.f);
}

TEST(FaceJets, extractsOneJetPerLandmarkOnlyOnceAFaceExists)
{
    const GaborKernelBank &bank = GaborKernelBank::shared();
    FaceJets face(nullptr);
    // Points may be set before there is a face; they outlive the Process call below, which is why
    // four jets come out.
    face.SetPoints({{39, 49}, {87, 49}, {63, 77}, {63, 95}});
    EXPECT_FALSE(face.ExtractJets(bank));
    ASSERT_TRUE(face.Process(greyTexture({200, 200}), kIdentityQuad));
    ASSERT_TRUE(face.ExtractJets(bank));
    ASSERT_EQ(face.m_jets.size(), 4u);
    EXPECT_EQ(face.m_jets[0].length, 40);

    // Two faces of the same picture agree on every landmark, at no displacement.
    FaceJets twin(nullptr);
    ASSERT_TRUE(twin.Process(greyTexture({200, 200}), kIdentityQuad));
    // Jets are compared pairwise by index, so both faces need the same points in the same order.
    twin.SetPoints(face.points());
    twin.ExtractJets(bank);
    PointList displacements;
    const std::vector<double> sims = face.CompareDisplace(twin, displacements);
    ASSERT_EQ(sims.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(sims[i], 1, 1e-9);
        EXPECT_NEAR(displacements[i].x, 0, 1e-6);
        EXPECT_NEAR(displacements[i].y, 0, 1e-6);
    }
    // The indices give the new order as well as the choice: the third point comes first, then the
    // first.
    face.SelectPoints({2, 0});
    EXPECT_EQ(face.points(), (std::vector<cv::Point>{{63, 77}, {39, 49}}));

    // Having no points is not a failure: extraction succeeds and clears the old jets, and the
    // comparison is empty although the twin still holds four.
    face.SetPoints({});
    EXPECT_TRUE(face.ExtractJets(bank));
    EXPECT_TRUE(face.m_jets.empty());
    EXPECT_TRUE(face.CompareDisplace(twin, displacements).empty());
}

TEST(FaceJets, detectionFormCropsTheFirstFace)
{
    TANDREL_CACHED_FIXTURE(astronaut, "astronaut.png");
    FaceDetect detector(FaceDetect::readCascade(bundleResource("haarcascade_frontalface_alt", "xml")));
    FaceJets face(&detector);
    const cv::Mat colour = cv::imread(astronaut.toStdString(), cv::IMREAD_COLOR);
    cv::Rect rect;
    // The detection form refuses a three-channel image and leaves the face empty, hence the
    // conversion to grey below.
    EXPECT_FALSE(face.Process(colour, rect));
    EXPECT_TRUE(face.face().empty());

    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(face.Process(grey, rect));
    // The annotated eyes of this photo lie inside the face.
    EXPECT_TRUE(rect.contains({203, 101}) && rect.contains({246, 103})) << rect;
    EXPECT_EQ(face.face().size(), cv::Size(128, 128));
    // A detected rectangle sets no transform, so points can be mapped neither into the face nor
    // back.
    EXPECT_FALSE(face.hasTransform());
    face.MapPoints({{203, 101}});
    EXPECT_TRUE(face.points().empty());
    EXPECT_TRUE(face.DisplacedPoints({{0, 0}}).empty());

    FaceJets blind(nullptr);
    EXPECT_FALSE(blind.Process(grey, rect));
    FaceJets none(&detector);
    EXPECT_FALSE(none.Process(cv::Mat(240, 320, CV_8UC1, cv::Scalar(128)), rect));
}

TEST(FaceJets, readsBioIdLandmarkFiles)
{
    // The process id keeps test processes running at the same time from sharing the file.
    const QString path = QDir::temp().filePath(QStringLiteral("tandrel-bioid-%1.pts").arg(QCoreApplication::applicationPid()));
    {
        // The inner block closes the file, so its bytes are written out before it is read.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("version: 1\nn_points: 3\n{\n159.128 108.541\n230.854 109.176\n-1.7 0.9\n}\n");
    }
    // Coordinates are truncated toward zero: 230.854 gives 230, where rounding would give 231, and
    // -1.7 gives -1, where flooring would give -2.
    EXPECT_EQ(FaceJets::getBioIDPoints(path.toStdString()),
              (std::vector<cv::Point>{{159, 108}, {230, 109}, {-1, 0}}));
    EXPECT_TRUE(FaceJets::getBioIDPoints("/nonexistent.pts").empty());
    QFile::remove(path);
}

} // namespace
