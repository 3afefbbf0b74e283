#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "tests/support/GaborTexture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <optional>

namespace {

// A detection as the probe reports it: the rectangle, the similarities, the displacements.
struct Detection
{
    cv::Rect rect;
    std::vector<double> sims;
    PointList displacements = PointList(4, cv::Point2f(0, 0));
};

std::vector<double> same(double s)
{
    return {s, s, s, s};
}

// Measurements scripted step by step. Unscripted flow follows a still face; an unscripted
// refinement returns the tracked points with the last scripted similarities; an unscripted
// detection finds nothing. Every call is written to the log: F flow, R refinement, D detection.
class ScriptedProbe : public FaceTrackProbe
{
public:
    bool isReady = true;
    std::deque<std::optional<PointList>> flows;     // nullopt: the flow fails
    std::deque<std::pair<std::vector<double>, std::optional<PointList>>> refinements;
    std::vector<double> refineSims = same(0.5);
    std::deque<std::optional<Detection>> detections;
    std::string log;

    bool ready() const override { return isReady; }

    bool follow(TrackFrame &flow, const std::vector<cv::Mat> &, const std::vector<cv::Mat> &, PointList &tracked) override
    {
        log += 'F';
        std::optional<PointList> next = flow.inputPoints();
        if (!flows.empty()) {
            next = flows.front();
            flows.pop_front();
        }
        if (next)
            tracked = *next;
        return next.has_value();
    }

    bool refine(FaceDetect &, const cv::Mat &, const PointList &, const PointList &tracked,
                std::vector<double> &sims, PointList &refined) override
    {
        log += 'R';
        sims = refineSims;
        refined = tracked;
        if (!refinements.empty()) {
            sims = refinements.front().first;
            if (refinements.front().second)
                refined = *refinements.front().second;
            refinements.pop_front();
        }
        return true;
    }

    bool detect(FaceDetect &, const cv::Mat &, const std::vector<cv::Point> &, cv::Rect &rect,
                std::vector<double> &sims, PointList &displacements) override
    {
        log += 'D';
        if (detections.empty() || !detections.front()) {
            if (!detections.empty())
                detections.pop_front();
            return false;
        }
        const Detection d = *detections.front();
        detections.pop_front();
        rect = d.rect;
        sims = d.sims;
        displacements = d.displacements;
        return true;
    }
};

// A 128-pixel face at (100, 60): its landmarks land exactly on the model points plus 100, 60.
const cv::Rect kFace(100, 60, 128, 128);
const cv::Rect kOtherFace(120, 70, 128, 128);

class FaceTrack5Test : public testing::Test
{
protected:
    FaceTrack5Test()
        : probe(new ScriptedProbe)
        , tracker(std::unique_ptr<FaceTrackProbe>(probe))
        , frame(240, 320, CV_8UC4, cv::Scalar(90, 90, 90, 255))
    {
        tracker.setSize(320, 240);
    }

    // Runs one step and returns what it asked of the probe.
    std::string step()
    {
        probe->log.clear();
        tracker.trackFrame(frame);
        return probe->log;
    }

    // A step of a face found anew, scoring `score`.
    void acquire(double score, cv::Rect rect = kFace)
    {
        probe->detections.push_back(Detection{rect, same(score)});
        step();
        ASSERT_TRUE(tracker.haveFace());
        ASSERT_DOUBLE_EQ(tracker.bestScore(), JetBunches::GetScore(same(score), tracker.trackFrameState().inputPoints()));
    }

    PointList landmarksOf(cv::Rect r) const
    {
        PointList points;
        for (const cv::Point &p : FaceTrack5::modelPoints())
            points.emplace_back(float(r.x + p.x * r.width / 128), float(r.y + p.y * r.height / 128));
        return points;
    }

    ScriptedProbe *probe;
    FaceTrack5 tracker;
    cv::Mat frame;
};

TEST_F(FaceTrack5Test, doesNothingWithoutModelOrFrames)
{
    probe->isReady = false;
    tracker.setHaveFace(true);
    probe->detections.push_back(Detection{kFace, same(0.9)});
    EXPECT_EQ(step(), "");
    EXPECT_TRUE(tracker.haveFace());

    FaceTrack5 unsized(std::make_unique<ScriptedProbe>());
    unsized.setHaveFace(true);
    unsized.trackFrame(frame);
    EXPECT_TRUE(unsized.haveFace());

    probe->isReady = true;
    const cv::Mat wrongSize(120, 160, CV_8UC4, cv::Scalar::all(0));
    tracker.trackFrame(wrongSize);
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, firstAcceptedDetectionGivesTheRectangleAndRefinesNext)
{
    EXPECT_EQ(step(), "D");
    EXPECT_FALSE(tracker.haveFace());

    acquire(0.5);
    EXPECT_EQ(tracker.facePoints(), rectCorners(kFace));
    EXPECT_EQ(tracker.refQuad(), rectCorners(kFace));
    EXPECT_EQ(tracker.refPoints(), landmarksOf(kFace));
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), landmarksOf(kFace));
    EXPECT_EQ(step(), "FR");
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, refinesEveryFourthStepAndDetectsOnTheFirstFreeStepAfterFifteen)
{
    acquire(0.5);
    std::string steps;
    for (int i = 1; i <= 50; ++i)
        steps += step() + ' ';
    // Refinements at k+1, k+5, ...; the detection at k+15; the one due at k+45 falls on a
    // refinement and waits a step.
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        std::string s = "F";
        if (i % 4 == 1)
            s += "R";
        if (i == 15 || i == 30 || i == 46)
            s += "D";
        expected += s + ' ';
    }
    EXPECT_EQ(steps, expected);
}

