#include "facetracking/core/FaceCandidate.h"
#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceShape.h"
#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/FaceViews.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "platform/SystemLog.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/GaborTexture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Feature index of point `point`'s cell (across, down) and direction.
int bin(int point, int across, int down, int direction)
{
    return point * FaceShape::kPerPoint + (down * FaceShape::kCells + across) * FaceShape::kDirections + direction;
}

// A first stage that moves the left eye across towards the vertical edges in its window: by the
// edges' weight in its right half less their weight in its left half.
FaceShape edgeSeeker()
{
    cv::Mat map = cv::Mat::zeros(FaceShape::kOutputs, FaceShape::kFeatures, CV_32F);
    for (int down = 0; down < FaceShape::kCells; ++down) {
        for (int across = 0; across < FaceShape::kCells; ++across) {
            for (const int direction : {0, FaceShape::kDirections / 2})
                map.at<float>(0, bin(0, across, down, direction)) = across < FaceShape::kCells / 2 ? -10.0f : 10.0f;
        }
    }
    FaceShape shape;
    shape.setStage(0, map);
    return shape;
}

// A first stage that moves every point by `shift` whatever the crop.
FaceShape shifter(const PointList &shift)
{
    cv::Mat map = cv::Mat::zeros(FaceShape::kOutputs, FaceShape::kFeatures, CV_32F);
    for (size_t k = 0; k < shift.size(); ++k) {
        map.at<float>(int(2 * k), FaceShape::kFeatures - 1) = shift[k].x;
        map.at<float>(int(2 * k + 1), FaceShape::kFeatures - 1) = shift[k].y;
    }
    FaceShape shape;
    shape.setStage(0, map);
    return shape;
}

// Stages that each move point k by `shifts[stage][k]` whatever the crop.
FaceShape stagesShifting(const std::array<PointList, FaceShape::kStages> &shifts)
{
    FaceShape shape;
    for (int stage = 0; stage < FaceShape::kStages; ++stage) {
        cv::Mat map = cv::Mat::zeros(FaceShape::kOutputs, FaceShape::kFeatures, CV_32F);
        const PointList &shift = shifts[size_t(stage)];
        for (size_t k = 0; k < shift.size(); ++k) {
            map.at<float>(int(2 * k), FaceShape::kFeatures - 1) = shift[k].x;
            map.at<float>(int(2 * k + 1), FaceShape::kFeatures - 1) = shift[k].y;
        }
        shape.setStage(stage, map);
    }
    return shape;
}

// A model of `face`'s own jets at `landmarks` (canonical pixels), one bunch a landmark: there the
// face scores best.
void takeOwnJets(FaceJets &face, const PointList &landmarks, JetBunches &model)
{
    std::vector<cv::Point> at;
    for (const cv::Point2f &p : landmarks)
        at.push_back(roundPoint(p));
    face.SetPoints(at);
    face.ExtractJets(GaborKernelBank::shared());
    for (const Jet &jet : face.m_jets)
        model.appendBunch({jet});
}

std::string bytesOf(const FaceShape &shape)
{
    std::ostringstream out;
    shape.write(out);
    return out.str();
}

const PointList kStart{{40, 52}, {88, 52}, {64, 74}, {64, 102}};

