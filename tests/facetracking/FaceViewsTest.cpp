#include "facetracking/core/FaceCandidate.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/FaceViews.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/FaceCoreCheck.h"
#include "platform/SystemLog.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/GaborTexture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const size_t kLookSize = FaceViews::grid().size() * FaceViews::kCoefficients;

// A look that is `level` at coefficient `peak` of every grid point and 0 elsewhere: looks of
// different peaks share nothing.
std::vector<std::uint8_t> peakLook(int peak, std::uint8_t level = 255)
{
    std::vector<std::uint8_t> look(kLookSize, 0);
    for (size_t p = 0; p < FaceViews::grid().size(); ++p)
        look[p * FaceViews::kCoefficients + size_t(peak)] = level;
    return look;
}

FaceViews::View view(int person, std::vector<std::uint8_t> look, cv::Point2f nose, bool soft = false)
{
    FaceViews::View v;
    v.person = person;
    v.soft = soft;
    v.nose = nose;
    v.mouth = nose + cv::Point2f(0, 28);
    v.look = std::move(look);
    return v;
}

std::string bytesOf(const FaceViews &views)
{
    std::ostringstream out;
    views.write(out);
    return out.str();
}

TEST(FaceViews, EachPersonCountsOnceAndUnlikeFacesHardlyAtAll)
{
    FaceViews views;
    // Two views of one person as alike as one view of another: the two people weigh the same.
    views.add(view(0, peakLook(0), {80, 74}));
    views.add(view(0, peakLook(0), {80, 74}));
    views.add(view(1, peakLook(0, 200), {60, 70}));
    // Nothing like the face, and a small face's view: neither moves the place.
    views.add(view(2, peakLook(5), {120, 74}));
    views.add(view(3, peakLook(0), {0, 0}, true));
    cv::Point2f nose, mouth;
    ASSERT_TRUE(views.predict(peakLook(0), false, nose, mouth));
    EXPECT_NEAR(nose.x, 70, 0.01);
    EXPECT_NEAR(nose.y, 72, 0.01);
    EXPECT_NEAR(mouth.y, 100, 0.01);

    ASSERT_TRUE(views.predict(peakLook(0), true, nose, mouth));
    EXPECT_NEAR(nose.x, 0, 0.01);
    FaceViews sharpOnly;
    sharpOnly.add(view(0, peakLook(0), {80, 74}));
    EXPECT_FALSE(sharpOnly.predict(peakLook(0), true, nose, mouth));
    EXPECT_FALSE(views.predict(std::vector<std::uint8_t>(kLookSize - 1, 1), false, nose, mouth));
}

TEST(FaceViews, RoundTripsAndRefusesDamagedFilesLeavingTheViews)
{
    FaceViews views;
    views.add(view(0, peakLook(1), {70.25f, 74.5f}));
    views.add(view(7, peakLook(3), {58, 77}, true));
    const std::string good = bytesOf(views);
    FaceViews read;
    std::istringstream in(good);
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(bytesOf(read), good);
    ASSERT_EQ(read.views().size(), 2u);
    EXPECT_EQ(read.views()[1].person, 7);
    EXPECT_TRUE(read.views()[1].soft);
    EXPECT_EQ(read.views()[0].nose, cv::Point2f(70.25f, 74.5f));

    for (const DamagedFiles::Copy &d : DamagedFiles::of(good, "a view")) {
        std::istringstream bad(d.bytes);
        EXPECT_FALSE(read.read(bad)) << d.what;
        EXPECT_EQ(read.views().size(), 2u) << d.what;
    }
}

// A textured crop whose model is the crop's own jets at `landmarks`, and the crop's look, for the
// views to be tried on.
struct PlacementScene
{
    explicit PlacementScene(const std::vector<cv::Point> &landmarks)
        : model(&GaborKernelBank::shared())
    {
        cv::normalize(GaborTexture::make({128, 128}), grey, 0, 255, cv::NORM_MINMAX, CV_8U);
        FaceJets face(nullptr);
        face.SetFace(grey);
        face.SetPoints(landmarks);
        face.ExtractJets(GaborKernelBank::shared());
        for (const Jet &jet : face.m_jets)
            model.appendBunch({jet});
        face.SetPoints(FaceViews::grid());
        face.ExtractJets(GaborKernelBank::shared());
        look = FaceViews::lookOf(face.m_jets);
    }