struct DetectionCase
{
    double best, last, score;
    bool accepted;
};

// Readable case names in test listings, instead of a dump of the struct's bytes.
void PrintTo(const DetectionCase &c, std::ostream *os)
{
    *os << "best " << c.best << " last " << c.last << " score " << c.score << (c.accepted ? " accepted" : " rejected");
}

class DetectionAcceptance : public FaceTrack5Test, public testing::WithParamInterface<DetectionCase>
{
};

TEST_P(DetectionAcceptance, followsTheMargins)
{
    const DetectionCase c = GetParam();
    acquire(c.best);
    probe->refineSims = same(c.last);
    for (int i = 1; i < 15; ++i)
        step();
    ASSERT_NEAR(tracker.lastScore(), c.last, 1e-12);
    ASSERT_NEAR(tracker.bestScore(), c.best, 1e-12);
    const PointList before = tracker.facePoints();

    probe->detections.push_back(Detection{kOtherFace, same(c.score)});
    ASSERT_EQ(step(), "FD");
    EXPECT_TRUE(tracker.haveFace());
    if (c.accepted) {
        EXPECT_EQ(tracker.facePoints(), rectCorners(kOtherFace));
        EXPECT_NEAR(tracker.bestScore(), c.score, 1e-12);
    } else {
        EXPECT_EQ(tracker.facePoints(), before);
        EXPECT_NEAR(tracker.bestScore(), c.best, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(FaceTrack5, DetectionAcceptance,
                         testing::Values(DetectionCase{0.5, 0.5, 0.52, true},    // beats the best by 0.01
                                         DetectionCase{0.9, 0.84, 0.86, true},   // 0.85 or more, beats the last by 0.01
                                         DetectionCase{0.9, 0.84, 0.845, false}, // under 0.85 needs 0.08 over the last
                                         DetectionCase{0.9, 0.7, 0.79, true},    // 0.08 over the last
                                         DetectionCase{0.9, 0.7, 0.77, false},
                                         DetectionCase{0.9, 0.89, 0.895, false}));

TEST_F(FaceTrack5Test, rejectedDetectionWhileSearchingLeavesNoFace)
{
    probe->detections.push_back(Detection{kFace, same(0.01)});
    EXPECT_EQ(step(), "D");
    EXPECT_FALSE(tracker.haveFace());
    EXPECT_TRUE(tracker.facePoints().empty());
    // The next step still searches, and a score above 0.01 is taken.
    probe->detections.push_back(Detection{kFace, same(0.02)});
    EXPECT_EQ(step(), "D");
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, aBetterRefinementBecomesTheReference)
{
    acquire(0.5);
    PointList refined = landmarksOf(kFace);
    for (cv::Point2f &p : refined)
        p += cv::Point2f(2, 1);
    probe->refinements.push_back({same(0.6), refined});
    step();
    EXPECT_NEAR(tracker.bestScore(), 0.6, 1e-12);
    EXPECT_EQ(tracker.refPoints(), refined);
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), refined);
    // The whole face moved by (2, 1), so the quad followed it.
    const PointList quad = rectCorners(kFace);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(tracker.facePoints()[i].x, quad[i].x + 2, 1e-3);
        EXPECT_NEAR(tracker.facePoints()[i].y, quad[i].y + 1, 1e-3);
    }
}

TEST_F(FaceTrack5Test, aWorseRefinementOnlyRecordsItsScore)
{
    acquire(0.5);
    PointList refined = landmarksOf(kFace);
    refined[0] += cv::Point2f(3, 0);
    probe->refinements.push_back({{0.9, 0.1, 0.3, 0.3}, refined}); // 0.43: below 0.5 - 0.05
    step();
    EXPECT_NEAR(tracker.lastScore(), 0.9 / 3 + 0.1 / 3 + 0.1, 1e-12);
    EXPECT_NEAR(tracker.bestScore(), 0.5, 1e-12);
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), landmarksOf(kFace));
}

TEST_F(FaceTrack5Test, landmarkPassTakesBetterLandmarksButKeepsTheQuad)
{
    acquire(0.5);
    const PointList start = landmarksOf(kFace);
    // Landmark 0 is more similar than its reference; the score (0.49) stays within 0.05 of the best.
    PointList refined = start;
    refined[0] += cv::Point2f(1, 1);
    refined[1] += cv::Point2f(1, 1);
    probe->refinements.push_back({{0.53, 0.50, 0.46, 0.46}, refined});
    step();
    PointList expected = start;
    expected[0] = refined[0];
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), expected);
    EXPECT_NEAR(tracker.refSims()[0], 0.53, 1e-12);
    EXPECT_NEAR(tracker.bestScore(), 0.5, 1e-12);
    EXPECT_EQ(tracker.facePoints(), rectCorners(kFace));
}