TEST(FaceShape, AStageMovesAPointTowardsTheEdgesOfItsWindow)
{
    const FaceShape shape = edgeSeeker();
    const struct {
        const char *what;
        int edgeAt; // the column where dark turns bright, or bright dark; 0 for none
        bool darkLeft;
        float direction; // of the left eye's move across
    } cases[] = {
        {"an edge to the right", 52, true, 1},
        {"an edge to the right, the other way", 52, false, 1},
        {"an edge to the left", 28, true, -1},
        {"no edge", 0, true, 0},
    };
    for (const auto &c : cases) {
        cv::Mat crop(128, 128, CV_8U, cv::Scalar(c.darkLeft ? 60 : 200));
        if (c.edgeAt > 0)
            crop.colRange(c.edgeAt, 128).setTo(c.darkLeft ? 200 : 60);
        const PointList fitted = shape.fit(crop, kStart);
        const float moved = fitted[0].x - kStart[0].x;
        if (c.direction == 0)
            EXPECT_EQ(moved, 0) << c.what;
        else
            EXPECT_GT(moved * c.direction, 1) << c.what;
        EXPECT_EQ(fitted[0].y, kStart[0].y) << c.what;
        for (size_t k = 1; k < kStart.size(); ++k)
            EXPECT_EQ(fitted[k], kStart[k]) << c.what << ' ' << k;
        // Stages past the first hold nothing, and a count of points other than four is left as it is.
        EXPECT_EQ(shape.fit(crop, kStart, 1), kStart) << c.what;
        EXPECT_EQ(shape.fit(crop, {kStart[0]}), PointList{kStart[0]}) << c.what;
    }
}

TEST(FaceShape, RoundTripsAndRefusesDamagedFilesLeavingTheStages)
{
    const std::string good = bytesOf(edgeSeeker());
    FaceShape read;
    std::istringstream in(good);
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(bytesOf(read), good);
    EXPECT_EQ(read.stage(0).at<float>(0, bin(0, 3, 1, 0)), 10.0f);

    for (const DamagedFiles::Copy &d : DamagedFiles::of(good, "a stage")) {
        std::istringstream bad(d.bytes);
        EXPECT_FALSE(read.read(bad)) << d.what;
        EXPECT_EQ(bytesOf(read), good) << d.what;
    }
}

// A textured crop whose model is the crop's own jets at `landmarks`: the shape's stages put the
// points beside the landmarks, and the jets' one estimate from there settles on them, where the
// search about the model points does not reach the nose.
TEST(FaceShape, TheProbePlacesNewFacesFromTheShapeWhenItHasOne)
{
    const PointList landmarks{{44, 50}, {84, 55}, {86, 70}, {46, 106}};
    const std::vector<cv::Point> &modelPoints = FaceTrack5::modelPoints();
    cv::Mat grey;
    cv::normalize(GaborTexture::make({128, 128}), grey, 0, 255, cv::NORM_MINMAX, CV_8U);
    JetBunches model(&GaborKernelBank::shared());
    FaceJets face(nullptr);
    face.SetFace(grey);
    takeOwnJets(face, landmarks, model);

    const cv::Point2f off(1.4f, -1.2f);
    PointList shift;
    for (size_t k = 0; k < landmarks.size(); ++k)
        shift.push_back(landmarks[k] + off - cv::Point2f(modelPoints[k]));
    const FaceShape shape = shifter(shift);
    const FaceCandidate candidate{cv::Rect(0, 0, 128, 128), 0, {}};
    FaceTrackProbe withShape(&model, nullptr, &shape), without(&model);
    std::vector<double> sims;
    PointList displacements;
    ASSERT_TRUE(withShape.score(grey, candidate, modelPoints, sims, displacements));
    const PointList placed = withShape.place(grey, candidate, modelPoints, sims, displacements);
    const PointList searched = without.place(grey, candidate, modelPoints, sims, displacements);
    ASSERT_EQ(placed.size(), 4u);
    ASSERT_EQ(searched.size(), 4u);
    for (size_t k = 0; k < landmarks.size(); ++k)
        EXPECT_LT(cv::norm(placed[k] - landmarks[k]), 0.75) << k;
    EXPECT_GT(cv::norm(searched[2] - landmarks[2]), 8);
}

