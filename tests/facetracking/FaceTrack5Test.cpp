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

// A face as a detection pass reports it: the box (of the frame turned by `degrees`), the
// similarities, the displacements.
struct Detection
{
    cv::Rect rect;
    std::vector<double> sims;
    PointList displacements = PointList(4, cv::Point2f(0, 0));
    double degrees = 0;
    int neighbours = -1;
};

std::vector<double> same(double s)
{
    return {s, s, s, s};
}

// The detection passes of a probe's log: the model's comparisons of found faces (s, r) are
// counted by the tests that look at them.
std::string passesOf(const std::string &log)
{
    std::string passes;
    for (char c : log)
        if (c != 's' && c != 'r')
            passes += c;
    return passes;
}

// Measurements scripted step by step. Unscripted flow follows a still face; an unscripted
// refinement returns the tracked points moved by `refineShift` with the last scripted
// similarities; an unscripted detection pass finds nothing, and a found face's landmarks are
// where the model would leave them. Every call is written to the log: F flow, R refinement, D an
// upright detection pass (plain or equalised), E an extra (turned, finer or another cascade's)
// one.
class ScriptedProbe : public FaceTrackProbe
{
public:
    bool isReady = true;
    std::deque<std::optional<PointList>> flows;     // nullopt: the flow fails
    std::deque<std::pair<std::vector<double>, std::optional<PointList>>> refinements;
    std::vector<double> refineSims = same(0.5);
    cv::Point2f refineShift{0, 0};
    std::deque<double> residuals;                   // of found faces' landmarks; unscripted 0
    std::deque<std::vector<Detection>> detections;  // one entry per pass
    std::vector<Detection> uprightFinds;            // what an upright pass finds once those run out
    std::vector<Detection> turnedFinds;             // and what the other passes find then
    std::vector<Detection> equalisedFinds;          // and the upright pass on the equalised copy
    std::vector<Detection> fineFinds;               // and a pass at the fine scale step
    std::vector<Detection> secondFinds;             // and a pass of the second frontal cascade
    std::vector<Detection> profileFinds;            // and a pass of the side views' cascade,
    bool profileMirrored = false;                   // mirrored so and turned by this only
    double profileDegrees = 0;
    std::vector<Detection> found;                   // everything the passes found, latest last
    std::vector<DetectionPass> passes;              // every pass asked for
    std::vector<cv::Rect> placedBoxes;              // every face placed, in turn
    cv::Point2f placeShift{0, 0};                   // how far a placement moves each landmark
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
        for (cv::Point2f &p : refined)
            p += refineShift;
        if (!refinements.empty()) {
            sims = refinements.front().first;
            if (refinements.front().second)
                refined = *refinements.front().second;
            refinements.pop_front();
        }
        return true;
    }

    double residual(FaceDetect &, const cv::Mat &, const PointList &, const PointList &) override
    {
        log += 'r';
        if (residuals.empty())
            return 0;
        const double r = residuals.front();
        residuals.pop_front();
        return r;
    }

    std::vector<FaceCandidate> find(FaceDetect &, const cv::Mat &grey, const DetectionPass &pass) override
    {
        const bool upright =
            pass.degrees == 0 && pass.workingWidth == FaceTrack5::uprightPass().workingWidth && !pass.secondFrontal;
        log += upright ? 'D' : 'E';
        passes.push_back(pass);
        std::vector<Detection> now;
        if (!detections.empty()) {
            now = detections.front();
            detections.pop_front();
        } else {
            now = pass.equalised ? equalisedFinds
                  : pass.profile ? (pass.mirrored == profileMirrored && pass.degrees == profileDegrees
                                        ? profileFinds : std::vector<Detection>())
                  : pass.secondFrontal ? secondFinds
                  : pass.scaleStep == FaceTrack5::kFineStep ? fineFinds
                  : upright ? uprightFinds : turnedFinds;
        }
        found.insert(found.end(), now.begin(), now.end());
        std::vector<FaceCandidate> out;
        for (const Detection &d : now)
            out.push_back(FaceCandidate{d.rect, d.degrees, cv::Point2f(grey.cols / 2.0f, grey.rows / 2.0f), d.neighbours});
        return out;
    }

    // The first placement is the model points moved by their displacements and `placeShift`.
    PointList place(const cv::Mat &, const FaceCandidate &face, const std::vector<cv::Point> &modelPoints,
                    const std::vector<double> &, const PointList &displacements) override
    {
        placedBoxes.push_back(face.rect);
        PointList placed;
        for (size_t i = 0; i < modelPoints.size(); ++i)
            placed.push_back(cv::Point2f(modelPoints[i]) + displacements.at(i) + placeShift);
        return placed;
    }

    bool score(const cv::Mat &, const FaceCandidate &face, const std::vector<cv::Point> &, std::vector<double> &sims,
               PointList &displacements) override
    {
        log += 's';
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            const Detection &d = *it;
            if (d.rect == face.rect && d.degrees == face.degrees) {
                sims = d.sims;
                displacements = d.displacements;
                return true;
            }
        }
        return false;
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
        return passesOf(probe->log);
    }

    // A step of a face found anew, scoring `score`; `settle`: then the steps of the turned passes
    // that look for a face preferred to it (finding none), so that the next step refines.
    void acquire(double score, cv::Rect rect = kFace, bool settle = true)
    {
        probe->detections.push_back({Detection{rect, same(score)}});
        step();
        ASSERT_TRUE(tracker.haveFace());
        ASSERT_DOUBLE_EQ(tracker.bestScore(), JetBunches::GetScore(same(score), tracker.trackFrameState().inputPoints()));
        for (size_t i = 1; settle && i < FaceTrack5::choicePasses().size(); ++i)
            ASSERT_EQ(step(), "FE");
    }

    // A tracker of its own, with a new scripted probe in `probe`, after a first step that finds
    // `first`.
    std::unique_ptr<FaceTrack5> trackerFinding(const Detection &first)
    {
        probe = new ScriptedProbe;
        auto t = std::make_unique<FaceTrack5>(std::unique_ptr<FaceTrackProbe>(probe));
        t->setSize(320, 240);
        probe->detections.push_back({first});
        t->trackFrame(frame);
        return t;
    }

    // A head in the middle of the 320x240 frame (whose middle is (160, 120)), beside a neighbour
    // at its edge.
    static inline const cv::Rect kLeftNeighbour{0, 70, 100, 100};
    static inline const cv::Rect kMiddleHead{110, 70, 100, 100};
    struct MiddleHead
    {
        std::unique_ptr<FaceTrack5> tracker; // null when the head was not taken
        DetectionPass by;                    // the first pass `takenBy` names
        bool stayed = false;                 // followed and shown throughout the next 100 steps
        bool lookedAboutIt = false;          // by such a pass turned as it was, about it
    };
    // Follows the neighbour until `head`, which only the probe's `finds` hold, is taken by a pass
    // `takenBy` names over the middle; then, with `finds` emptied unless `foundAgain`, refined
    // just under what keeps a tilted head preferred to another unfound, 100 steps more.
    template <typename Pass>
    MiddleHead takeMiddleHead(std::vector<Detection> ScriptedProbe::*finds, const Detection &head, Pass takenBy,
                              bool foundAgain)
    {
        MiddleHead out;
        auto t = trackerFinding(Detection{kLeftNeighbour, same(0.7)});
        probe->refineSims = same(0.7);
        probe->uprightFinds = {
            Detection{kLeftNeighbour, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}};
        probe->*finds = {head};
        for (int i = 0; i < 20 && boundsOf(t->facePoints()).x < 60; ++i)
            t->trackFrame(frame);
        const auto by = std::find_if(probe->passes.begin(), probe->passes.end(), takenBy);
        if (boundsOf(t->facePoints()).x < 60 || by == probe->passes.end())
            return out;
        out.by = *by;
        EXPECT_TRUE(out.by.left < 0.5 && out.by.right > 0.5 && out.by.top < 0.5 && out.by.bottom > 0.5);
        EXPECT_FALSE(out.by.wholeFrame());
        probe->refineSims = same(FaceTrack5::faceThreshold(320) + FaceTrack5::kKeptTilted - 0.02);
        if (!foundAgain)
            (probe->*finds).clear();
        probe->passes.clear();
        // Dropped, it would be taken back from the neighbour a few steps later.
        out.stayed = true;
        for (int i = 0; i < 100; ++i) {
            t->trackFrame(frame);
            out.stayed = out.stayed && t->haveFace() && boundsOf(t->facePoints()).x > 60;
        }
        out.lookedAboutIt = std::any_of(probe->passes.begin(), probe->passes.end(), [&](const DetectionPass &p) {
            return takenBy(p) && p.degrees == head.degrees && !p.wholeFrame();
        });
        out.tracker = std::move(t);
        return out;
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
    probe->detections.push_back({Detection{kFace, same(0.9)}});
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

TEST_F(FaceTrack5Test, firstAcceptedDetectionGivesTheRectangleAndRefinesOnceTheChoiceIsMade)
{
    EXPECT_EQ(step(), "D");
    EXPECT_FALSE(tracker.haveFace());
    // The upright pass found nothing: this step runs an extra pass in its place.
    EXPECT_EQ(step(), "E");

    acquire(0.65);
    EXPECT_EQ(tracker.facePoints(), rectCorners(kFace));
    EXPECT_EQ(tracker.refQuad(), rectCorners(kFace));
    EXPECT_EQ(tracker.refPoints(), landmarksOf(kFace));
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), landmarksOf(kFace));
    EXPECT_EQ(step(), "FR");
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, refinesEveryFourthStepAndDetectsOnTheFirstFreeStepAfterFifteen)
{
    acquire(0.65, kFace, false);
    // The periodic detections find the face again, no better than it is followed, so neither an
    // extra pass nor a new reference follows them.
    probe->refineSims = same(0.65);
    std::string steps;
    for (int i = 1; i <= 50; ++i) {
        if (i == 15 || i == 30 || i == 46)
            probe->detections.push_back({Detection{kFace, same(0.65)}});
        steps += step() + ' ';
    }
    // The passes that choose among the faces in view first, one a step; then refinements at
    // k+5, k+9, ...; the detection at k+15; the one due at k+45 falls on a refinement and waits
    // a step.
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        std::string s = "F";
        if (i % 4 == 1 && i > 1)
            s += "R";
        if (i <= 4)
            s += "E";
        if (i == 15 || i == 30 || i == 46)
            s += "D";
        expected += s + ' ';
    }
    EXPECT_EQ(steps, expected);
}