TEST_F(FaceTrack5Test, noseOrMouthMoveOnlyWhenTheScoreRises)
{
    acquire(0.8);
    PointList tilted = landmarksOf(kFace);
    tilted[2].x += 6; // the nose-mouth line leans, which costs score
    probe->flows.push_back(tilted);
    // Nose 0.75 (above 0.7, not above its reference 0.8 + 0.01): moving it upright lifts the score.
    probe->refinements.push_back({{0.8, 0.8, 0.75, 0.8}, landmarksOf(kFace)});
    step();
    EXPECT_EQ(tracker.trackFrameState().inputPoints()[2], landmarksOf(kFace)[2]);

    // Three steps later: a refinement that would tilt the nose is not taken, nor is an eye
    // with 0.75 although it would straighten nothing.
    for (int i = 0; i < 3; ++i)
        step();
    PointList worse = landmarksOf(kFace);
    worse[2].x -= 6;
    worse[0].y += 2;
    probe->refinements.push_back({{0.75, 0.8, 0.75, 0.8}, worse});
    step();
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), landmarksOf(kFace));
}

TEST_F(FaceTrack5Test, lostFlowDetectsAtOnceAndKeepsTheLastQuad)
{
    acquire(0.7);
    step();
    const PointList quad = tracker.facePoints();
    probe->flows.push_back(std::nullopt);
    EXPECT_EQ(step(), "FD");
    EXPECT_FALSE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), quad);
    EXPECT_EQ(tracker.bestScore(), 0);
    EXPECT_EQ(tracker.lastScore(), 0);
    // Searching again: a face found after the loss with any score above 0.01 is taken.
    probe->detections.push_back(Detection{kOtherFace, same(0.2)});
    EXPECT_EQ(step(), "D");
    EXPECT_TRUE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), rectCorners(kOtherFace));
}

TEST_F(FaceTrack5Test, lostFlowWithAFaceFoundKeepsTheFace)
{
    acquire(0.7);
    probe->flows.push_back(std::nullopt);
    probe->detections.push_back(Detection{kOtherFace, same(0.3)});
    EXPECT_EQ(step(), "FD");
    EXPECT_TRUE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), rectCorners(kOtherFace));
}

TEST_F(FaceTrack5Test, coincidentTrackedEyesAreALoss)
{
    acquire(0.7);
    PointList collapsed = landmarksOf(kFace);
    collapsed[1] = collapsed[0];
    probe->flows.push_back(collapsed);
    EXPECT_EQ(step(), "FD");
    EXPECT_FALSE(tracker.haveFace());
    for (const cv::Point2f &p : tracker.facePoints())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(FaceTrack5Test, setSizeBetweenStepsKeepsTheFace)
{
    acquire(0.7);
    const PointList quad = tracker.facePoints();
    tracker.setSize(640, 480);
    EXPECT_TRUE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), quad);
    frame = cv::Mat(480, 640, CV_8UC4, cv::Scalar::all(80));
    EXPECT_EQ(step(), "FR");
    EXPECT_TRUE(tracker.haveFace());
}

TEST(ConvertTrackingModel, writesTheBinaryModelAsTextAndTheKernelTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const GaborKernelBank &bank = GaborKernelBank::shared();
    {
        std::ofstream kernels(folder + "/kernels.txt", std::ios::binary);
        bank.writeText(kernels);
        JetBunches model(&bank);
        const cv::Mat texture = GaborTexture::make({128, 128});
        for (int b = 0; b < 4; ++b) {
            Jet jet(&bank);
            jet.Extract(texture, 30 + 20 * b, 40);
            model.appendBunch({jet});
        }
        std::ofstream binary(folder + "/bunches.bin", std::ios::binary);
        model.WriteBinary(binary);
    }
    ASSERT_EQ(convertTrackingModel((folder + "/kernels.txt").c_str(), (folder + "/bunches.bin").c_str(), folder.c_str()), 0);

    JetBunches text(&bank);
    ASSERT_TRUE(text.ReadTextFile(folder + "/ft.dat"));
    ASSERT_EQ(text.bunches().size(), 4u);
    EXPECT_EQ(text.bunches()[0].size(), 1u);
    std::ifstream table(folder + "/kernel.txt");
    std::string first;
    std::getline(table, first);
    EXPECT_EQ(first, "{4.000000, 0.000000, 0.785398, 1.000000, 3.000000, 19},");
    int lines = 1;
    for (std::string line; std::getline(table, line);)
        ++lines;
    EXPECT_EQ(lines, 80);

    EXPECT_EQ(convertTrackingModel("/nonexistent/kernels.txt", (folder + "/bunches.bin").c_str(), folder.c_str()),
              std::int32_t(0x80004005));
    EXPECT_EQ(convertTrackingModel((folder + "/kernels.txt").c_str(), (folder + "/bunches.bin").c_str(),
                                   "/nonexistent/folder"),
              std::int32_t(0x80004005));
}

} // namespace