// In a box turned about a tilted head, the stages' placement with the eyes drawn together gives way
// to the views' where the jets score that higher; one on the landmarks stands. The model is the
// turned crop's own jets at its landmarks, so the landmarks score best.
TEST(FaceShape, InATurnedBoxEyesDrawnTogetherGiveWayToTheViewsWhereTheyScoreHigher)
{
    const std::vector<cv::Point> &modelPoints = FaceTrack5::modelPoints();
    const PointList landmarks{cv::Point2f(modelPoints[0]), cv::Point2f(modelPoints[1]), {76, 71}, {58, 104}};
    cv::Mat grey;
    cv::normalize(GaborTexture::make({256, 256}), grey, 0, 255, cv::NORM_MINMAX, CV_8U);
    const FaceCandidate candidate{cv::Rect(64, 64, 128, 128), -35, {128, 128}};
    const cv::Mat crop = FaceDetect::cropFace(grey, candidate);
    ASSERT_FALSE(crop.empty());
    JetBunches model(&GaborKernelBank::shared());
    FaceJets face(nullptr);
    face.SetFace(crop);
    takeOwnJets(face, landmarks, model);
    face.SetPoints(FaceViews::grid());
    face.ExtractJets(GaborKernelBank::shared());

    const struct {
        const char *what;
        cv::Point2f eyesApart, views;
    } cases[] = {
        // The stages draw the eyes together and the views put the nose and the mouth on theirs.
        {"the views'", {-7, 2}, {1.6f, -1.2f}},
        // The stages find the landmarks and the views put the nose and the mouth off them.
        {"the stages'", {0, 0}, {-9, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Point2f off(1.4f, -1.2f);
        PointList shift;
        for (size_t k = 0; k < landmarks.size(); ++k)
            shift.push_back(landmarks[k] + off - cv::Point2f(modelPoints[k]));
        shift[0] -= c.eyesApart;
        shift[1] += c.eyesApart;
        const FaceShape shape = shifter(shift);
        FaceViews views;
        FaceViews::View alike;
        alike.nose = landmarks[2] + c.views;
        alike.mouth = landmarks[3] + c.views;
        alike.look = FaceViews::lookOf(face.m_jets);
        views.add(alike);

        FaceTrackProbe probe(&model, &views, &shape);
        std::vector<double> sims;
        PointList displacements;
        ASSERT_TRUE(probe.score(grey, candidate, modelPoints, sims, displacements));
        const PointList placed = probe.place(grey, candidate, modelPoints, sims, displacements);
        ASSERT_EQ(placed.size(), 4u);
        for (size_t k = 0; k < landmarks.size(); ++k)
            EXPECT_LT(cv::norm(placed[k] - landmarks[k]), 0.75) << k;
    }
}

// Each point is a case of its own: the stages move it by `shift` each, whatever the crop.
TEST(FaceShape, ARefinementTakesTheJetsWhereTheShapeAgreesAndGoesHalfwayWhereItDoesNot)
{
    const cv::Mat crop(128, 128, CV_8U, cv::Scalar(100));
    const PointList estimates{{40, 52}, {88, 52}, {64, 74}, {64, 102}};
    const float agreed = FaceTrackProbe::kRefineAgreed;
    const struct {
        const char *what;
        cv::Point2f shift, expected; // expected: the point's move
    } cases[] = {
        {"no move", {0, 0}, {0, 0}},
        {"a move within the agreement", {0, 0.9f * agreed / FaceShape::kStages}, {0, 0}},
        {"a move past it", {-1, 0}, {-2.5f, 0}},
        {"a move past it, aslant", {0.6f, -0.8f}, {1.5f, -2}},
    };
    std::array<PointList, FaceShape::kStages> shifts;
    for (PointList &shift : shifts) {
        for (const auto &c : cases)
            shift.push_back(c.shift);
    }
    const PointList held = FaceTrackProbe::heldByShape(stagesShifting(shifts), crop, estimates);
    ASSERT_EQ(held.size(), 4u);
    for (size_t k = 0; k < held.size(); ++k)
        EXPECT_LT(cv::norm(held[k] - estimates[k] - cases[k].expected), 1e-3) << cases[k].what;
}

// Through the probe: a frame twice the canonical size whose model is its own jets at the landmarks,
// followed 2.5 canonical pixels off them; the jets take them back, and stages that agree keep
// that, while stages that put them 5 pixels across move them halfway there in the frame; the
// jets' own places are kept for the score.
TEST(FaceShape, ARefinementWithAShapeMovesTheFramesPointsWhereTheHoldPutsThem)
{
    const PointList landmarks{{44, 50}, {84, 55}, {64, 78}, {62, 104}};
    cv::Mat grey;
    cv::normalize(GaborTexture::make({256, 256}), grey, 0, 255, cv::NORM_MINMAX, CV_8U);
    const PointList quad{{0, 0}, {0, 255}, {255, 0}, {255, 255}};
    FaceJets face(nullptr);
    ASSERT_TRUE(face.Process(grey, quad));
    JetBunches model(&GaborKernelBank::shared());
    takeOwnJets(face, landmarks, model);
    PointList tracked;
    for (const cv::Point2f &p : landmarks)
        tracked.push_back(perspectivePoint(p + cv::Point2f(2.5f, 0), face.m_inverse));

    const FaceShape still = stagesShifting({});
    const FaceShape pushing = stagesShifting({PointList(4, {5, 0})});
    FaceDetect detector(nullptr);
    std::vector<double> sims;
    PointList jets, agreed, pushed;
    FaceTrackProbe without(&model), agreeing(&model, nullptr, &still), held(&model, nullptr, &pushing);
    ASSERT_TRUE(without.refine(detector, grey, quad, tracked, sims, jets));
    ASSERT_TRUE(agreeing.refine(detector, grey, quad, tracked, sims, agreed));
    ASSERT_TRUE(held.refine(detector, grey, quad, tracked, sims, pushed));
    // Where the jets alone had them, for the score.
    EXPECT_TRUE(without.jetsPlaces().empty());
    EXPECT_EQ(held.jetsPlaces(), jets);
    ASSERT_EQ(jets.size(), 4u);
    ASSERT_EQ(agreed.size(), 4u);
    ASSERT_EQ(pushed.size(), 4u);
    for (size_t k = 0; k < landmarks.size(); ++k) {
        EXPECT_LT(cv::norm(perspectivePoint(jets[k], face.m_transform) - landmarks[k]), 0.75) << k;
        EXPECT_LT(cv::norm(agreed[k] - jets[k]), 1e-3) << k;
        EXPECT_LT(cv::norm(pushed[k] - jets[k] - cv::Point2f(2.5f * 255 / 127, 0)), 0.01) << k;
    }
    // A caller that keeps only the similarities gets them unheld, and the next refinement is held again.
    std::vector<double> unheldSims;
    PointList unheld;
    held.setHolding(false);
    ASSERT_TRUE(held.refine(detector, grey, quad, tracked, unheldSims, unheld));
    EXPECT_EQ(unheld, jets);
    EXPECT_EQ(unheldSims, sims);
    held.setHolding(true);
    ASSERT_TRUE(held.refine(detector, grey, quad, tracked, unheldSims, unheld));
    EXPECT_EQ(unheld, pushed);
}

TEST(FaceShape, AnAbsentOrDamagedFileBesideTheModelIsLoggedOnceAndTheModelStillLoads)
{
    // The process-wide model and shape load once, so each case runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool absent : {true, false}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string model = dir.filePath(QStringLiteral("ft.dat")).toStdString();
        {
            GaborTexture::writeModel(model);
            const std::string bytes = bytesOf(edgeSeeker());
            if (!absent)
                std::ofstream(FaceShape::pathBeside(model), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
        }
        EXPECT_EXIT(
            {
                QStringList lines;
                SystemLog::setSink([&lines](const QString &line) { lines << line; });
                const bool loaded = loadTrackingModel(model.c_str()) == FaceCoreCheck::kStatusOk;
                const bool again = loadTrackingModel(model.c_str()) == FaceCoreCheck::kStatusOk;
                SystemLog::setSink({});
                std::exit(loaded && again && !FaceShape::shared() && lines.filter("ftshape.dat").size() == 1 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (absent ? "absent" : "damaged");
    }
}

} // namespace