TEST_F(FaceTrack5Test, aPeriodicDetectionThatMissesTheFaceLooksAgainTurnedOrFinerOnTheNextFreeStep)
{
    // An upright face: the follow-up is the finer pass, or for a face too large for it the
    // equalised one. A head whose eye line slopes by 25 degrees: the turn nearest it.
    struct Case
    {
        float slope;
        double degrees;
        bool finer, equalised;
        cv::Rect face = kFace;
    };
    const cv::Rect small(130, 90, 60, 60);
    for (const Case c : {Case{0, 0, true, false, small}, Case{0, 0, false, true}, Case{25, 30, false, false},
                         Case{-12, -15, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.slope << " " << c.face);
        const auto t = trackerFinding(Detection{c.face, same(0.7)});
        ASSERT_TRUE(t->haveFace());
        PointList sloped = landmarksOf(c.face);
        const float a = c.slope * float(CV_PI) / 180;
        for (cv::Point2f &p : sloped)
            p = sloped[0] + cv::Point2f((p - sloped[0]).x * std::cos(a) - (p - sloped[0]).y * std::sin(a),
                                        (p - sloped[0]).x * std::sin(a) + (p - sloped[0]).y * std::cos(a));
        probe->flows.push_back(sloped);
        std::string log;
        for (int i = 1; i <= 17; ++i) {
            probe->log.clear();
            t->trackFrame(frame);
            log += probe->log + ' ';
        }
        // The probe logs the equalised pass, upright at the upright pass's size, as D.
        EXPECT_EQ(log.substr(log.size() - 9), c.equalised ? "FD FD FR " : "FD FE FR ");
        ASSERT_GE(probe->passes.size(), 2u);
        EXPECT_EQ(probe->passes.back().degrees, c.degrees);
        EXPECT_EQ(probe->passes.back().workingWidth > FaceTrack5::uprightPass().workingWidth, c.finer);
        EXPECT_EQ(probe->passes.back().equalised, c.equalised);
    }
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
    acquire(c.best, kFace, false);
    probe->refineSims = same(c.last);
    // The model would move the followed landmarks by 3 pixels, the found ones not at all.
    probe->refineShift = cv::Point2f(3, 0);
    for (int i = 1; i < 15; ++i)
        step();
    ASSERT_NEAR(tracker.lastScore(), c.last, 1e-12);
    ASSERT_NEAR(tracker.bestScore(), c.best, 1e-12);
    const PointList before = tracker.facePoints();

    probe->detections.push_back({Detection{kOtherFace, same(c.score)}});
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
                         testing::Values(DetectionCase{0.65, 0.65, 0.67, true},  // beats the best by 0.01
                                         DetectionCase{0.9, 0.4, 0.59, false},   // not a face, whatever the margins
                                         DetectionCase{0.9, 0.84, 0.86, true},   // 0.85 or more, beats the last by 0.01
                                         DetectionCase{0.9, 0.84, 0.845, false}, // under 0.85 needs 0.08 over the last
                                         DetectionCase{0.9, 0.7, 0.79, true},    // 0.08 over the last
                                         DetectionCase{0.9, 0.7, 0.77, false},
                                         DetectionCase{0.9, 0.89, 0.895, false}));

TEST_F(FaceTrack5Test, rejectedDetectionWhileSearchingLeavesNoFace)
{
    const double below = FaceTrack5::faceThreshold(320) - 0.001;
    probe->detections.push_back({Detection{kFace, same(below)}});
    EXPECT_EQ(step(), "D");
    EXPECT_FALSE(tracker.haveFace());
    EXPECT_TRUE(tracker.facePoints().empty());
    // The next step still searches, and a score at the threshold is taken.
    probe->detections.push_back({Detection{kFace, same(FaceTrack5::faceThreshold(320))}});
    EXPECT_EQ(step(), "E");
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, searchingTakesTheLargestFaceNearestTheCentreThatTheModelTakesForAFace)
{
    struct Case
    {
        const char *name;
        std::vector<Detection> found;
        cv::Rect taken; // empty: none
        int compared;
    };
    const double face = 0.7, background = FaceTrack5::faceThreshold(320) - 0.05;
    const cv::Rect small(10, 10, 60, 60), large(200, 100, 110, 110), central(110, 60, 104, 104),
        offCentre(0, 0, 108, 108);
    const Case cases[] = {
        {"the cascade's first is not the largest", {{small, same(0.9)}, {large, same(face)}}, large, 1},
        {"as large, nearer the centre", {{offCentre, same(0.9)}, {central, same(face)}}, central, 1},
        {"the largest is background", {{large, same(background)}, {small, same(face)}}, small, 2},
        {"only background", {{large, same(background)}, {small, same(background)}}, cv::Rect(), 2},
        {"no more than three are compared",
         {{large, same(background)}, {central, same(background)}, {offCentre, same(background)}, {small, same(face)}},
         cv::Rect(), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe = new ScriptedProbe;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(320, 240);
        probe->detections.push_back(c.found);
        t.trackFrame(frame);
        EXPECT_EQ(std::count(probe->log.begin(), probe->log.end(), 's'), c.compared);
        EXPECT_EQ(t.haveFace(), !c.taken.empty());
        if (!c.taken.empty()) {
            EXPECT_EQ(t.facePoints(), rectCorners(c.taken));
        }
    }
}

TEST_F(FaceTrack5Test, followingTakesTheFaceOverTheFollowedOneNeverANeighbour)
{
    acquire(0.65, kFace, false);
    probe->refineSims = same(0.64);
    probe->refineShift = cv::Point2f(3, 0);
    for (int i = 1; i < 15; ++i)
        step();
    const cv::Rect neighbour(10, 20, 150, 150), over(104, 62, 128, 128), beside(180, 60, 128, 128);
    // A larger, better neighbour overlapping a little, and a face over the followed one.
    probe->detections.push_back({{neighbour, same(0.95)}, {over, same(0.9)}, {beside, same(0.95)}});
    ASSERT_EQ(step(), "FD");
    EXPECT_EQ(tracker.facePoints(), rectCorners(over));
    // Only a neighbour that does not overlap at all: nothing is taken, and the face is looked
    // for again on the next free step.
    for (int i = 1; i < 15; ++i)
        step();
    const PointList before = tracker.facePoints();
    probe->detections.push_back({{cv::Rect(250, 0, 60, 60), same(0.95)}});
    EXPECT_EQ(step(), "FD");
    EXPECT_EQ(tracker.facePoints(), before);
    // Looked for again on the equalised copy: the face is too large for the finer pass.
    EXPECT_EQ(step(), "FD");
    EXPECT_TRUE(probe->passes.back().equalised);
    // Nor a neighbour that overlaps it, its middle beside the followed face: a tilted head's box
    // reaches over the upright neighbours' boxes.
    while (tracker.framesSinceDetect() < 14)
        step();
    probe->detections.push_back({{neighbour, same(0.95)}});
    EXPECT_EQ(step(), "FD");
    EXPECT_EQ(tracker.facePoints(), before);
}

TEST_F(FaceTrack5Test, aFaceFoundTurnedIsMappedBackIntoTheFrame)
{
    // Found upright in the frame turned by 30 degrees about its centre (160, 120): its quad and
    // landmarks are those of the box, turned back.
    probe->detections.push_back({});
    step();
    probe->detections.push_back({Detection{kFace, same(0.7), PointList(4, cv::Point2f(0, 0)), 30}});
    EXPECT_EQ(step(), "E");
    ASSERT_TRUE(tracker.haveFace());
    const cv::Matx23d back = turnMatrix({160, 120}, -30);
    const auto turnedBack = [&](cv::Point2f p) {
        return cv::Point2f(float(back(0, 0) * p.x + back(0, 1) * p.y + back(0, 2)),
                           float(back(1, 0) * p.x + back(1, 1) * p.y + back(1, 2)));
    };
    const PointList corners = rectCorners(kFace);
    const PointList landmarks = landmarksOf(kFace);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cv::norm(tracker.facePoints()[i] - turnedBack(corners[i])), 0, 1e-3) << i;
        EXPECT_NEAR(cv::norm(tracker.refPoints()[i] - turnedBack(landmarks[i])), 0, 1e-3) << i;
    }
    // A turn of 30 degrees stands up a head whose eye line slopes by 30 (y down).
    const cv::Point2f eyes = tracker.refPoints()[1] - tracker.refPoints()[0];
    EXPECT_NEAR(std::atan2(eyes.y, eyes.x) * 180 / CV_PI, 30, 0.1);
}

TEST_F(FaceTrack5Test, searchingAlternatesTheUprightPassWithEachExtraPassInTurn)
{
    std::string log;
    for (int i = 0; i < 14; ++i)
        log += step();
    EXPECT_EQ(log, "DEDEDEDEDEDEDE");
    ASSERT_EQ(probe->passes.size(), 14u);
    std::vector<double> turns;
    for (size_t i = 1; i < 14; i += 2)
        turns.push_back(probe->passes[i].degrees);
    EXPECT_EQ(turns, (std::vector<double>{15, -15, 0, 30, -30, 0, 15}));
    // The upright pass takes the plain and the equalised copy in turn.
    std::string equalised;
    for (size_t i = 0; i < 14; i += 2)
        equalised += probe->passes[i].equalised ? 'e' : 'p';
    EXPECT_EQ(equalised, "pepepep");
    // The finer pass in two bands of the frame that overlap, the upper one first.
    const DetectionPass &upper = probe->passes[5], &lower = probe->passes[11];
    EXPECT_GT(upper.workingWidth, FaceTrack5::uprightPass().workingWidth);
    EXPECT_EQ(upper.top, 0);
    EXPECT_EQ(lower.bottom, 1);
    EXPECT_LT(lower.top, upper.bottom);
}

TEST_F(FaceTrack5Test, aBetterRefinementBecomesTheReference)
{
    acquire(0.65);
    PointList refined = landmarksOf(kFace);
    for (cv::Point2f &p : refined)
        p += cv::Point2f(2, 1);
    probe->refinements.push_back({same(0.75), refined});
    step();
    EXPECT_NEAR(tracker.bestScore(), 0.75, 1e-12);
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
    acquire(0.65);
    PointList refined = landmarksOf(kFace);
    refined[0] += cv::Point2f(3, 0);
    probe->refinements.push_back({{0.9, 0.1, 0.3, 0.3}, refined}); // 0.43: below 0.65 - 0.05
    step();
    EXPECT_NEAR(tracker.lastScore(), 0.9 / 3 + 0.1 / 3 + 0.1, 1e-12);
    EXPECT_NEAR(tracker.bestScore(), 0.65, 1e-12);
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), landmarksOf(kFace));
}

TEST_F(FaceTrack5Test, landmarkPassTakesBetterLandmarksButKeepsTheQuad)
{
    acquire(0.65);
    const PointList start = landmarksOf(kFace);
    // Landmark 0 is more similar than its reference; the score (0.65) stays within 0.05 of the best.
    PointList refined = start;
    refined[0] += cv::Point2f(1, 1);
    refined[1] += cv::Point2f(1, 1);
    probe->refinements.push_back({{0.68, 0.65, 0.61, 0.61}, refined});
    step();
    PointList expected = start;
    expected[0] = refined[0];
    EXPECT_EQ(tracker.trackFrameState().inputPoints(), expected);
    EXPECT_NEAR(tracker.refSims()[0], 0.68, 1e-12);
    EXPECT_NEAR(tracker.bestScore(), 0.65, 1e-12);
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
    // Searching again (the loss's pass found nothing, so an extra pass now): the best score
    // started again, so a face scoring less than the lost one is taken.
    probe->detections.push_back({Detection{kOtherFace, same(0.64)}});
    EXPECT_EQ(step(), "E");
    EXPECT_TRUE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), rectCorners(kOtherFace));
}