    // `views`' placement of the crop, and the search's without views.
    void place(const FaceViews &views, PointList &placed, PointList &searched)
    {
        const std::vector<cv::Point> &modelPoints = FaceTrack5::modelPoints();
        std::vector<double> sims;
        PointList displacements;
        FaceTrackProbe withViews(&model, &views), without(&model);
        ASSERT_TRUE(withViews.score(grey, candidate, modelPoints, sims, displacements));
        placed = withViews.place(grey, candidate, modelPoints, sims, displacements);
        searched = without.place(grey, candidate, modelPoints, sims, displacements);
        ASSERT_EQ(placed.size(), 4u);
        ASSERT_EQ(searched.size(), 4u);
    }

    cv::Mat grey;
    const FaceCandidate candidate{cv::Rect(0, 0, 128, 128), 0, {}};
    JetBunches model;
    std::vector<std::uint8_t> look;
};

// The placement with views: the nose starts where the alike training face has it, near enough for
// one estimate to settle on the tip, which a search about the model point never reaches.
TEST(FaceViews, PlaceStartsTheNoseAndMouthWhereTheViewsPutThem)
{
    const cv::Point tip(86, 70), mouth(46, 106);
    const std::vector<cv::Point> &modelPoints = FaceTrack5::modelPoints();
    PlacementScene scene({modelPoints[0], modelPoints[1], tip, mouth});
    FaceViews views;
    FaceViews::View alike = view(0, scene.look, cv::Point2f(tip) + cv::Point2f(1.6f, -1.2f));
    alike.mouth = cv::Point2f(mouth) + cv::Point2f(-1.3f, 1.4f);
    views.add(alike);

    PointList placed, plain;
    ASSERT_NO_FATAL_FAILURE(scene.place(views, placed, plain));
    EXPECT_LT(cv::norm(placed[2] - cv::Point2f(tip)), 0.75);
    EXPECT_LT(cv::norm(placed[3] - cv::Point2f(mouth)), 0.75);
    EXPECT_GT(cv::norm(plain[2] - cv::Point2f(tip)), 8);
}

// Views that put the nose and mouth where the model matches nothing (a crop turned about a tilted
// head) give way to the search, which finds the model's landmarks.
TEST(FaceViews, PlaceSearchesAsBeforeWhereTheViewsPlacementScoresClearlyLess)
{
    const std::vector<cv::Point> &modelPoints = FaceTrack5::modelPoints();
    PlacementScene scene(modelPoints);
    FaceViews views;
    FaceViews::View astray = view(0, scene.look, {86, 70});
    astray.mouth = {46, 106};
    views.add(astray);

    PointList placed, searched;
    ASSERT_NO_FATAL_FAILURE(scene.place(views, placed, searched));
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_LT(cv::norm(placed[i] - searched[i]), 0.01) << i;
    EXPECT_LT(cv::norm(placed[2] - cv::Point2f(modelPoints[2])), 2);
}

TEST(FaceViews, ADamagedFileBesideTheModelIsLoggedOnceAndTheModelStillLoads)
{
    // The process-wide model and views load once, so this runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string model = dir.filePath(QStringLiteral("ft.dat")).toStdString();
    {
        GaborTexture::writeModel(model);
        FaceViews views;
        views.add(view(0, peakLook(0), {70, 74}));
        const std::string bytes = bytesOf(views);
        std::ofstream(FaceViews::pathBeside(model), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    }
    EXPECT_EXIT(
        {
            QStringList lines;
            SystemLog::setSink([&lines](const QString &line) { lines << line; });
            const bool loaded = loadTrackingModel(model.c_str()) == FaceCoreCheck::kStatusOk;
            const bool again = loadTrackingModel(model.c_str()) == FaceCoreCheck::kStatusOk;
            SystemLog::setSink({});
            std::exit(loaded && again && !FaceViews::shared() && lines.filter("ftviews.dat").size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