TEST_F(FaceTrack5Test, lostFlowWithAFaceFoundKeepsTheFace)
{
    acquire(0.7);
    probe->flows.push_back(std::nullopt);
    probe->detections.push_back({Detection{kOtherFace, same(0.64)}});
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

TEST_F(FaceTrack5Test, aFaceScoreCountsByTheCameraSize)
{
    // The recorder's small size gives real faces lower scores than the large one does.
    struct Case
    {
        int width;
        double score;
        bool taken;
    };
    for (const Case c : {Case{320, 0.62, true}, Case{320, 0.60, false}, Case{640, 0.615, false}, Case{640, 0.625, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, score " << c.score);
        probe = new ScriptedProbe;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(c.width, c.width * 3 / 4);
        probe->detections.push_back({Detection{kFace, same(c.score)}});
        t.trackFrame(cv::Mat(c.width * 3 / 4, c.width, CV_8UC4, cv::Scalar::all(90)));
        EXPECT_EQ(t.haveFace(), c.taken);
    }
}

TEST_F(FaceTrack5Test, aFollowedFaceThatKeepsScoringAsBackgroundIsDroppedAndNotTakenThereAgain)
{
    // A bookshelf the cascade took for a face, scoring as one once, and found again by it from as
    // many raw boxes as its false finds gather.
    acquire(0.68);
    probe->uprightFinds = {Detection{kFace, same(0.68), PointList(4, {0, 0}), 0, FaceTrack5::kFaceNeighbours - 1}};
    probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
    int steps = 0;
    while (tracker.haveFace() && steps < 60)
        ++steps, step();
    probe->uprightFinds.clear();
    // Dropped within a second at 30 frames a second, on the refinement that made it about one.
    EXPECT_FALSE(tracker.haveFace());
    EXPECT_GE(steps, 4 * (FaceTrack5::kBackgroundRefinements - 1));
    EXPECT_LE(steps, 30);
    // The same box scoring as it did is refused there; a real face elsewhere is taken.
    probe->detections.push_back({Detection{kFace, same(0.68)}, Detection{kOtherFace, same(0.3)}});
    step();
    EXPECT_FALSE(tracker.haveFace());
    probe->detections.push_back({Detection{cv::Rect(0, 0, 90, 90), same(0.68)}});
    step();
    EXPECT_TRUE(tracker.haveFace());
    EXPECT_EQ(tracker.facePoints(), rectCorners(cv::Rect(0, 0, 90, 90)));
}

TEST_F(FaceTrack5Test, aFaceThatTheRoundsFindAsOnlyFacesAreFoundIsKeptThoughItRefinesAsBackground)
{
    // A bearded face the model refines under the background threshold at every refinement.
    struct Case
    {
        const char *name;
        int neighbours;    // of the rounds' box of it
        double foundScore; // that box's score
        bool kept;
    };
    const double face = FaceTrack5::faceThreshold(320);
    const Case cases[] = {
        {"found from as many raw boxes as only faces gather", FaceTrack5::kFaceNeighbours, face, true},
        {"from as many as a false find may gather", FaceTrack5::kFaceNeighbours - 1, face + 0.1, false},
        {"from many, but scoring as no face", FaceTrack5::kFaceNeighbours, face - 0.01, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{kFace, same(0.68), PointList(4, {0, 0}), 0, c.neighbours});
        probe->uprightFinds = {Detection{kFace, same(c.foundScore), PointList(4, {0, 0}), 0, c.neighbours}};
        probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.03);
        int steps = 0;
        while (t->haveFace() && steps < 120)
            ++steps, t->trackFrame(frame);
        EXPECT_EQ(steps == 120, c.kept) << steps;
    }
}

TEST_F(FaceTrack5Test, aFaceScoringAsBackgroundNowAndThenIsKept)
{
    acquire(0.7);
    probe->uprightFinds = {Detection{kFace, same(0.66)}};
    probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
    int refinements = 0;
    for (int i = 0; i < 100; ++i) {
        // Every fourth refinement scores as a face again.
        if (tracker.framesSinceJets() >= 3 && ++refinements % 4 == 0)
            probe->refinements.push_back({same(0.66), std::nullopt});
        step();
        ASSERT_TRUE(tracker.haveFace()) << "step " << i;
    }
}

TEST_F(FaceTrack5Test, aFollowedFaceThatNoDetectionFindsAgainForASecondIsDropped)
{
    // Scoring as a face at every refinement, but neither the periodic detections nor their
    // follow-ups find it where it is followed.
    acquire(0.7, kFace, false);
    probe->refineSims = same(0.7);
    int steps = 0;
    while (tracker.following() && steps < 60)
        ++steps, step();
    EXPECT_FALSE(tracker.following());
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 32); // the second round's follow-up
    // Found again at each round by a box over it while it refines as a face, it is kept when the
    // cascade made the box from many of its raw boxes, or from a few and the model scores the box
    // as a face: the rims of glasses draw such a face's boxes off it, and the cascade gathers fewer
    // for it. By one the cascade barely made, it is dropped as if not found (found where the other
    // was dropped, it needs to score clearly as a face to be taken).
    struct Case
    {
        int neighbours;
        double boxScore;
        bool kept;
    };
    const double noFace = FaceTrack5::faceThreshold(320) - 0.05;
    for (const Case c : {Case{FaceTrack5::kConfirmNeighbours, 0.66, true},
                         Case{FaceTrack5::kRefinedFaceNeighbours, 0.66, true},
                         Case{FaceTrack5::kRefinedFaceNeighbours - 1, 0.66, false},
                         Case{FaceTrack5::kConfirmNeighbours, noFace, true},
                         Case{FaceTrack5::kConfirmNeighbours - 1, noFace, false}}) {
        SCOPED_TRACE(testing::Message() << c.neighbours << " raw boxes, scoring " << c.boxScore);
        acquire(0.8, kOtherFace);
        probe->uprightFinds = {Detection{kOtherFace, same(c.boxScore), PointList(4, {0, 0}), 0, c.neighbours}};
        int kept = 0;
        while (tracker.haveFace() && kept < 120)
            ++kept, step();
        EXPECT_EQ(kept == 120, c.kept) << kept;
        probe->uprightFinds.clear();
        while (tracker.following())
            step();
    }
}

TEST_F(FaceTrack5Test, aFaceNothingFindsAgainSinceItsTakeIsShownForASecondAndFollowedOn)
{
    // Taken from a box the cascade barely made, refined as a face at every refinement.
    const int weak = FaceTrack5::kConfirmTurnedNeighbours - 1;
    struct Case
    {
        const char *name;
        std::vector<Detection> upright;  // what the rounds find
        std::vector<Detection> turned;   // what the choice passes after the take find
        std::vector<Detection> followUp; // what the follow-ups of missed rounds find
        bool hidden;
    };
    const PointList still(4, {0, 0});
    const auto box = [&](double degrees, int neighbours) {
        return std::vector<Detection>{Detection{kFace, same(0.7), still, degrees, neighbours}};
    };
    const int upright = FaceTrack5::kConfirmNeighbours, turned = FaceTrack5::kConfirmTurnedNeighbours;
    const Case cases[] = {
        {"never found again", {}, {}, {}, true},
        {"found again by the rounds", box(0, upright), {}, {}, false},
        {"found again by a follow-up", {}, {}, box(0, turned), false},
        {"found again by a choice pass", {}, box(15, turned), {}, false},
        {"over it only boxes barely made", box(0, weak), box(15, weak), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{kFace, same(0.8), still, 0, weak});
        probe->refineSims = same(0.7);
        probe->uprightFinds = c.upright;
        probe->turnedFinds = c.turned;
        // A level face of this size is followed up by the equalised upright pass.
        probe->equalisedFinds = c.followUp;
        int shown = 1, followed = 1;
        for (int i = 0; i < 120 && t->following(); ++i) {
            t->trackFrame(frame);
            followed += t->following();
            shown += t->haveFace();
            ASSERT_TRUE(!t->haveFace() || t->following());
        }
        if (c.hidden) {
            EXPECT_EQ(shown, FaceTrack5::kShownUnconfirmed);
            // Followed on as before, until the second round's follow-up drops it.
            EXPECT_GT(followed, shown);
            EXPECT_FALSE(t->following());
        } else {
            EXPECT_EQ(shown, followed);
        }
    }
    // Hidden, then found once more by a follow-up: shown again, for as long again only.
    const auto t = trackerFinding(Detection{kFace, same(0.8), still, 0, weak});
    probe->refineSims = same(0.7);
    int steps = 1;
    while (t->haveFace() && steps < 60)
        ++steps, t->trackFrame(frame);
    ASSERT_TRUE(t->following());
    probe->equalisedFinds = box(0, turned);
    while (!t->haveFace() && t->following() && steps < 60)
        ++steps, t->trackFrame(frame);
    ASSERT_TRUE(t->haveFace());
    probe->equalisedFinds.clear();
    int shown = 0;
    while (t->haveFace() && steps < 120)
        ++steps, ++shown, t->trackFrame(frame);
    EXPECT_EQ(shown, FaceTrack5::kShownUnconfirmed);
    EXPECT_TRUE(t->following());
}

TEST_F(FaceTrack5Test, aFaceThatRefinesClearlyAsOneIsKeptByABoxOfFewerRawBoxes)
{
    // A small, soft face: once found clearly, the rounds find it only from a few raw boxes.
    const double clearly = FaceTrack5::faceThreshold(320) + FaceTrack5::kClearly;
    const int weak = FaceTrack5::kConfirmTurnedNeighbours - 1;
    const int strong = FaceTrack5::kConfirmNeighbours;
    // Small enough for the finer pass, which follows up a missed round for an upright face.
    const cv::Rect small(130, 90, 56, 56);
    struct Case
    {
        const char *name;
        int takenFrom;                   // raw boxes of the box it was taken from
        double refinement;               // what its refinements score
        std::optional<double> boxScore;  // the rounds' weak box of it, if they find one
        bool kept;
        bool byTheFinerPass = false;     // only the finer follow-up finds it weakly
    };
    const Case cases[] = {
        {"clearly a face, found weakly", strong, clearly + 0.05, 0.7, true},
        {"clearly a face, its weak box scoring as none", strong, clearly + 0.05, FaceTrack5::faceThreshold(320) - 0.05,
         false},
        {"clearly a face, never found again", strong, clearly + 0.05, std::nullopt, false},
        {"about a face, found weakly", strong, clearly - 0.04, 0.7, false},
        // Patterns the cascade barely makes, though the model scores them as a face: one it never
        // found clearly, and one that the finer pass's sharper copy makes.
        {"never found clearly", weak, clearly + 0.05, 0.7, false},
        {"clearly a face, found weakly by the finer pass only", strong, clearly + 0.05, 0.7, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Rect box = c.byTheFinerPass ? small : kFace;
        const auto t = trackerFinding(Detection{box, same(0.8), PointList(4, {0, 0}), 0, c.takenFrom});
        ASSERT_TRUE(t->haveFace());
        probe->refineSims = same(c.refinement);
        if (c.boxScore) {
            const std::vector<Detection> weakBox = {Detection{box, same(*c.boxScore), PointList(4, {0, 0}), 0, weak}};
            if (c.byTheFinerPass) {
                probe->turnedFinds = weakBox;
            } else {
                probe->uprightFinds = weakBox;
                probe->equalisedFinds = weakBox;
            }
        }
        int kept = 0;
        while (t->haveFace() && kept < 120)
            ++kept, t->trackFrame(frame);
        EXPECT_EQ(kept == 120, c.kept) << kept;
    }
}

TEST_F(FaceTrack5Test, aTiltedFaceFoundAgainTurnedIsKeptByABoxOfFewerRawBoxes)
{
    // A turned pass finds a face in a warped, softer copy of the frame and merges fewer of the
    // cascade's raw boxes for it than an upright pass finds for an upright face; a pass turned
    // some degrees off a tilted head gives a box that the model scores under a face's threshold.
    // Followed level, a face is kept by such a box only while it refines as a face.
    const cv::Rect middle(96, 56, 128, 128);
    // Refined in its followed quad, a few degrees off its roll, a tilted head may score a little
    // under the background's threshold while its turned box scores as a face.
    const double underBackground = FaceTrack5::backgroundThreshold(320) - 0.02;
    struct Case
    {
        int neighbours;
        double boxScore;
        bool kept;
        double followedTilt = 30;
        double refinement = 0.7;
    };
    const int enough = FaceTrack5::kConfirmTurnedNeighbours;
    for (const Case c : {Case{enough, 0.7, true}, Case{enough - 1, 0.7, false}, Case{enough, 0.5, true},
                         Case{enough - 1, 0.5, false}, Case{enough, 0.5, true, 10}, Case{enough, 0.7, true, 10},
                         Case{enough, 0.7, true, 30, underBackground}, Case{enough, 0.5, false, 30, underBackground},
                         Case{enough - 1, 0.7, false, 30, underBackground}, Case{enough, 0.7, false, 10, underBackground}}) {
        SCOPED_TRACE(testing::Message() << c.neighbours << " raw boxes, scoring " << c.boxScore << ", followed tilted by "
                                        << c.followedTilt << ", refined to " << c.refinement);
        const auto t = trackerFinding(Detection{middle, same(0.8), PointList(4, {0, 0}), c.followedTilt, 50});
        ASSERT_TRUE(t->haveFace());
        probe->refineSims = same(c.refinement);
        probe->turnedFinds = {Detection{middle, same(c.boxScore), PointList(4, {0, 0}), 30, c.neighbours}};
        int kept = 0;
        while (t->haveFace() && kept < 120)
            ++kept, t->trackFrame(frame);
        EXPECT_EQ(kept == 120, c.kept) << kept;
    }
}

TEST_F(FaceTrack5Test, aTiltedHeadChosenOverANeighbourIsKeptWhileItRefinesWellThoughNoRoundFindsIt)
{
    // The frame is 320x240. A soft tilted head in the middle that weak turned boxes find once in
    // many tries, beside an upright neighbour at the edge that the search takes first: no round or
    // follow-up finds the head again. Refined well as a face it stays, though not clearly one (a
    // few degrees off its roll, its followed quad scores it lower); refined as about one, over the
    // background's threshold, it is dropped as a face the rounds miss is; and so is a tilted pattern
    // that a search took alone, however it refines (a wall's texture refines as well as a face).
    const cv::Rect edge(0, 10, 100, 100), middle(110, 70, 100, 100);
    const double threshold = FaceTrack5::faceThreshold(320), clearly = threshold + FaceTrack5::kClearly;
    ASSERT_GT(threshold + 0.03, FaceTrack5::backgroundThreshold(320));
    struct Case
    {
        const char *name;
        double tilt;
        double refinement;
        bool besideANeighbour;
        bool kept;
    };
    const Case cases[] = {
        {"chosen over the neighbour, refined clearly as a face", 30, clearly + 0.05, true, true},
        {"tilted the other way", -30, clearly + 0.05, true, true},
        {"refined well, not clearly, as a face", 30, threshold + 0.07, true, true},
        {"refined as about a face", 30, threshold + 0.03, true, false},
        {"followed nearly level", 10, clearly + 0.05, true, false},
        {"taken by a search alone", 30, clearly + 0.05, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Detection head{middle, same(0.7), PointList(4, {0, 0}), c.tilt, FaceTrack5::kConfirmTurnedNeighbours - 1};
        probe = new ScriptedProbe;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(320, 240);
        if (c.besideANeighbour) {
            probe->detections.push_back({Detection{edge, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}});
            probe->turnedFinds = {head};
        } else {
            probe->detections.push_back({head});
        }
        for (int i = 0; i < 6; ++i)
            t.trackFrame(frame);
        probe->turnedFinds.clear();
        ASSERT_TRUE(t.haveFace());
        const cv::Rect2f box = boundsOf(t.facePoints());
        ASSERT_LT(cv::norm(cv::Point2f(box.x + box.width / 2, box.y + box.height / 2) - cv::Point2f(160, 120)), 12);
        probe->refineSims = same(c.refinement);
        int kept = 0;
        while (t.haveFace() && kept < 120)
            ++kept, t.trackFrame(frame);
        EXPECT_EQ(kept == 120, c.kept) << kept;
    }
}

TEST_F(FaceTrack5Test, aTiltedHeadChosenOverANeighbourIsKeptByItsTurnedBoxesThoughBothScoreUnderAFace)
{
    // A head cut off above its glasses: refined under the background's threshold, and its turned
    // boxes score under a face's. Found by enough raw boxes at every round it stays; by too few it is
    // dropped. (A head a search took alone is dropped so: tested above.)
    const cv::Rect edge(0, 10, 100, 100), middle(110, 70, 100, 100);
    const double underFace = FaceTrack5::faceThreshold(320) - 0.05;
    for (const int neighbours : {FaceTrack5::kConfirmTurnedNeighbours, FaceTrack5::kConfirmTurnedNeighbours - 1}) {
        SCOPED_TRACE(testing::Message() << neighbours << " raw boxes");
        probe = new ScriptedProbe;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(320, 240);
        probe->detections.push_back({Detection{edge, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}});
        probe->turnedFinds = {Detection{middle, same(0.7), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours}};
        for (int i = 0; i < 6; ++i)
            t.trackFrame(frame);
        ASSERT_TRUE(t.haveFace());
        const cv::Rect2f box = boundsOf(t.facePoints());
        ASSERT_LT(cv::norm(cv::Point2f(box.x + box.width / 2, box.y + box.height / 2) - cv::Point2f(160, 120)), 12);
        probe->turnedFinds = {Detection{middle, same(underFace), PointList(4, {0, 0}), 30, neighbours}};
        probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.04);
        int kept = 0;
        while (t.haveFace() && kept < 120)
            ++kept, t.trackFrame(frame);
        EXPECT_EQ(kept == 120, neighbours >= FaceTrack5::kConfirmTurnedNeighbours) << kept;
    }
}

TEST_F(FaceTrack5Test, aTiltedHeadDroppedForNotBeingFoundIsTakenBackFromTheNeighbourByAWeakMiddleBox)
{
    // The frame is 320x240: its middle is (160, 120). A tilted head in the middle, found by weak
    // turned boxes only, is dropped when the rounds miss it; the search takes an upright
    // neighbour at the edge, and the middle pass of that step finds the head by a weak box again.
    // A place dropped as background stays refused to it.
    const cv::Rect edge(0, 10, 100, 100), middle(110, 70, 100, 100);
    const int strong = 3 * FaceTrack5::kConfirmNeighbours, weak = FaceTrack5::kConfirmTurnedNeighbours - 1;
    for (const bool scoredAsBackground : {false, true}) {
        SCOPED_TRACE(scoredAsBackground ? "dropped as background" : "dropped for not being found");
        const auto t =
            trackerFinding(Detection{middle, same(0.7), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours});
        ASSERT_TRUE(t->haveFace());
        if (scoredAsBackground) {
            // Found by the rounds, though from fewer raw boxes than only a face gathers.
            probe->uprightFinds = {
                Detection{middle, same(0.7), PointList(4, {0, 0}), 0, FaceTrack5::kFaceNeighbours - 1}};
            probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
        } else {
            probe->refineSims = same(0.7);
        }
        for (int i = 0; i < 60 && t->following(); ++i)
            t->trackFrame(frame);
        ASSERT_FALSE(t->following());
        probe->refineSims = same(0.7);
        probe->uprightFinds = {Detection{edge, same(0.7), PointList(4, {0, 0}), 0, strong}};
        // Scoring as a face, but not clearly: a search of its own would refuse it there.
        probe->turnedFinds = {Detection{middle, same(0.68), PointList(4, {0, 0}), 30, weak}};
        for (int i = 0; i < 4 && !t->haveFace(); ++i)
            t->trackFrame(frame);
        ASSERT_TRUE(t->haveFace());
        const cv::Rect2f box = boundsOf(t->facePoints());
        const cv::Point2f at(box.x + box.width / 2, box.y + box.height / 2);
        const cv::Rect want = scoredAsBackground ? edge : middle;
        EXPECT_LT(cv::norm(at - cv::Point2f(want.x + want.width / 2.0f, want.y + want.height / 2.0f)), 12) << at;
    }
}

TEST_F(FaceTrack5Test, aRefusedPlaceIsTakenWhenItScoresClearlyAsAFace)
{
    acquire(0.68);
    probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
    while (tracker.haveFace())
        step();
    probe->detections.push_back({Detection{kFace, same(0.8)}});
    step();
    EXPECT_TRUE(tracker.haveFace());
}

TEST_F(FaceTrack5Test, aFaceDroppedForNotBeingFoundAgainIsTakenBackOnceTheCascadeFindsItClearly)
{
    struct Case
    {
        const char *name;
        bool scoredAsBackground; // else the cascade stopped finding it
        int neighbours;          // of the box that finds it again, scoring as it did
        bool taken;
        bool equalised = false;  // found again by the equalised upright pass, else the plain one
    };
    const int strong = 3 * FaceTrack5::kConfirmNeighbours;
    // As many raw boxes as the cascade's false finds gather at most.
    const int falseFind = FaceTrack5::kFaceNeighbours - 1;
    const Case cases[] = {
        {"not found for a second, then found clearly", false, strong, true},
        {"not found for a second, then by a weak box", false, FaceTrack5::kConfirmNeighbours - 1, false},
        {"scored as background, found clearly", true, falseFind, false},
        {"scored as background, found as only faces are found", true, FaceTrack5::kFaceNeighbours, true},
        // The equalised copy gathers fewer raw boxes for a real face, as a turned one does.
        {"not found, then by the equalised pass", false, FaceTrack5::kConfirmTurnedNeighbours, true, true},
        {"not found, then weakly by the equalised pass", false, FaceTrack5::kConfirmTurnedNeighbours - 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{kFace, same(0.68)});
        ASSERT_TRUE(t->haveFace());
        if (c.scoredAsBackground) {
            probe->uprightFinds = {Detection{kFace, same(0.68), PointList(4, {0, 0}), 0, falseFind}};
            probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
        } else {
            probe->refineSims = same(0.68);
        }
        for (int i = 0; i < 60 && t->following(); ++i)
            t->trackFrame(frame);
        ASSERT_FALSE(t->following());
        probe->uprightFinds.clear();
        // Searching takes the plain and the equalised upright pass in turn, an extra pass between.
        const auto upright = [](const DetectionPass &p) {
            return p.degrees == 0 && p.workingWidth == FaceTrack5::uprightPass().workingWidth;
        };
        const auto uprightNext = [&] {
            const std::vector<DetectionPass> &p = probe->passes;
            return p.size() >= 2 && !upright(p.back()) && upright(p[p.size() - 2])
                   && p[p.size() - 2].equalised != c.equalised;
        };
        for (int i = 0; i < 4 && !uprightNext(); ++i)
            t->trackFrame(frame);
        ASSERT_TRUE(uprightNext());
        probe->detections.push_back({Detection{kFace, same(0.68), PointList(4, {0, 0}), 0, c.neighbours}});
        t->trackFrame(frame);
        EXPECT_EQ(probe->passes.back().equalised, c.equalised);
        EXPECT_EQ(t->haveFace(), c.taken);
    }
}

TEST_F(FaceTrack5Test, eachRoundThatFindsTheFollowedFaceLooksForAPreferredOneTurned)
{
    // The followed face is found again at every round; the frame's middle is (160, 120).
    const cv::Rect left(0, 70, 100, 100), middle(110, 70, 100, 100);
    struct Case
    {
        const char *name;
        cv::Rect followed;
        double foundScore; // of the round's box of it; over 0.71 it is placed anew
        Detection turned;  // found by the round's turned pass
        std::string next;  // the passes of the steps after the round
        bool moved;        // to the right of where it was
    };
    const Case cases[] = {
        {"a tilted face in the middle", left, 0.7, {middle, same(0.7), PointList(4, {0, 0}), 30}, "FE", true},
        {"a face about as far from the middle", left, 0.7,
         {cv::Rect(205, 70, 100, 100), same(0.9), PointList(4, {0, 0}), 30}, "FE", false},
        {"the followed face in the middle: no pass", middle, 0.7,
         {cv::Rect(205, 70, 100, 100), same(0.9), PointList(4, {0, 0}), 30}, "F", false},
        {"placed anew by the round: refined first", left, 0.8, {middle, same(0.7), PointList(4, {0, 0}), 30}, "FR FE",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{c.followed, same(0.7)});
        probe->refineSims = same(0.7);
        // The model would move the followed landmarks, and not the found ones.
        probe->refineShift = cv::Point2f(3, 0);
        probe->uprightFinds = {
            Detection{c.followed, same(c.foundScore), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}};
        std::string log;
        for (int i = 0; i < 20 && log.find('D') == std::string::npos; ++i) {
            probe->log.clear();
            t->trackFrame(frame);
            log = probe->log;
        }
        ASSERT_NE(log.find('D'), std::string::npos);
        probe->detections.push_back({c.turned});
        std::string next;
        for (size_t i = 0; i <= c.next.size() / 3; ++i) {
            probe->log.clear();
            t->trackFrame(frame);
            next += (i ? " " : "") + passesOf(probe->log);
        }
        EXPECT_EQ(next, c.next);
        const cv::Rect2f box = boundsOf(t->facePoints());
        EXPECT_EQ(box.x > float(c.followed.x) + 50, c.moved) << box;
    }
}

TEST_F(FaceTrack5Test, aRoundAwayFromTheMiddleLooksTheOtherWayTooOverTheMiddleOnly)
{
    // Followed at the edge of the 320x240 frame and found again at every round: after the round's
    // turned pass over the whole frame, a free step looks turned the other way over a window about
    // the middle, where a face a search prefers must lie, and takes a head tilted that way there.
    const cv::Rect left(0, 70, 100, 100), middle(110, 70, 100, 100);
    const auto t = trackerFinding(Detection{left, same(0.7)});
    probe->refineSims = same(0.7);
    probe->uprightFinds = {Detection{left, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}};
    probe->log.clear();
    for (int i = 0; i < 20 && passesOf(probe->log).find('D') == std::string::npos; ++i) {
        probe->log.clear();
        t->trackFrame(frame);
    }
    ASSERT_NE(passesOf(probe->log).find('D'), std::string::npos);
    probe->passes.clear();
    probe->detections.push_back({});
    probe->detections.push_back({Detection{middle, same(0.7), PointList(4, {0, 0}), 0, FaceTrack5::kConfirmTurnedNeighbours}});
    for (int i = 0; i < 10 && probe->passes.size() < 2; ++i)
        t->trackFrame(frame);
    ASSERT_EQ(probe->passes.size(), 2u);
    const DetectionPass &round = probe->passes[0], &other = probe->passes[1];
    EXPECT_NE(round.degrees, 0);
    EXPECT_TRUE(round.wholeFrame());
    EXPECT_EQ(other.degrees, -round.degrees);
    EXPECT_FALSE(other.wholeFrame());
    EXPECT_TRUE(other.left < 0.5 && other.right > 0.5 && other.top < 0.5 && other.bottom > 0.5);
    const cv::Rect2f box = boundsOf(t->facePoints());
    EXPECT_GT(box.x, 60) << box;
}

TEST_F(FaceTrack5Test, eachRoundAwayFromTheMiddleRunsTheFinePassBothWaysAndTheSecondCascadeEachInAStepOfItsOwn)
{
    // Followed at the edge of the 320x240 frame and found again at every round: before the next
    // round, the fine pass over the middle looks turned either way, and the second frontal cascade
    // upright and turned so, one pass a step. A head tilted one way only was otherwise looked for
    // there at every other round.
    const cv::Rect left(0, 70, 100, 100);
    const auto t = trackerFinding(Detection{left, same(0.7)});
    probe->refineSims = same(0.7);
    probe->uprightFinds = {Detection{left, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}};
    for (int i = 0; i < 20; ++i) {
        probe->log.clear();
        t->trackFrame(frame);
        if (i > 0 && passesOf(probe->log).find('D') != std::string::npos)
            break;
    }
    ASSERT_NE(passesOf(probe->log).find('D'), std::string::npos) << "no round";
    std::vector<double> fineTurns, secondTurns;
    for (int i = 0; i < 14; ++i) {
        probe->passes.clear();
        t->trackFrame(frame);
        size_t now = 0;
        for (const DetectionPass &p : probe->passes) {
            if (p.scaleStep == FaceTrack5::kFineStep) {
                ++now;
                EXPECT_FALSE(p.wholeFrame());
                (p.secondFrontal ? secondTurns : fineTurns).push_back(p.degrees);
            } else {
                EXPECT_FALSE(p.secondFrontal);
            }
        }
        EXPECT_LE(now, 1u) << "step " << i;
    }
    std::sort(fineTurns.begin(), fineTurns.end());
    std::sort(secondTurns.begin(), secondTurns.end());
    EXPECT_EQ(fineTurns, (std::vector<double>{-FaceTrack5::kFineTurn, FaceTrack5::kFineTurn}));
    EXPECT_EQ(secondTurns, (std::vector<double>{-FaceTrack5::kFineTurn, 0, FaceTrack5::kFineTurn}));
}

TEST_F(FaceTrack5Test, aHeadOnlyTheFinePassFindsIsTakenOverTheMiddleAndFoundAgainByItsTurn)
{
    // No pass at the cascade's usual step finds the tilted head in the middle; the fine pass over
    // the middle does, from few raw boxes. Once taken, no round finds it but that pass, turned as
    // it was, about it.
    const Detection head{kMiddleHead, same(0.7), PointList(4, {0, 0}), -FaceTrack5::kFineTurn,
                         FaceTrack5::kConfirmTurnedNeighbours - 1};
    const auto fine = [](const DetectionPass &p) { return p.scaleStep == FaceTrack5::kFineStep && !p.secondFrontal; };
    for (const bool foundAgain : {true, false}) {
        SCOPED_TRACE(foundAgain ? "found again by the fine pass" : "missed by it too");
        const MiddleHead taken = takeMiddleHead(&ScriptedProbe::fineFinds, head, fine, foundAgain);
        ASSERT_TRUE(taken.tracker) << "the head was not taken";
        EXPECT_EQ(std::abs(taken.by.degrees), FaceTrack5::kFineTurn);
        // No smaller than a face a search would prefer: 0.7 of the followed 100-pixel face, in
        // pixels of the 240-wide working copy.
        EXPECT_GE(taken.by.minFace.width, int(FaceTrack5::kFineSmallest * 100 * 240 / 320));
        EXPECT_EQ(taken.stayed, foundAgain);
        EXPECT_TRUE(taken.lookedAboutIt);
    }
}

TEST_F(FaceTrack5Test, aHeadOnlyTheSecondCascadeFindsIsTakenOverTheMiddleAndFoundAgainByItsTurnAboutIt)
{
    // No pass of the shipped cascade finds the head in the middle, upright or tilted; the second
    // cascade's pass over the middle does, from few raw boxes. Once taken, no round finds it but
    // that pass, turned as it was, about it; when that misses it too, it is dropped as the rounds'
    // misses drop any face, and the neighbour is followed again.
    const auto second = [](const DetectionPass &p) { return p.secondFrontal; };
    for (const double degrees : {0.0, -FaceTrack5::kFineTurn}) {
        for (const bool foundAgain : {true, false}) {
            SCOPED_TRACE(std::string(degrees == 0 ? "upright" : "tilted")
                         + (foundAgain ? ", found again by the second cascade" : ", missed by it too"));
            const Detection head{kMiddleHead, same(0.7), PointList(4, {0, 0}), degrees, 3};
            const MiddleHead taken = takeMiddleHead(&ScriptedProbe::secondFinds, head, second, foundAgain);
            ASSERT_TRUE(taken.tracker) << "the head was not taken";
            EXPECT_EQ(taken.stayed, foundAgain);
            if (!foundAgain) {
                EXPECT_LT(boundsOf(taken.tracker->facePoints()).x, 60) << "the neighbour was not followed again";
            }
            EXPECT_TRUE(taken.lookedAboutIt);
        }
    }
}

TEST_F(FaceTrack5Test, aHeadTurnedAsideIsTakenFromASideViewAndPlacedAnewFromAFrontalBoxOverIt)
{
    // Followed at the edge of the 320x240 frame, whose middle is (160, 120). Only the side views'
    // cascade finds the head in the middle, looking one way or, on the mirrored frame, the other.
    // Taken, it is found again by that pass about it, mirrored as it was, though no round finds
    // it; or, when a fine pass right after the take finds it frontally, it is placed anew from
    // that box, which tells better where the face lies.
    const cv::Rect left(0, 70, 100, 100), middle(110, 70, 100, 100), frontal(116, 74, 92, 92);
    for (const bool mirrored : {false, true}) {
        for (const bool seenFrontally : {false, true}) {
            SCOPED_TRACE(std::string(mirrored ? "looking to larger x" : "looking to smaller x")
                         + (seenFrontally ? ", then seen frontally" : ""));
            const auto t = trackerFinding(Detection{left, same(0.7)});
            probe->refineSims = same(0.7);
            probe->uprightFinds = {Detection{left, same(0.7), PointList(4, {0, 0}), 0, 3 * FaceTrack5::kConfirmNeighbours}};
            probe->profileMirrored = mirrored;
            probe->profileDegrees = -FaceTrack5::kProfileTurns[1];
            probe->profileFinds = {Detection{middle, same(0.7), PointList(4, {0, 0}), probe->profileDegrees,
                                             FaceTrack5::kConfirmTurnedNeighbours - 1}};
            for (int i = 0; i < 80 && boundsOf(t->facePoints()).x < 60; ++i)
                t->trackFrame(frame);
            ASSERT_GT(boundsOf(t->facePoints()).x, 60) << "the head was not taken";

            probe->passes.clear();
            probe->placedBoxes.clear();
            if (seenFrontally)
                probe->fineFinds = {Detection{frontal, same(0.75), PointList(4, {0, 0}), -FaceTrack5::kFineTurn, 2}};
            for (int i = 0; i < 40; ++i)
                t->trackFrame(frame);
            EXPECT_TRUE(t->haveFace());
            EXPECT_GT(boundsOf(t->facePoints()).x, 60);
            if (seenFrontally) {
                ASSERT_EQ(probe->placedBoxes.size(), 1u);
                EXPECT_EQ(probe->placedBoxes[0], frontal);
                continue;
            }
            EXPECT_TRUE(probe->placedBoxes.empty());
            const bool followedUp = std::any_of(probe->passes.begin(), probe->passes.end(), [&](const DetectionPass &p) {
                return p.profile && p.mirrored == mirrored && p.degrees == probe->profileDegrees && !p.wholeFrame();
            });
            EXPECT_TRUE(followedUp);
        }
    }
}

TEST_F(FaceTrack5Test, theTurnedPassesAfterANewFaceTakeATiltedFaceNearTheMiddleOverAnUprightOneAtTheEdge)
{
    // The frame is 320x240: its middle is (160, 120).
    const cv::Rect edge(0, 10, 100, 100), middle(110, 70, 100, 100), large(0, 0, 150, 150);
    struct Case
    {
        const char *name;
        cv::Rect first;
        Detection turned;  // found by the +30 pass
        cv::Rect followed; // afterwards
        bool placedAgain;
        // Where the first face's landmarks are placed, from its box's model points (canonical pixels).
        PointList placedShift = PointList(4, {0, 0});
    };
    const Case cases[] = {
        {"a tilted face in the middle", edge, {middle, same(0.7), PointList(4, {0, 0}), 30}, middle, true},
        {"a tilted face at the edge", middle, {edge, same(0.9), PointList(4, {0, 0}), 30}, middle, false},
        {"the followed face seen turned", middle, {cv::Rect(112, 72, 96, 96), same(0.9), PointList(4, {0, 0}), 30},
         middle, false},
        {"a tilted box in the middle that is no face", edge, {middle, same(0.5), PointList(4, {0, 0}), 30}, edge, false},
        // A turned pass's box of a neighbour comes out larger than the upright pass's of the
        // followed face, though the two are of a size.
        {"a neighbour's larger turned box at the edge", middle, {cv::Rect(0, 10, 130, 130), same(0.9), PointList(4, {0, 0}), 30},
         middle, false},
        // Its eyes placed wider apart than the box's model points carry its quad to 1.35 times
        // the box: the tilted face's turned box, 0.74 of the quad's side, is about as large still.
        {"a smaller turned box in the middle beside a neighbour placed wide", edge,
         {middle, same(0.7), PointList(4, {0, 0}), 30}, middle, true, {{-8, 0}, {8, 0}, {0, 0}, {0, 0}}},
        // The cascade merges a few raw boxes about a neighbour into one of twice its size now and
        // then: it takes the place of the face in the middle only when clearly made.
        {"a box twice as large at the edge, barely made", middle,
         {large, same(0.9), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours - 1}, middle, false},
        {"a box twice as large at the edge, clearly made", middle,
         {large, same(0.9), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours},
         cv::Rect(FaceCandidate{large, 30, cv::Point2f(160, 120)}.bounds()), true},
        // Larger only, it has to be clearly a face: one the model barely takes for one kept the
        // head's place to the end of its scene.
        {"a box twice as large at the edge, barely a face", middle,
         {large, same(0.65), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours}, middle, false},
        {"a barely made box in the middle", edge,
         {middle, same(0.7), PointList(4, {0, 0}), 30, FaceTrack5::kConfirmTurnedNeighbours - 1}, middle, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{c.first, same(0.7), c.placedShift});
        ASSERT_TRUE(t->haveFace());
        const PointList placed = t->refPoints();
        probe->refineSims = same(0.7);
        // On the very next step, before any refinement: each step on a neighbour counts.
        probe->detections.push_back({c.turned});
        probe->log.clear();
        t->trackFrame(frame);
        EXPECT_EQ(probe->log.substr(0, 2), "FE");
        ASSERT_GE(probe->passes.size(), 1u);
        // The -30 pass over the middle when the first face was taken away from it, else the +30.
        EXPECT_EQ(probe->passes.back().degrees, c.first == edge ? -30 : 30);
        ASSERT_TRUE(t->haveFace());
        const cv::Rect2f box = boundsOf(t->facePoints());
        const cv::Point2f at(box.x + box.width / 2, box.y + box.height / 2);
        const cv::Point2f want(c.followed.x + c.followed.width / 2.0f, c.followed.y + c.followed.height / 2.0f);
        EXPECT_LT(cv::norm(at - want), 12) << at;
        EXPECT_EQ(t->refPoints() != placed, c.placedAgain);
    }
}

TEST_F(FaceTrack5Test, aSearchThatTakesAFaceAwayFromTheMiddleLooksThereTurnedInThatStepAndTheNext)
{
    // The frame is 320x240: its middle is (160, 120). The upright pass finds only the upright
    // neighbour at the edge; a head tilted beside it, in the middle, is found by a turned pass.
    // In the step of the take the +30 pass looks over the middle and the -30 one over the centre
    // only; in the next step the -30 one over the whole middle. After a loss of a head tilted the
    // -30 way, the two turns change places.
    const cv::Rect edge(0, 10, 100, 100), middle(110, 70, 100, 100), nearMiddle(100, 60, 100, 100);
    const Detection none{};
    struct Case
    {
        const char *name;
        double lostTilt;        // the search starts again when the flow loses a face followed so tilted
        cv::Rect first;         // found by the upright pass
        Detection found[3];     // by the first turn over the middle, the other over the centre, then over the middle
        std::string passes[2];  // of the step that finds `first`, and of the next
        cv::Rect followed[2];   // after each
        // The faces placed in each: a neighbour that the middle pass replaces in the step of the
        // take is never placed.
        std::vector<cv::Rect> placed[2];
    };
    const Detection tilted{middle, same(0.7), PointList(4, {0, 0}), -30};
    const Detection tiltedOtherWay{middle, same(0.7), PointList(4, {0, 0}), 30};
    const Detection noFace{middle, same(0.5), PointList(4, {0, 0}), -30};
    const Case cases[] = {
        {"tilted one way: found by the first turn", 0, edge, {tiltedOtherWay, none, none}, {"DEE", "FE"},
         {middle, middle}, {{middle}, {}}},
        {"tilted the other way, in the centre: found by the other turn at once", 0, edge, {none, tilted, none},
         {"DEE", "FE"}, {middle, middle}, {{middle}, {}}},
        {"tilted the other way, beside the centre: found in the next step", 0, edge, {none, none, tilted},
         {"DEE", "FE"}, {edge, middle}, {{edge}, {middle}}},
        {"after a loss", 0, edge, {none, none, tilted}, {"FDEE", "FE"}, {edge, middle}, {{edge}, {middle}}},
        {"after a loss of a head tilted the other way: its turn first", -30, edge, {tilted, none, none},
         {"FDEE", "FE"}, {middle, middle}, {{middle}, {}}},
        {"a tilted box in the middle that is no face", 0, edge, {none, none, noFace}, {"DEE", "FE"}, {edge, edge},
         {{edge}, {}}},
        {"the first face near the middle", 0, nearMiddle, {none, none, none}, {"D", "FE"}, {nearMiddle, nearMiddle},
         {{nearMiddle}, {}}},
    };
    const cv::Point2f shift(0, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool afterALoss = c.passes[0][0] == 'F';
        probe = new ScriptedProbe;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(320, 240);
        if (afterALoss) {
            probe->detections.push_back({Detection{kFace, same(0.7), PointList(4, {0, 0}), c.lostTilt}});
            t.trackFrame(frame);
            for (int i = 0; i < 8; ++i)
                t.trackFrame(frame);
            ASSERT_TRUE(t.haveFace());
            probe->flows.push_back(std::nullopt);
        }
        probe->detections.push_back({Detection{c.first, same(0.7)}});
        probe->placeShift = shift;
        for (const Detection &d : c.found) {
            probe->detections.push_back({});
            if (!d.sims.empty())
                probe->detections.back().push_back(d);
        }
        const double firstTurn = c.lostTilt < 0 ? -30 : 30;
        double windowWidth = 0;
        for (int step = 0; step < 2; ++step) {
            SCOPED_TRACE(step);
            probe->log.clear();
            probe->passes.clear();
            probe->placedBoxes.clear();
            t.trackFrame(frame);
            EXPECT_EQ(passesOf(probe->log), c.passes[step]);
            EXPECT_EQ(probe->placedBoxes, c.placed[step]);
            ASSERT_TRUE(t.haveFace());
            if (step == 0 && c.followed[0] == c.first) {
                // Kept, it follows the landmarks its placement gave.
                const PointList &points = t.trackFrameState().inputPoints();
                ASSERT_EQ(points.size(), 4u);
                for (size_t i = 0; i < 4; ++i) {
                    const cv::Point2f m = cv::Point2f(FaceTrack5::modelPoints()[i]) + shift;
                    const cv::Point2f want(c.first.x + m.x * c.first.width / 128.0f, c.first.y + m.y * c.first.height / 128.0f);
                    EXPECT_LT(cv::norm(points[i] - want), 0.01) << i << ' ' << points[i];
                }
            }
            const cv::Rect2f box = boundsOf(t.facePoints());
            const cv::Point2f at(box.x + box.width / 2, box.y + box.height / 2);
            const cv::Point2f want(c.followed[step].x + c.followed[step].width / 2.0f,
                                   c.followed[step].y + c.followed[step].height / 2.0f);
            EXPECT_LT(cv::norm(at - want), 12) << at;
            if (c.first == nearMiddle)
                continue;
            // The widest turns, each over a window about the frame's middle that holds the tilted
            // face; the one over the centre only is the narrower.
            const std::vector<double> turns = step == 0 ? std::vector<double>{firstTurn, -firstTurn}
                                                        : std::vector<double>{-firstTurn};
            const size_t upright = step == 0 ? 1 : 0;
            ASSERT_EQ(probe->passes.size(), upright + turns.size());
            for (size_t i = 0; i < turns.size(); ++i) {
                const DetectionPass &p = probe->passes[upright + i];
                EXPECT_EQ(p.degrees, turns[i]);
                EXPECT_FALSE(p.wholeFrame());
                EXPECT_NEAR(p.left + p.right, 1, 1e-9);
                EXPECT_LE(p.left * 320, middle.x);
                EXPECT_GE(p.right * 320, middle.br().x);
                EXPECT_LE(p.top * 240, middle.y);
                EXPECT_GE(p.bottom * 240, middle.br().y);
                if (step == 0 && i == 0)
                    windowWidth = p.right - p.left;
                else if (step == 0)
                    EXPECT_LT(p.right - p.left, windowWidth);
                else
                    EXPECT_DOUBLE_EQ(p.right - p.left, windowWidth);
            }
        }
    }
}

TEST_F(FaceTrack5Test, aFaceTakenFromABoxTheCascadeBarelyMadeIsPlacedAnewFromATurnedBoxClearlyMadeOverIt)
{
    // An upright box of few raw boxes over part of a tilted head, and the +30 pass's box of it.
    const int weak = FaceTrack5::kConfirmNeighbours - 1, clear = FaceTrack5::kConfirmNeighbours;
    struct Case
    {
        const char *name;
        int takenFrom;    // raw boxes of the box the face was taken from
        double takenScore;
        int turned;       // and of the turned box over it
        double turnedScore;
        bool placedAgain;
    };
    // At 320x240 a face scores at least 0.61, clearly one from 0.71.
    const Case cases[] = {
        {"a weak box, a clear turned one scoring better", weak, 0.7, clear, 0.75, true},
        {"taken from a clear box", clear, 0.7, 3 * clear, 0.75, false},
        {"the turned box barely made too", weak, 0.7, weak, 0.75, false},
        {"the turned box scoring less", weak, 0.7, 3 * clear, 0.69, false},
        {"the turned box scoring better, but not clearly as a face", weak, 0.65, 3 * clear, 0.7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{kFace, same(c.takenScore), PointList(4, {0, 0}), 0, c.takenFrom});
        ASSERT_TRUE(t->haveFace());
        const PointList placed = t->refPoints();
        probe->detections.push_back(
            {Detection{cv::Rect(104, 64, 120, 120), same(c.turnedScore), PointList(4, {0, 0}), 30, c.turned}});
        t->trackFrame(frame);
        ASSERT_EQ(probe->passes.size(), 2u);
        EXPECT_EQ(probe->passes.back().degrees, 30);
        ASSERT_TRUE(t->haveFace());
        EXPECT_EQ(t->refPoints() != placed, c.placedAgain);
        const PointList &quad = t->facePoints();
        const double slope = std::atan2(quad[2].y - quad[0].y, quad[2].x - quad[0].x) * 180 / CV_PI;
        EXPECT_NEAR(std::abs(slope), c.placedAgain ? 30 : 0, 1) << slope;
    }
}

TEST_F(FaceTrack5Test, aTiltedFaceTakenFromAnUprightOrAWidestTurnBoxIsPlacedAnewInTheRollItsLandmarksFitBetter)
{
    // After the take, a choice pass turned by `evidence` degrees finds the face again (0: none
    // does); at its first refinement the model scores the landmarks placed in a box turned by
    // `turn` (the followed box, or that pass's box where `inPassBox`), and in the followed box as
    // it stands, each measured in its own box.
    struct Case
    {
        const char *name;
        double takenFrom;  // the turn of the pass whose box took the face
        double evidence;
        bool inPassBox;
        double turn;
        double turned, here;
        bool placedAgain;
        int evidenceNeighbours = -1;  // the raw boxes of the pass's box
    };
    const Case cases[] = {
        {"found by the +30 pass, its box turned back clearly better", 0, 30, true, -10, 0.8, 0.7, true},
        {"found by the -30 pass, its box turned back the other way", 0, -30, true, 10, 0.8, 0.7, true},
        {"found by the +30 pass, the upright box turned 10 degrees that way", 0, 30, false, 10, 0.8, 0.7, true},
        {"found by the +30 pass, the upright box turned 20 degrees that way", 0, 30, false, 20, 0.8, 0.7, true},
        {"found by the +30 pass from too few raw boxes: its box left out", 0, 30, true, -10, 0.8, 0.7, false,
         FaceTrack5::kConfirmTurnedNeighbours - 1},
        {"found by the +30 pass from enough raw boxes", 0, 30, true, -10, 0.8, 0.7, true,
         FaceTrack5::kConfirmTurnedNeighbours},
        {"better by less than the margin", 0, 30, true, -10, 0.705, 0.7, false},
        {"the turned placement worse", 0, 30, true, -10, 0.6, 0.7, false},
        {"found only by a 15-degree pass: an upright face may be", 0, 15, false, 20, 0.8, 0.7, false},
        {"taken from a 15-degree box, already stood upright", 15, -30, false, -20, 0.8, 0.7, false},
        {"taken from a +30 box, turned back towards upright", 30, 0, false, -10, 0.8, 0.7, true},
        {"taken from a -30 box, turned back the other way", -30, 0, false, 10, 0.8, 0.7, true},
        {"taken from a +30 box, turned back by less than the margin", 30, 0, false, -10, 0.705, 0.7, false},
    };
    const auto slopeOf = [](const PointList &p) {
        return std::atan2(p[2].y - p[0].y, p[2].x - p[0].x) * 180 / CV_PI;
    };
    // The box a placement about `q` is scored in, and its roll.
    const auto boxAbout = [&](const PointList &q) {
        const cv::Point2f middle = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
        const double side = cv::norm(q[2] - q[0]);
        return cv::Rect(int(std::lround(middle.x - side / 2)), int(std::lround(middle.y - side / 2)),
                        int(std::lround(side)), int(std::lround(side)));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = trackerFinding(Detection{kFace, same(0.7), PointList(4, {0, 0}), c.takenFrom});
        ASSERT_TRUE(t->haveFace());
        for (const DetectionPass &pass : FaceTrack5::choicePasses()) {
            if (pass.degrees == c.takenFrom)
                continue;
            probe->detections.push_back({});
            if (c.evidence != 0 && pass.degrees == c.evidence)
                probe->detections.back().push_back(
                    Detection{kFace, same(0.6), PointList(4, {0, 0}), c.evidence, c.evidenceNeighbours});
            t->trackFrame(frame);
        }
        ASSERT_TRUE(probe->detections.empty());
        const PointList q = t->facePoints();
        // The still face leaves the pass's box where the pass found it.
        const PointList passBox = FaceCandidate{kFace, c.evidence, cv::Point2f(160, 120)}.quad();
        const PointList &turnedAbout = c.inPassBox ? passBox : q;
        const double roll = slopeOf(q), turned = slopeOf(turnedAbout) + c.turn;
        probe->found.push_back(Detection{boxAbout(turnedAbout), same(0.7), PointList(4, {0, 0}), turned});
        probe->found.push_back(Detection{boxAbout(q), same(0.7), PointList(4, {0, 0}), roll});
        probe->refinements = {{same(c.turned), std::nullopt}, {same(c.here), std::nullopt}};
        const PointList placed = t->refPoints();
        t->trackFrame(frame);
        ASSERT_TRUE(t->haveFace());
        EXPECT_EQ(t->refPoints() != placed, c.placedAgain);
        EXPECT_NEAR(slopeOf(t->facePoints()), c.placedAgain ? turned : roll, 0.5);
        // Once for each placement: the next refinement only refines.
        std::string next;
        for (int i = 0; i < 4 && next.find('R') == std::string::npos; ++i) {
            probe->log.clear();
            t->trackFrame(frame);
            next = probe->log;
        }
        EXPECT_EQ(next, "FR");
    }
}

TEST_F(FaceTrack5Test, aPeriodicDetectionReplacesTheLandmarksOnlyWhenTheModelWouldMoveThemLess)
{
    // kFace's eyes lie 48 pixels apart: a shift of 3 pixels is 0.0625 eye distances.
    struct Case
    {
        float followedShift;
        double foundResidual;
        bool replaced;
    };
    for (const Case c : {Case{3, 0.0, true}, Case{3, 0.05, false}, Case{0, 0.0, false}, Case{3, -1, false}}) {
        SCOPED_TRACE(testing::Message() << "followed moved by " << c.followedShift << ", found " << c.foundResidual);
        const auto t = trackerFinding(Detection{kFace, same(0.65)});
        probe->refineSims = same(0.62);
        probe->refineShift = cv::Point2f(c.followedShift, 0);
        for (int i = 1; i < 15; ++i)
            t->trackFrame(frame);
        // Scoring far better than the followed face, over it.
        probe->detections.push_back({Detection{kOtherFace, same(0.9)}});
        probe->residuals.push_back(c.foundResidual);
        t->trackFrame(frame);
        EXPECT_EQ(t->facePoints() == rectCorners(kOtherFace), c.replaced);
    }
}

TEST_F(FaceTrack5Test, aPeriodicDetectionReplacingAFaceKeepsTheFollowedNoseWhenItsOwnLiesFar)
{
    // The followed face stays where it was placed; a round's detection two pixels to the right and
    // one lower, scoring far better, replaces its landmarks, its own nose estimate `noseUp`
    // canonical pixels above the model point. A side of 96 puts 36 pixels between the eyes (the
    // bound, 0.1 of them, is 3.6 pixels), one of 128 48 (4.8 pixels).
    struct Case
    {
        const char *what;
        int side;
        float noseUp;
        bool held;
    };
    for (const Case &c : {
             Case{"a small face, the detection's nose far from the followed one", 96, 8, true},
             Case{"a small face, the detection's nose near it", 96, 3, false},
             Case{"a large face, far", 128, 8, true},
             Case{"a large face, near", 128, 3, false},
         }) {
        SCOPED_TRACE(c.what);
        const auto t = trackerFinding(Detection{cv::Rect(100, 60, c.side, c.side), same(0.65)});
        probe->refineSims = same(0.62);
        probe->refineShift = cv::Point2f(3, 0);
        for (int i = 1; i < 15; ++i)
            t->trackFrame(frame);
        const cv::Point2f followed = t->trackFrameState().inputPoints()[2];
        const cv::Rect box(102, 61, c.side, c.side);
        Detection found{box, same(0.9)};
        found.displacements[2] = cv::Point2f(0, -c.noseUp);
        probe->detections.push_back({found});
        t->trackFrame(frame);
        ASSERT_EQ(t->facePoints(), rectCorners(box));
        const float scale = float(c.side) / 128;
        const cv::Point2f own(box.x + 64 * scale, box.y + (74 - c.noseUp) * scale);
        const cv::Point2f nose = t->trackFrameState().inputPoints()[2];
        EXPECT_LT(cv::norm(nose - (c.held ? followed : own)), 1e-3);
        // The eyes are the detection's either way.
        EXPECT_LT(cv::norm(t->trackFrameState().inputPoints()[0] - cv::Point2f(box.x + 40 * scale, box.y + 52 * scale)), 1e-3);
    }
}

TEST_F(FaceTrack5Test, refinementsDoNotWalkTheMouthOffAFaceThatHoldsStill)
{
    acquire(0.8);
    const cv::Point2f start = tracker.trackFrameState().inputPoints()[3];
    // Each refinement offers the mouth 2 pixels below where it is, a little more similar each
    // time, the whole face never scoring a new best.
    for (int k = 0; k < 4; ++k) {
        PointList offered = tracker.trackFrameState().inputPoints();
        offered[3].y += 2;
        probe->refinements.push_back({{0.8, 0.8, 0.8, 0.811 + 0.011 * k}, offered});
        step();
        for (int i = 0; i < 3; ++i)
            step();
    }
    const double eyes = 48;
    const cv::Point2f mouth = tracker.trackFrameState().inputPoints()[3];
    EXPECT_GT(mouth.y, start.y + 1); // the first move, near the face's shape, is taken
    EXPECT_LE(cv::norm(mouth - start), FaceTrack5::kShapeBound * eyes + 1e-3);
}

TEST_F(FaceTrack5Test, refinementsThatEachScoreANewBestDoNotWalkTheLandmarksOffAStillFace)
{
    acquire(0.65);
    const PointList start = tracker.trackFrameState().inputPoints();
    // Each refinement offers the eyes 2 pixels higher (onto the brows) and the nose and mouth
    // 2 pixels lower, the whole face scoring a new best every time.
    for (int k = 0; k < 5; ++k) {
        PointList offered = tracker.trackFrameState().inputPoints();
        for (size_t i = 0; i < offered.size(); ++i)
            offered[i].y += i < 2 ? -2.0f : 2.0f;
        probe->refinements.push_back({same(0.7 + 0.02 * k), offered});
        step();
        EXPECT_NEAR(tracker.bestScore(), JetBunches::GetScore(same(0.7 + 0.02 * k), offered), 1e-12);
        for (int i = 0; i < 3; ++i)
            step();
    }
    const double eyes = 48;
    const PointList now = tracker.trackFrameState().inputPoints();
    for (size_t i = 0; i < now.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(cv::norm(now[i] - start[i]), 1.0); // the first offer, near the placement, is taken
        EXPECT_LE(cv::norm(now[i] - start[i]), FaceTrack5::kWalkBound * eyes + 1e-3);
    }
    EXPECT_EQ(tracker.refPoints(), now);
}

TEST_F(FaceTrack5Test, refinementsScoringLittleOverTheFirstOneKeepTheLandmarksNearTheirPlace)
{
    // After a first refinement that leaves the landmarks in place, each later one offers them 3
    // pixels to the right (kFace's eyes lie 48 pixels apart: 0.0625 eye distances, past
    // kSettledWalk, within kWalkBound), scoring a new best each time.
    const cv::Rect smallFace(100, 60, 96, 96); // 36 pixels between the eyes: 0.083
    struct Case
    {
        const char *what;
        cv::Rect face;
        double first;
        std::vector<double> scores;
        bool moved;
    };
    for (const Case &c : {
             Case{"a little over the first", kFace, 0.70, {0.712}, false},
             Case{"clearly over the first, a little over the last best", kFace, 0.70, {0.712, 0.73}, true},
             Case{"clearly over the first", kFace, 0.70, {0.74}, true},
             Case{"a small face", smallFace, 0.70, {0.712}, true},
         }) {
        SCOPED_TRACE(c.what);
        const auto t = trackerFinding(Detection{c.face, same(0.65)});
        const PointList start = t->trackFrameState().inputPoints();
        const auto refineOnce = [&](double score, const PointList &offered) {
            probe->refinements.push_back({same(score), offered});
            do
                t->trackFrame(frame);
            while (t->framesSinceJets() != 0);
        };
        refineOnce(c.first, start);
        PointList offered = start;
        for (cv::Point2f &p : offered)
            p.x += 3;
        for (const double score : c.scores)
            refineOnce(score, offered);
        EXPECT_NEAR(t->bestScore(), c.scores.back(), 1e-9);
        EXPECT_EQ(t->trackFrameState().inputPoints(), c.moved ? offered : start);
    }
}

TEST_F(FaceTrack5Test, aPeriodicDetectionThatFindsTheFaceAgainMovesTheBoundWithItOnlyWhenFarOff)
{
    // kFace's eyes lie 48 pixels apart: kWalkBound is 4.8 pixels. The nose's bound stays where it
    // was wherever the round puts it: its one estimate is the one a replacement leaves aside.
    struct Case
    {
        const char *what;
        float foundLower;
        float offeredLower;
        bool taken;
        bool noseTaken;
    };
    for (const Case &c : {
             Case{"found past the bound: the bound moves with it, but the nose's", 6, 8, true, false},
             Case{"found within the bound: the bound stays", 3, 7, false, false},
             Case{"found within the bound, a move within it", 3, 4, true, true},
         }) {
        SCOPED_TRACE(c.what);
        const auto t = trackerFinding(Detection{kFace, same(0.65)});
        const PointList start = t->trackFrameState().inputPoints();
        // Every upright pass finds the followed face, its landmarks lower, scoring too little to
        // replace the followed ones.
        Detection again{kFace, same(0.64)};
        again.displacements = PointList(4, cv::Point2f(0, c.foundLower));
        probe->uprightFinds = {again};
        do
            t->trackFrame(frame);
        while (t->framesSinceDetect() != 0);
        ASSERT_EQ(t->trackFrameState().inputPoints(), start);
        PointList offered = start;
        for (cv::Point2f &p : offered)
            p.y += c.offeredLower;
        probe->refinements.push_back({same(0.8), offered});
        do
            t->trackFrame(frame);
        while (t->framesSinceJets() != 0);
        PointList expected = c.taken ? offered : start;
        expected[2] = c.noseTaken ? offered[2] : start[2];
        EXPECT_EQ(t->trackFrameState().inputPoints(), expected);
    }
}

TEST_F(FaceTrack5Test, anEyeThatTwoRoundsPutElsewhereAfterAReplacementGoesThereWhenTheModelMatchesItBetter)
{
    // After the first round, later rounds find the followed face again without replacing it and
    // put its left eye 8 pixels to the right (kFace's eyes lie 48 pixels apart: 0.17 eye
    // distances, past kWalkBound); refinements alone never move it. The replacing box lies a few
    // pixels off, so that the replacement takes the nose too (holdReplacedNose()).
    struct Case
    {
        const char *what;
        bool replaced;
        int rounds;
        double simThere;
        bool moved;
    };
    for (const Case &c : {
             Case{"replaced by the first round, two rounds agree, matched better there", true, 2, 0.70, true},
             Case{"one round only", true, 1, 0.70, false},
             Case{"matched hardly better there", true, 2, 0.645, false},
             Case{"placed by a search, not by a round", false, 2, 0.70, false},
         }) {
        SCOPED_TRACE(c.what);
        const auto t = trackerFinding(Detection{kFace, same(0.65)});
        // Refinements scoring under the best and leaving a residual, so that a round's clearly
        // better detection replaces the followed landmarks.
        probe->refineSims = same(0.64);
        probe->refineShift = cv::Point2f(3, 0);
        for (int i = 1; i < 15; ++i)
            t->trackFrame(frame);
        const cv::Rect replacing(kFace.x + 3, kFace.y + 2, kFace.width, kFace.height);
        const cv::Rect box = c.replaced ? replacing : kFace;
        probe->detections.push_back({Detection{box, same(c.replaced ? 0.9 : 0.64)}});
        t->trackFrame(frame);
        ASSERT_EQ(t->facePoints() == rectCorners(replacing), c.replaced);
        Detection again{box, same(0.64)};
        again.displacements[0] = cv::Point2f(8, 0);
        probe->uprightFinds = {again};
        for (int r = 0; r < c.rounds; ++r) {
            do
                t->trackFrame(frame);
            while (t->framesSinceDetect() != 0);
        }
        ASSERT_EQ(t->facePoints().size(), 4u);
        const PointList before = t->trackFrameState().inputPoints();
        probe->refinements.push_back({same(0.64), std::nullopt});
        probe->refinements.push_back({{c.simThere, 0.64, 0.64, 0.64}, std::nullopt});
        do
            t->trackFrame(frame);
        while (t->framesSinceJets() != 0);
        PointList expected = before;
        if (c.moved)
            expected[0].x += 8;
        EXPECT_EQ(t->trackFrameState().inputPoints(), expected);
    }
}

TEST_F(FaceTrack5Test, aFaceLostForAMomentAndTakenAgainNearByKeepsWhereItsPointsWerePlaced)
{
    // The first placement put every point 3 pixels below one estimate; the face is lost, and found
    // again in a box whose fresh placement puts them 3 pixels above it. The model scores the
    // carried points and the fresh ones as `carried` and `fresh`. A face dropped for the rounds
    // missing it is followed on by the flow, which takes it by `moved` over the steps lost (or
    // fails at once).
    enum class Loss { Flow, Background, Missed };
    struct Case
    {
        const char *name;
        Loss loss;
        cv::Rect again;
        int stepsLost;
        double carried, fresh;
        bool kept;
        cv::Point2f moved{};
        bool flowFails = false;
    };
    const Case cases[] = {
        {"the flow lost it, found again near by at once", Loss::Flow, kOtherFace, 0, 0.7, 0.7, true},
        {"found again a second later", Loss::Flow, kOtherFace, 30, 0.7, 0.7, true},
        {"the fresh placement a little better", Loss::Flow, kOtherFace, 0, 0.7, 0.7 + FaceTrack5::kKeepMargin / 2, true},
        {"the fresh placement clearly better", Loss::Flow, kOtherFace, 0, 0.7, 0.7 + 2 * FaceTrack5::kKeepMargin, false},
        {"found again too late", Loss::Flow, kOtherFace, FaceTrack5::kKeepLostSteps + 1, 0.7, 0.7, false},
        {"a face elsewhere", Loss::Flow, cv::Rect(180, 60, 128, 128), 0, 0.7, 0.7, false},
        {"a much smaller face there", Loss::Flow, cv::Rect(132, 92, 64, 64), 0, 0.7, 0.7, false},
        {"dropped as background", Loss::Background, kOtherFace, 0, 0.7, 0.7, false},
        {"dropped for missed rounds, found again where the flow took it", Loss::Missed, cv::Rect(180, 60, 128, 128),
         8, 0.7, 0.7, true, {80, 0}},
        {"dropped for missed rounds, found where it was dropped after the flow took it away", Loss::Missed, kOtherFace,
         8, 0.7, 0.7, false, {160, 0}},
        {"dropped for missed rounds, the fresh placement clearly better", Loss::Missed, kOtherFace, 0, 0.7,
         0.7 + 2 * FaceTrack5::kKeepMargin, false},
        {"dropped for missed rounds, the flow failing since", Loss::Missed, kOtherFace, 2, 0.7, 0.7, true, {}, true},
    };
    const cv::Point2f down(0, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe = new ScriptedProbe;
        probe->placeShift = down;
        FaceTrack5 t{std::unique_ptr<FaceTrackProbe>(probe)};
        t.setSize(320, 240);
        probe->detections.push_back({Detection{kFace, same(0.7)}});
        for (size_t i = 0; i < FaceTrack5::choicePasses().size(); ++i)
            t.trackFrame(frame);
        // A refinement then moves the mouth 2 pixels further: where refinements walk the points
        // is not carried, the loss may have come from it.
        PointList walked = t.trackFrameState().inputPoints();
        ASSERT_EQ(walked[3], landmarksOf(kFace)[3] + down);
        walked[3].y += 2;
        probe->refinements.push_back({same(0.8), walked});
        t.trackFrame(frame);
        ASSERT_EQ(t.trackFrameState().inputPoints(), walked);
        if (c.loss == Loss::Flow) {
            probe->flows.push_back(std::nullopt);
        } else if (c.loss == Loss::Missed) {
            probe->refineSims = same(0.8);
            for (int i = 0; i < 60 && t.following(); ++i)
                t.trackFrame(frame);
            ASSERT_FALSE(t.following());
            if (c.flowFails)
                probe->flows.push_back(std::nullopt);
            for (int i = 1; i <= c.stepsLost && !c.flowFails; ++i) {
                PointList at = walked;
                for (cv::Point2f &p : at)
                    p += c.moved * (float(i) / float(c.stepsLost));
                probe->flows.push_back(at);
            }
        } else {
            // Found by every round, so that it is dropped for its score.
            probe->uprightFinds = {Detection{kFace, same(0.68), PointList(4, {0, 0}), 0, FaceTrack5::kFaceNeighbours - 1}};
            probe->refineSims = same(FaceTrack5::backgroundThreshold(320) - 0.02);
            for (int i = 0; i < 60 && t.haveFace(); ++i)
                t.trackFrame(frame);
            probe->uprightFinds.clear();
            ASSERT_FALSE(t.haveFace());
        }
        for (int i = 0; i < c.stepsLost; ++i)
            t.trackFrame(frame);
        // Scoring clearly as a face: a place dropped as background is taken again so.
        probe->placeShift = -down;
        probe->detections.push_back({Detection{c.again, same(0.8)}});
        probe->refinements = {{same(c.carried), std::nullopt}, {same(c.fresh), std::nullopt}};
        while (!probe->detections.empty())
            t.trackFrame(frame);
        ASSERT_TRUE(t.haveFace());
        PointList expected = landmarksOf(c.again);
        for (cv::Point2f &p : expected)
            p += (c.kept ? down : -down) * (float(c.again.width) / 128);
        // Followed on, the points are where the flow has them, the refinements' walk and all.
        if (c.kept && c.loss == Loss::Missed && !c.flowFails) {
            expected = walked;
            for (cv::Point2f &p : expected)
                p += c.moved;
        }
        EXPECT_EQ(t.trackFrameState().inputPoints(), expected);
    }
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
