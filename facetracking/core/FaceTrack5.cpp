#include "facetracking/core/FaceTrack5.h"

#include "facetracking/core/FaceCoreCheck.h"
#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "facetracking/core/FaceShape.h"
#include "facetracking/core/FaceViews.h"
#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/ModelStreams.h"
#include "facetracking/core/TraceScope.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>

namespace {
// The nose's index among the four landmarks.
constexpr size_t kNose = 2;

cv::Point2f centreOf(const cv::Rect2f &r)
{
    return cv::Point2f(r.x + r.width / 2, r.y + r.height / 2);
}
}

FaceTrack5::FaceTrack5()
    : FaceTrack5(std::make_unique<FaceTrackProbe>())
{
}

FaceTrack5::FaceTrack5(std::unique_ptr<FaceTrackProbe> probe)
    : m_probe(std::move(probe))
    , m_detector(std::make_unique<FaceDetect>())
    , m_modelPoints(modelPoints())
{
}

FaceTrack5::~FaceTrack5() = default;

const std::vector<cv::Point> &FaceTrack5::modelPoints()
{
    // Where the shipped cascade's detection box puts a face's landmarks, within a pixel of the
    // training views' mean (tools/facemodel/README.md). A detection's first jets are taken here
    // and one displacement estimate reaches only a few pixels, so points beside the landmarks
    // start the mouth on the upper lip and the eyes on the lids, and the tracker keeps them there.
    static const std::vector<cv::Point> points = {{40, 52}, {88, 52}, {64, 74}, {64, 102}};
    return points;
}

const DetectionPass &FaceTrack5::uprightPass()
{
    static const DetectionPass pass;
    return pass;
}

const DetectionPass &FaceTrack5::equalisedPass()
{
    static const DetectionPass pass{0, 240, 180, {40, 40}, {}, 0, 1, true};
    return pass;
}

const std::vector<DetectionPass> &FaceTrack5::extraPasses()
{
    // The finer pass looks only for faces smaller than the upright pass's smallest (40 of 240
    // working pixels), down to a 25-pixel eye distance in a 640x480 frame; bounding the size keeps
    // its cost near the upright pass's, and it looks at the upper and the lower band of the frame
    // on different steps (overlapping by more than its largest face) to stay within a step's time.
    static const std::vector<DetectionPass> passes = {
        {15, 240, 180, {40, 40}, {}, 0, 1},  {-15, 240, 180, {40, 40}, {}, 0, 1},
        {0, 400, 300, {36, 36}, {72, 72}, 0, 0.62}, {30, 240, 180, {40, 40}, {}, 0, 1},
        {-30, 240, 180, {40, 40}, {}, 0, 1}, {0, 400, 300, {36, 36}, {72, 72}, 0.38, 1},
    };
    return passes;
}

const std::vector<DetectionPass> &FaceTrack5::choicePasses()
{
    // The wider turns first: a head tilted beside upright neighbours is most often past the
    // upright pass's reach by more than 15 degrees, and each pass costs a step on the neighbour.
    static const std::vector<DetectionPass> passes = {
        uprightPass(), extraPasses()[3], extraPasses()[4], extraPasses()[0], extraPasses()[1],
    };
    return passes;
}

double FaceTrack5::faceThreshold(int frameWidth)
{
    // Where about 1% of real faces score less at each camera size (tools/facemodel/README.md);
    // the background that scores more is dropped once it is followed.
    return frameWidth <= 400 ? 0.61 : 0.62;
}

double FaceTrack5::backgroundThreshold(int frameWidth)
{
    // Followed real faces score under these in well under 1% of refinements at each size.
    return frameWidth <= 400 ? 0.63 : 0.62;
}

void FaceTrack5::setSize(int width, int height)
{
    m_grey = cv::Mat(height, width, CV_8UC1, cv::Scalar(0));
    m_prevGrey = cv::Mat(height, width, CV_8UC1, cv::Scalar(0));
    m_pyramid.clear();
    m_prevPyramid.clear();
}

void FaceTrack5::trackFrame(const cv::Mat &frame)
{
    if (!m_probe->ready() || m_grey.empty())
        return;
    if (frame.type() != CV_8UC4 || frame.size() != m_grey.size())
        return;

    TraceScope trace(L"FaceTrack5::trackFrame", 0);
    const bool hadFace = m_haveFace;
    m_haveFace = false;
    cv::cvtColor(frame, m_grey, cv::COLOR_BGRA2GRAY);
    m_pyramid.clear();

    bool detectNow = ++m_framesSinceDetect > 14;
    ++m_framesSinceJets;
    m_stepsSinceLost = std::min(m_stepsSinceLost + 1, kKeepLostSteps + 1);
    if (m_refusedSteps > 0)
        --m_refusedSteps;
    if (hadFace)
        ++m_stepsSinceFound;

    PointList tracked;
    bool lost = !hadFace;
    if (!lost) {
        makePyramids();
        lost = !m_probe->follow(m_trackFrame, m_prevPyramid, m_pyramid, tracked);
    }
    PointList quad;
    if (!lost) {
        quad = affinePoints(m_refQuad, eyeAffineTransform(m_refPoints, tracked));
        // Coincident eyes give no map: the face is lost rather than carried to NaN corners.
        lost = quad.size() != 4;
    }
    if (lost) {
        if (hadFace) {
            m_lostTilt = trackedTilt();
            holdLostPoints();
        }
        detectNow = true;
        m_choosing.clear();
        m_finePasses.clear();
        m_choosingForNewFace = false;
        m_backgroundRefinements = 0;
        m_bestScore = 0;
        m_lastScore = 0;
    } else {
        m_haveFace = true;
        bool accepted = false;
        // A new face's choice passes come before its first refinement: until they have run, the
        // face followed may be a neighbour of the one wanted. A round's single pass waits instead,
        // so that a face found anew by a periodic detection is refined at once.
        if (m_framesSinceJets > 3 && !m_choosingForNewFace) {
            // A detection due now waits for the next step that does not refine.
            detectNow = false;
            if (m_rollCheckDue) {
                m_rollCheckDue = false;
                if (placeInOwnRoll(tracked)) {
                    accepted = true;
                    quad = m_refQuad;
                }
            }
            if (!accepted)
                refine(tracked, quad, accepted);
        }
        if (m_backgroundRefinements >= kBackgroundRefinements) {
            dropAsBackground(true);
        } else {
            if (!accepted)
                m_trackFrame.setPoints(tracked);
            m_facePoints = quad;
        }
    }

    if (!m_haveFace && !hadFace)
        followLost();
    if (!m_haveFace) {
        // Searching: the upright pass, and after one that found nothing the next extra pass in
        // its place.
        m_followUpDue = false;
        if (m_extraNext) {
            m_framesSinceDetect = 0;
            detect(extraPasses()[m_nextExtra]);
            m_nextExtra = (m_nextExtra + 1) % extraPasses().size();
            m_extraNext = false;
        } else {
            m_extraNext = !detect(m_equalisedNext ? equalisedPass() : uprightPass());
            m_equalisedNext = !m_equalisedNext;
        }
    } else if (detectNow) {
        m_followUpDue = !detect(uprightPass());
        if (!m_followUpDue) {
            m_missedRounds = 0;
            markFoundAgain();
            // One turned pass a round keeps looking for a face a search prefers to the followed
            // one: after a loss a neighbour is taken, and the one wanted may be missed at first.
            // A followed face within half a face of the middle is where a search would end
            // anyway (choose()), and a lone person in front of the camera costs no pass.
            // A face taken from a side view's box is placed as well as that box tells where its face
            // lies: a frontal box of it, when one turns up, places it anew.
            const bool away = m_choosing.empty() && m_haveFace && !nearTheMiddle();
            if (m_haveFace && m_takenByProfile && !away)
                addFrontalLooks(false);
            if (away) {
                const DetectionPass &turn = choicePasses()[1 + m_nextChoice];
                m_choosing.push_back(turn);
                m_nextChoice = (m_nextChoice + 1) % (choicePasses().size() - 1);
                // And the other way, over the middle only, where a face a search prefers must lie: a
                // soft tilted head that the cascade finds once in many tries was shown as the
                // neighbour for seconds. Under half a pass, in a step of its own.
                const double reach = middleReach();
                for (const DetectionPass &p : choicePasses()) {
                    if (p.degrees == -turn.degrees && reach > 0)
                        m_choosing.push_back(windowAbout(p, reach));
                }
                // Both ways, each in a free step of its own: such a head is found once in many
                // tries, and one way a round found it half as often. The way that goes first takes
                // turns, so that neither way always waits a step.
                if (reach > 0) {
                    for (const double way : {1.0, -1.0})
                        m_finePasses.push_back(finePass(way * m_fineSign * kFineTurn));
                    m_fineSign = -m_fineSign;
                    addSecondPasses();
                    addProfilePasses();
                }
            }
        }
    } else if (!m_choosing.empty() && m_framesSinceJets != 0) {
        const size_t n = std::min(kChoicePassesPerStep, m_choosing.size());
        if (n == m_choosing.size())
            m_choosingForNewFace = false;
        const std::vector<DetectionPass> passes(m_choosing.begin(), m_choosing.begin() + long(n));
        m_choosing.erase(m_choosing.begin(), m_choosing.begin() + long(n));
        choose(passes);
    } else if (m_followUpDue && m_framesSinceJets != 0) {
        m_followUpDue = false;
        // A face no pass finds where it is followed, round after round, is something the
        // cascade took for a face once: the model's score alone does not tell it from one.
        const bool found = detect(passForTrackedFace());
        // A tilted head taken in preference to another face is not dropped for the rounds missing it
        // while its refinements score it well as a face: only weak turned boxes find such a head,
        // once in many tries, and dropped it was handed to the neighbour. Not a pattern that a search
        // took alone: a wall's texture refines as well as a face.
        const bool wellAFace = m_haveFace && m_preferredToAnother && std::abs(trackedTilt()) >= kSmallestTurn
                               && m_lastScore >= threshold() + kKeptTilted;
        m_missedRounds = found || wellAFace ? 0 : m_missedRounds + 1;
        if (found || wellAFace)
            markFoundAgain();
        if (m_missedRounds >= kMissedRounds)
            dropAsBackground(false);
    } else if (!m_finePasses.empty() && m_framesSinceJets != 0) {
        const DetectionPass pass = m_finePasses.front();
        m_finePasses.erase(m_finePasses.begin());
        // A face near the middle is where a search would end; but one taken from a side view
        // may still be placed anew.
        if (nearTheMiddle() && !m_takenByProfile)
            m_finePasses.clear();
        else
            choose({pass});
    }
    // Background that a search took from a weak box is found by nothing after it, and was shown
    // until the second round's follow-up dropped it, 32-33 steps after the take. One hidden so and
    // found again after all is shown only while something keeps finding it: a window of hair that
    // a turned follow-up found once was shown for another 32 steps.
    m_hidden = m_haveFace && (!m_foundSinceTake || m_doubted) && m_stepsSinceFound > kShownUnconfirmed;
    m_doubted = m_doubted || m_hidden;
    std::swap(m_grey, m_prevGrey);
    std::swap(m_pyramid, m_prevPyramid);
}

bool FaceTrack5::measure(const PointList &quad, const PointList &points, std::vector<double> &sims)
{
    PointList moved;
    m_probe->setHolding(false);
    const bool measured = m_probe->refine(*m_detector, m_grey, quad, points, sims, moved);
    m_probe->setHolding(true);
    return measured;
}

void FaceTrack5::refine(PointList &tracked, PointList &quad, bool &accepted)
{
    m_framesSinceJets = 0;
    std::vector<double> sims;
    PointList refined;
    // A quad that cannot be normalised scores as no match and so is never preferred. Points that
    // a shape held off the jets' best match are scored where the jets put them: held ones, at
    // times a little off the model's geometry, scored a followed face as background.
    const bool measured = m_probe->refine(*m_detector, m_grey, quad, tracked, sims, refined);
    const PointList &jets = m_probe->jetsPlaces().size() == refined.size() ? m_probe->jetsPlaces() : refined;
    const double score = measured ? JetBunches::GetScore(sims, jets) : FaceCoreCheck::kNoMatch;
    m_lastResidual = meanShift(tracked, refined);
    m_backgroundRefinements = score < backgroundThreshold(m_grey.cols) ? m_backgroundRefinements + 1 : 0;
    // The first refinement after a placement settles it within the whole bound; later ones go as
    // far only for a clearly better score, not for a run of slightly better ones. A face that
    // scores as background is still looking for its landmarks (held, such a face was dropped), and
    // so is a small one, whose placement is coarser: refinements kept taking its points onto them.
    const double eyes = tracked.size() >= 2 ? cv::norm(tracked[1] - tracked[0]) : 0;
    const bool settled = m_walkScore >= 0 && score < m_walkScore + kWalkMargin
                         && score >= backgroundThreshold(m_grey.cols) && eyes >= kSettledEyes;
    const double bound = settled ? kSettledWalk : kWalkBound;
    if (m_walkScore < 0)
        m_walkScore = score;
    if (takeRoundsPlace(tracked, quad, sims)) {
        accepted = true;
        m_lastScore = score;
        return;
    }

    if (score > m_bestScore + 0.01) {
        // A landmark the model would take too far from where the face was placed stays where
        // the flow put it.
        PointList kept = refined;
        std::vector<double> keptSims = sims;
        for (size_t i = 0; i < kept.size() && i < tracked.size(); ++i) {
            if (!withinWalk(i, tracked, refined[i], bound)) {
                kept[i] = tracked[i];
                if (i < keptSims.size() && i < m_refSims.size())
                    keptSims[i] = m_refSims[i];
            }
        }
        PointList refinedQuad = affinePoints(m_refQuad, eyeAffineTransform(m_refPoints, kept));
        if (refinedQuad.size() == 4) {
            accepted = true;
            m_bestScore = score;
            quad = refinedQuad;
            recordWalk(tracked, kept);
            m_refPoints = kept;
            m_refQuad = refinedQuad;
            m_refSims = keptSims;
            m_trackFrame.setPoints(kept);
        }
    } else if (score >= m_bestScore - 0.05) {
        const size_t n = std::min({sims.size(), refined.size(), tracked.size(), m_refSims.size()});
        // Nose and mouth stay near where the reference shape, carried by the eyes, puts them: the
        // model matches lips, teeth and chin nearly as well as the mouth, and small moves that
        // each raise a similarity would otherwise walk the point off a face that holds still.
        const PointList shape = affinePoints(m_refPoints, eyeAffineTransform(m_refPoints, tracked));
        // Every point is held near where the face was placed too, but a nose or mouth that the
        // flow took off the shape may come back to it.
        const auto inShape = [&](size_t i) {
            if (i < 2)
                return withinWalk(i, tracked, refined[i], bound);
            if (i >= shape.size() || cv::norm(refined[i] - shape[i]) > kShapeBound * eyes)
                return false;
            return withinWalk(i, tracked, refined[i], bound) || cv::norm(refined[i] - shape[i]) < cv::norm(tracked[i] - shape[i]);
        };
        const PointList before = tracked;
        for (size_t i = 0; i < n; ++i) {
            if (!inShape(i))
                continue;
            if (sims[i] > m_refSims[i] + 0.01) {
                tracked[i] = refined[i];
                m_refSims[i] = sims[i];
                accepted = true;
            } else if (sims[i] > 0.7 && (i == 2 || i == 3)) {
                // Nose and mouth may also move when that lifts the whole face's score.
                const double before = JetBunches::GetScore(sims, tracked);
                const cv::Point2f old = tracked[i];
                tracked[i] = refined[i];
                if (JetBunches::GetScore(sims, tracked) > before)
                    accepted = true;
                else
                    tracked[i] = old;
            }
        }
        if (accepted) {
            recordWalk(before, tracked);
            m_trackFrame.setPoints(tracked);
        }
    }
    m_lastScore = score;
}

cv::Point2d FaceTrack5::inFace(const PointList &points, const cv::Point2f &shift)
{
    if (points.size() < 2)
        return {};
    const cv::Point2d e = cv::Point2d(points[1] - points[0]);
    const double ee = e.dot(e);
    if (!(ee > 0))
        return {};
    return cv::Point2d((shift.x * e.x + shift.y * e.y) / ee, (shift.y * e.x - shift.x * e.y) / ee);
}

cv::Point2f FaceTrack5::outOfFace(const PointList &points, const cv::Point2d &offset)
{
    if (points.size() < 2)
        return {};
    const cv::Point2f e = points[1] - points[0];
    return cv::Point2f(float(offset.x * e.x - offset.y * e.y), float(offset.x * e.y + offset.y * e.x));
}

bool FaceTrack5::withinWalk(size_t landmark, const PointList &tracked, const cv::Point2f &to, double bound) const
{
    if (landmark >= m_walked.size() || landmark >= tracked.size())
        return true;
    // A point already farther off (the followed face found again elsewhere) may still come back.
    const double after = cv::norm(m_walked[landmark] + inFace(tracked, to - tracked[landmark]));
    return after <= bound || after < cv::norm(m_walked[landmark]);
}

void FaceTrack5::anchorWalk(const PointList &placed)
{
    const PointList &followed = m_trackFrame.inputPoints();
    if (placed.size() != followed.size())
        return;
    m_walked.resize(placed.size());
    m_roundsAgree.assign(placed.size(), false);
    for (size_t i = 0; i < placed.size(); ++i) {
        const cv::Point2d from = inFace(followed, followed[i] - placed[i]);
        // m_walked holds where the last round (or the placement) put it, carried by the face and
        // moved by the refinements since.
        m_roundsAgree[i] = cv::norm(from - m_walked[i]) < kRoundsAgree;
        // The round's one estimate lies 0.03-0.27 eye distances from the followed points, and
        // refinements walked them to within the bound of it: one within the bound of them leaves
        // the bound where it was. One farther off is where the face is when the flow has drifted;
        // but not for the nose, where the one estimate stops short of a nose that lies lower or
        // aside (holdReplacedNose()): refinements drawn to it walked the followed nose off.
        if (cv::norm(from) > kWalkBound && i != kNose)
            m_walked[i] = from;
    }
    m_walkScore = m_lastScore;
}

bool FaceTrack5::takeRoundsPlace(PointList &tracked, const PointList &quad, const std::vector<double> &sims)
{
    if (!m_placedByRound || tracked.size() != 4 || sims.size() != 4 || m_walked.size() != 4
        || m_roundsAgree.size() != 4)
        return false;
    PointList there = tracked;
    bool any = false;
    for (size_t i = 0; i < 4; ++i) {
        if (!m_roundsAgree[i] || !(cv::norm(m_walked[i]) > kWalkBound))
            continue;
        there[i] = tracked[i] - outOfFace(tracked, m_walked[i]);
        any = true;
    }
    if (!any)
        return false;
    std::vector<double> thereSims;
    if (!measure(quad, there, thereSims) || thereSims.size() != 4)
        return false;
    bool took = false;
    for (size_t i = 0; i < 4; ++i) {
        if (there[i] == tracked[i] || !(thereSims[i] > sims[i] + 0.01))
            continue;
        tracked[i] = there[i];
        m_walked[i] = cv::Point2d();
        if (i < m_refSims.size())
            m_refSims[i] = thereSims[i];
        took = true;
    }
    if (took)
        m_trackFrame.setPoints(tracked);
    return took;
}

void FaceTrack5::recordWalk(const PointList &from, const PointList &to)
{
    m_walked.resize(std::min(from.size(), to.size()));
    for (size_t i = 0; i < m_walked.size(); ++i)
        m_walked[i] += inFace(from, to[i] - from[i]);
}

DetectionPass FaceTrack5::passForTrackedFace() const
{
    const double tilt = trackedTilt();
    if ((m_takenByFinePass || m_takenByProfile) && m_facePoints.size() == 4 && !m_grey.empty()) {
        // The turns that missed it before it was taken miss it again, and so did the fine one
        // turned by its followed eye line (8 degrees off the head's roll); at the finer step, over
        // the face only, such a pass costs a fraction of a whole one. A side view's box reaches
        // past the face to the back of the head.
        if (m_takenByProfile)
            return aboutFollowed(profilePass(m_fineDegrees, m_profileMirrored), 1.5);
        DetectionPass pass = finePass(m_fineDegrees);
        pass.secondFrontal = m_fineSecond;
        return aboutFollowed(pass, 1);
    }
    const DetectionPass *best = nullptr;
    for (const DetectionPass &pass : extraPasses()) {
        // A turn of d degrees stands a head whose eye line slopes by d upright; under half the
        // smallest turn the face is upright, and the upright pass missed it for its size.
        const double off = std::abs(pass.degrees - tilt);
        if (!best || off < std::abs(best->degrees - tilt))
            best = &pass;
    }
    if (std::abs(tilt) < 7.5 && m_facePoints.size() == 4 && !m_grey.empty()) {
        // The finer band that holds the face's middle.
        const cv::Rect2f face = boundsOf(m_facePoints);
        const double middle = (face.y + face.height / 2) / m_grey.rows;
        for (const DetectionPass &pass : extraPasses()) {
            if (pass.degrees != 0 || middle < pass.top || (middle < 0.5 ? pass.top != 0 : pass.bottom != 1))
                continue;
            // A face too large for the finer pass was missed for its light, not its size.
            const double working = double(pass.workingWidth) / std::max(m_grey.cols, 1);
            if (!pass.maxFace.empty() && std::min(face.width, face.height) * std::min(working, 1.0) > pass.maxFace.width)
                return equalisedPass();
            return pass;
        }
    }
    return *best;
}

bool FaceTrack5::placeInOwnRoll(const PointList &tracked)
{
    // A face of an upright box only where a turned pass of the widest turn found it, turned that
    // way: a box turned by 10 or 20 degrees placed upright faces' points on lids, lips and chins
    // that matched as well. A box of the widest turn lies past most heads it finds, tilted by 20-25
    // degrees, and their placed eyes follow their roll by a few degrees only: turned back towards
    // upright (tools/facemodel/README.md).
    // Each box is carried as the face moved since it was found: the followed quad, drawn about the
    // placed eyes, framed small faces otherwise than their box and placed them worse in every roll.
    const auto carried = [&](const PointList &found, const PointList &at) -> std::optional<FaceCandidate> {
        if (found.size() != 4 || at.size() != tracked.size())
            return std::nullopt;
        const PointList quad = affinePoints(found, eyeAffineTransform(at, tracked));
        if (quad.size() != 4)
            return std::nullopt;
        const cv::Point2f middle = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
        const double side = cv::norm(quad[2] - quad[0]);
        const double roll = std::atan2(quad[2].y - quad[0].y, quad[2].x - quad[0].x) * 180 / CV_PI;
        const cv::Rect box(int(std::lround(middle.x - side / 2)), int(std::lround(middle.y - side / 2)),
                           int(std::lround(side)), int(std::lround(side)));
        return FaceCandidate{box, roll, middle};
    };
    const std::optional<FaceCandidate> placed = carried(m_placedBox, m_placedAt);
    if (!placed)
        return false;
    std::vector<FaceCandidate> turns;
    const auto turn = [&turns](const FaceCandidate &box, double degrees) {
        turns.push_back(box);
        turns.back().degrees += degrees;
    };
    if (m_placedTurn == 0 && std::abs(m_turnedOver) >= 2 * kSmallestTurn) {
        const double way = m_turnedOver > 0 ? 1 : -1;
        turn(*placed, 10 * way);
        turn(*placed, 20 * way);
        // An upright box over a tilted head frames it otherwise than the turned pass that found it,
        // better for some heads and worse for others: that pass's box too, turned back as if the
        // face had been taken from it.
        if (const std::optional<FaceCandidate> over = carried(m_turnedOverBox, m_turnedOverAt)) {
            turn(*over, -5 * way);
            turn(*over, -10 * way);
        }
    } else if (std::abs(m_placedTurn) >= 2 * kSmallestTurn) {
        const double way = m_placedTurn > 0 ? -1 : 1;
        turn(*placed, 5 * way);
        turn(*placed, 10 * way);
    } else {
        return false;
    }
    // Each placement is judged as a refinement would judge it, in its own box: the model's residual
    // is small wherever a placement settled, and the detection's score at the model points says
    // how upright the box stands the face, not where the points lie.
    const auto placeIn = [&](const FaceCandidate &c, Scored &face, double &value) {
        if (!scoreFace(c, face))
            return false;
        placeWide(face);
        std::vector<double> sims;
        if (!measure(c.quad(), face.refined, sims))
            return false;
        value = JetBunches::GetScore(sims, face.refined);
        return true;
    };
    Scored best;
    double bestValue = 0;
    bool found = false;
    for (const FaceCandidate &c : turns) {
        Scored face;
        double value = 0;
        if (placeIn(c, face, value) && (!found || value > bestValue)) {
            best = std::move(face);
            bestValue = value;
            found = true;
        }
    }
    Scored here;
    double hereValue = 0;
    if (!found || !placeIn(*placed, here, hereValue) || !(bestValue > hereValue + kRollMargin))
        return false;
    const bool weak = m_takenFromWeakBox, clearly = m_foundClearly;
    take(std::move(best), false, nullptr);
    m_takenFromWeakBox = weak;
    m_foundClearly = clearly;
    m_rollCheckDue = false;
    return true;
}

void FaceTrack5::holdReplacedNose(Scored &face) const
{
    const PointList &followed = m_trackFrame.inputPoints();
    const size_t nose = kNose;
    if (followed.size() != 4 || face.refined.size() != 4)
        return;
    const double eyes = cv::norm(followed[1] - followed[0]);
    if (!(eyes > 0) || cv::norm(face.refined[nose] - followed[nose]) <= kWalkBound * eyes)
        return;
    // The followed nose was placed by the views or the wide search and refined since; the
    // detection's is one estimate from the model point, which stops short of a nose that lies
    // lower or aside.
    face.refined[nose] = followed[nose];
    if (face.sims.size() > nose && m_refSims.size() > nose)
        face.sims[nose] = m_refSims[nose];
}

void FaceTrack5::recordPlacement(const Scored &face)
{
    m_placedOffset.assign(face.refined.size(), cv::Point2d());
    if (face.estimated.size() != face.refined.size())
        return;
    for (size_t i = 0; i < face.refined.size(); ++i)
        m_placedOffset[i] = inFace(face.refined, face.refined[i] - face.estimated[i]);
}

void FaceTrack5::holdLostPoints()
{
    m_lostFollowed = false;
    m_stepsSinceLost = 0;
    m_lostOffset.clear();
    if (m_facePoints.size() != 4 || m_placedOffset.size() != 4)
        return;
    m_lostQuad = m_facePoints;
    // The placement, not where refinements walked the points since: carried, a walk went on from
    // where it had ended, and clips ended further off; the loss may have come from it too.
    m_lostOffset = m_placedOffset;
}

void FaceTrack5::makePyramids()
{
    if (m_prevPyramid.empty())
        m_prevPyramid = TrackFrame::pyramid(m_prevGrey);
    if (m_pyramid.empty())
        m_pyramid = TrackFrame::pyramid(m_grey);
}

void FaceTrack5::followLost()
{
    if (!m_lostFollowed)
        return;
    if (m_stepsSinceLost > kKeepLostSteps) {
        m_lostFollowed = false;
        return;
    }
    makePyramids();
    PointList tracked;
    m_lostFollowed = m_probe->follow(m_lostFlow, m_prevPyramid, m_pyramid, tracked) && tracked.size() == 4;
    if (m_lostFollowed)
        m_lostFlow.setPoints(tracked);
}

void FaceTrack5::keepLostPoints(Scored &face)
{
    if (m_lostOffset.size() != 4 || m_stepsSinceLost > kKeepLostSteps || face.estimated.size() != 4
        || face.refined.size() != 4 || m_lostQuad.size() != 4)
        return;
    // The same face: found again about where it was lost, about as large. A neighbour taken in
    // its place lies a face away.
    const PointList box = face.face.quad();
    const double side = cv::norm(box[2] - box[0]);
    // A face the flow followed since it was dropped is where the flow has it now.
    const PointList followed = m_lostFollowed ? m_lostFlow.inputPoints() : PointList();
    const PointList lostQuad =
        m_lostFollowed ? affinePoints(m_lostQuad, eyeAffineTransform(m_droppedAt, followed)) : m_lostQuad;
    if (lostQuad.size() != 4)
        return;
    const double lostSide = cv::norm(lostQuad[2] - lostQuad[0]);
    const double off = cv::norm(centreOf(boundsOf(box)) - centreOf(boundsOf(lostQuad)));
    if (!(lostSide > 0) || side < 0.8 * lostSide || side > 1.25 * lostSide || off > 0.5 * lostSide)
        return;
    PointList carried = face.refined;
    bool moved = false;
    for (size_t i = 0; i < carried.size(); ++i) {
        carried[i] = m_lostFollowed ? followed[i] : face.estimated[i] + outOfFace(face.estimated, m_lostOffset[i]);
        moved = moved || cv::norm(carried[i] - face.refined[i]) > 0.01;
    }
    // Nothing to choose between.
    if (!moved)
        return;
    // Judged as a refinement judges the followed points, in the quad it would draw about them.
    const auto value = [&](const PointList &points, double &v) {
        const PointList quad = affinePoints(box, eyeAffineTransform(face.base, points));
        std::vector<double> sims;
        if (quad.size() != 4 || !measure(quad, points, sims))
            return false;
        v = JetBunches::GetScore(sims, points);
        return true;
    };
    double carriedValue = 0, freshValue = 0;
    if (!value(carried, carriedValue) || (value(face.refined, freshValue) && freshValue > carriedValue + kKeepMargin))
        return;
    face.refined = carried;
}

double FaceTrack5::trackedTilt() const
{
    const PointList &p = m_trackFrame.inputPoints();
    return p.size() >= 2 ? std::atan2(p[1].y - p[0].y, p[1].x - p[0].x) * 180 / CV_PI : 0;
}

std::vector<DetectionPass> FaceTrack5::middlePasses(const DetectionPass &foundBy) const
{
    std::vector<DetectionPass> passes;
    const double reach = middleReach();
    if (!(reach > 0))
        return passes;
    for (const DetectionPass &p : choicePasses()) {
        if (std::abs(p.degrees) < 2 * kSmallestTurn || p.degrees == foundBy.degrees)
            continue;
        passes.push_back(windowAbout(p, reach));
    }
    // A tilted head lost a moment ago is most likely the one found again, tilted as it was: its
    // turn first.
    if (passes.size() > 1 && std::abs(m_lostTilt) >= kSmallestTurn && (m_lostTilt > 0) != (passes[0].degrees > 0))
        std::swap(passes[0], passes[1]);
    return passes;
}

double FaceTrack5::middleReach() const
{
    if (m_facePoints.size() != 4 || m_grey.empty())
        return 0;
    // A face about as large as the followed one is preferred only within this of the frame's
    // centre (choose()), and its box reaches a little over the followed one's half side.
    const cv::Point2f centre(float(m_grey.cols) / 2, float(m_grey.rows) / 2);
    const double side = cv::norm(m_facePoints[2] - m_facePoints[0]);
    return side > 0 ? (cv::norm(centreOf(boundsOf(m_facePoints)) - centre) - side / 2) / side : 0;
}

DetectionPass FaceTrack5::windowAbout(DetectionPass pass, double reach) const
{
    const double side = m_facePoints.size() == 4 ? cv::norm(m_facePoints[2] - m_facePoints[0]) : 0;
    const double half = (reach + kMiddleMargin) * side;
    pass.left = std::max(0.0, 0.5 - half / m_grey.cols);
    pass.right = std::min(1.0, 0.5 + half / m_grey.cols);
    pass.top = std::max(0.0, 0.5 - half / m_grey.rows);
    pass.bottom = std::min(1.0, 0.5 + half / m_grey.rows);
    return pass;
}

DetectionPass FaceTrack5::finePass(double degrees) const
{
    DetectionPass pass = choicePasses()[1];
    pass.degrees = degrees;
    pass.scaleStep = kFineStep;
    if (m_facePoints.size() == 4 && !m_grey.empty()) {
        // A face a search prefers is not much smaller than the followed one (choose()), and the
        // smallest sizes hold most of the cascade's windows. Bounded above too, it missed heads
        // whose boxes the cascade makes large.
        const double side = cv::norm(m_facePoints[2] - m_facePoints[0]);
        const cv::Size working = FaceDetect::workingSize(m_grey.size(), cv::Size(pass.workingWidth, pass.workingHeight));
        const double scale = double(working.width) / m_grey.cols;
        const int smallest = std::max(pass.minFace.width, int(std::lround(kFineSmallest * side * scale)));
        pass.minFace = cv::Size(smallest, smallest);
    }
    return windowAbout(pass, middleReach());
}

DetectionPass FaceTrack5::secondPass(double degrees) const
{
    DetectionPass pass = finePass(degrees);
    pass.secondFrontal = true;
    return pass;
}

void FaceTrack5::addSecondPasses()
{
    for (const double way : {0.0, 1.0, -1.0})
        m_finePasses.push_back(secondPass(way * kFineTurn));
}

DetectionPass FaceTrack5::aboutFollowed(DetectionPass pass, double sides) const
{
    if (m_facePoints.size() != 4 || m_grey.empty())
        return pass;
    const cv::Point2f centre(float(m_grey.cols) / 2, float(m_grey.rows) / 2);
    const cv::Point2f at = applyAffine(centreOf(boundsOf(m_facePoints)), turnMatrix(centre, pass.degrees));
    const double side = cv::norm(m_facePoints[2] - m_facePoints[0]) * sides;
    pass.left = std::max(0.0, (at.x - side) / m_grey.cols);
    pass.right = std::min(1.0, (at.x + side) / m_grey.cols);
    pass.top = std::max(0.0, (at.y - side) / m_grey.rows);
    pass.bottom = std::min(1.0, (at.y + side) / m_grey.rows);
    return pass;
}

FaceCandidate FaceTrack5::faceInSideView(const FaceCandidate &box, bool mirrored)
{
    // The box is cut where a side view puts the face; a face seen nearly from the front that
    // the cascade took for one lies nearer the box's middle, and placed from the cut it was
    // followed off its landmarks. The model tells where it scores the face best.
    FaceCandidate best = box;
    double bestScore = -1;
    const double step = box.rect.width * kSideViewShift;
    for (int k = 0; k <= 1; ++k) {
        FaceCandidate c = box;
        c.rect.x += int(std::lround((mirrored ? -k : k) * step));
        Scored scored;
        if (scoreFace(c, scored) && scored.score > bestScore) {
            best = c;
            bestScore = scored.score;
        }
    }
    return best;
}

void FaceTrack5::addFrontalLooks(bool first)
{
    // Both ways over a window that holds the face and a side about it, whose place keeps the
    // middle window's when the face is away from the middle: the fine pass finds such heads at
    // a few of its steps only.
    const double reach = std::max(middleReach(), kFrontalReach);
    std::vector<DetectionPass> looks;
    for (const double way : {1.0, -1.0})
        looks.push_back(windowAbout(finePass(way * m_fineSign * kFineTurn), reach));
    m_fineSign = -m_fineSign;
    m_finePasses.insert(first ? m_finePasses.begin() : m_finePasses.end(), looks.begin(), looks.end());
}

DetectionPass FaceTrack5::profilePass(double degrees, bool mirrored) const
{
    DetectionPass pass = finePass(degrees);
    pass.scaleStep = kProfileStep;
    pass.profile = true;
    pass.mirrored = mirrored;
    return pass;
}

void FaceTrack5::addProfilePasses()
{
    for (const double turn : kProfileTurns) {
        for (const double way : {1.0, -1.0})
            m_finePasses.push_back(profilePass(way * turn, m_profileMirrorNext));
    }
    m_profileMirrorNext = !m_profileMirrorNext;
}

bool FaceTrack5::isUprightPass(const DetectionPass &pass)
{
    const DetectionPass &upright = uprightPass();
    return pass.degrees == upright.degrees && pass.workingWidth == upright.workingWidth
           && pass.equalised == upright.equalised && pass.wholeFrame() && !pass.secondFrontal;
}

bool FaceTrack5::nearTheMiddle() const
{
    if (m_facePoints.size() != 4)
        return false;
    const cv::Rect2f face = boundsOf(m_facePoints);
    const cv::Point2f centre(float(m_grey.cols) / 2, float(m_grey.rows) / 2);
    const double side = cv::norm(m_facePoints[2] - m_facePoints[0]);
    return cv::norm(centreOf(face) - centre) < side / 2;
}

std::vector<FaceCandidate> FaceTrack5::preferred(std::vector<FaceCandidate> faces) const
{
    if (m_haveFace && m_facePoints.size() == 4) {
        // Following: the face over the followed one, never a neighbour's beside it, though the
        // boxes touch (a tilted head's bounds reach over its upright neighbours' boxes).
        const cv::Rect2f followed = boundsOf(m_facePoints);
        const auto overlap = [&](const FaceCandidate &c) { return overlapOf(c.bounds(), followed); };
        const auto beside = [&](const FaceCandidate &c) {
            const cv::Rect2f b = c.bounds();
            return overlap(c) <= 0 || !followed.contains(centreOf(b));
        };
        faces.erase(std::remove_if(faces.begin(), faces.end(), beside), faces.end());
        std::stable_sort(faces.begin(), faces.end(),
                         [&](const FaceCandidate &a, const FaceCandidate &b) { return overlap(a) > overlap(b); });
        return faces;
    }
    return searchOrder(std::move(faces));
}

std::vector<FaceCandidate> FaceTrack5::searchOrder(std::vector<FaceCandidate> faces, double aboutAsLarge) const
{
    // The largest face, the one nearest the centre among those about as large, then the rest by
    // size.
    const cv::Point2f centre(float(m_grey.cols) / 2, float(m_grey.rows) / 2);
    const auto distance = [&](const FaceCandidate &c) {
        const cv::Rect2f b = c.bounds();
        return cv::norm(centreOf(b) - centre);
    };
    double largest = 0;
    for (const FaceCandidate &c : faces)
        largest = std::max(largest, double(c.rect.area()));
    std::stable_sort(faces.begin(), faces.end(), [&](const FaceCandidate &a, const FaceCandidate &b) {
        const bool aLarge = a.rect.area() >= aboutAsLarge * largest, bLarge = b.rect.area() >= aboutAsLarge * largest;
        if (aLarge != bLarge)
            return aLarge;
        if (aLarge)
            return distance(a) < distance(b);
        return a.rect.area() > b.rect.area();
    });
    return faces;
}

bool FaceTrack5::scoreFace(const FaceCandidate &face, Scored &out)
{
    out.face = face;
    if (!m_probe->score(m_grey, face, m_modelPoints, out.sims, out.displacements))
        return false;
    const cv::Rect rect = face.rect;
    out.base.clear();
    out.refined.clear();
    for (size_t i = 0; i < m_modelPoints.size(); ++i) {
        const cv::Point p = m_modelPoints[i];
        const cv::Point2f d = i < out.displacements.size() ? out.displacements[i] : cv::Point2f(0, 0);
        out.base.push_back(face.toFrame(cv::Point2f(float(rect.x + (p.x * rect.width) / FaceJets::kSize),
                                                    float(rect.y + (p.y * rect.height) / FaceJets::kSize))));
        out.refined.push_back(face.toFrame(cv::Point2f(rect.x + (p.x + d.x) * rect.width / float(FaceJets::kSize),
                                                       rect.y + (p.y + d.y) * rect.height / float(FaceJets::kSize))));
    }
    out.score = JetBunches::GetScore(out.sims, out.refined);
    return true;
}

bool FaceTrack5::refused(const FaceCandidate &face, double score, int confirm) const
{
    // A face dropped because the cascade no longer found it is taken back once it does; one
    // dropped for its score, once the cascade finds it as only faces are found.
    const bool confirmed = (!m_refusedByScore && face.neighbours >= confirm) || face.neighbours >= kFaceNeighbours;
    return m_refusedSteps > 0 && overlapOf(face.bounds(), m_refusedBox) > 0.3 && score < threshold() + kClearly
           && !confirmed;
}

double FaceTrack5::residual(const PointList &quad, const PointList &points)
{
    return m_probe->residual(*m_detector, m_grey, quad, points);
}

bool FaceTrack5::detect(const DetectionPass &pass)
{
    m_framesSinceDetect = 0;
    const std::vector<FaceCandidate> faces = preferred(m_probe->find(*m_detector, m_grey, pass));
    // A box the cascade barely made does not show that the followed face is one; a turned or an
    // equalised pass works on a copy that is softer or noisier, and gathers fewer raw boxes.
    const int confirm = pass.degrees != 0 || pass.equalised ? kConfirmTurnedNeighbours : kConfirmNeighbours;
    bool foundAgain = false;
    for (size_t k = 0; k < faces.size() && k < kMaxScored; ++k) {
        Scored face;
        if (!scoreFace(faces[k], face))
            continue;
        const bool confirmed = face.face.neighbours < 0 || face.face.neighbours >= confirm;
        // A turned box of enough raw boxes over a followed head that is clearly tilted finds it
        // again, though the model scores that box low: the turn stands the head some degrees off
        // upright, and dropping the head for it handed the character to an upright neighbour.
        // Refinements still judge whether it is a face. Not so for a face followed level: a
        // background pattern that every turn finds was kept so.
        const bool overTiltedHead =
            m_haveFace && pass.degrees != 0 && confirmed && std::abs(trackedTilt()) >= kSmallestTurn;
        foundAgain = foundAgain || overTiltedHead;
        // Such a box over a head that a choice preferred to another face outweighs refinements under
        // the background's threshold even when it scores under a face's too: a head cut off above its
        // glasses refined at 0.59 and its turned boxes scored 0.55, and dropped it went to the neighbour.
        if (overTiltedHead && m_preferredToAnother)
            m_backgroundRefinements = 0;
        // A face with glasses: the rims draw the cascade's box off the face, so that the model
        // scores the box under the threshold while the followed face refines as one. Dropped for
        // the rounds missing it, such a face was shown a second at a time.
        const bool refinedAsFace = m_haveFace && m_lastScore >= threshold();
        // Not a face, whatever the margins say: a bookshelf taken after a loss would otherwise
        // be followed, and the real face measured against its score.
        if (!(face.score >= threshold()) || (!m_haveFace && refused(face.face, face.score, confirm))) {
            foundAgain = foundAgain || (refinedAsFace && confirmed);
            continue;
        }
        // Or the cascade makes its box of fewer raw boxes than it gathers for faces without; a
        // background window that a search took is found again from 3 at most.
        foundAgain = foundAgain
                     || (refinedAsFace && face.face.neighbours >= kRefinedFaceNeighbours
                         && pass.workingWidth <= uprightPass().workingWidth);
        // A head that only the fine passes find gathers few raw boxes there too.
        foundAgain = foundAgain || (m_haveFace && m_takenByFinePass && pass.scaleStep == kFineStep)
                     || (m_haveFace && m_takenByProfile && pass.profile);
        // A bearded or dark face that the model refines under the background threshold, though the
        // cascade finds it at every round from more raw boxes than any of its false finds gathers.
        if (m_haveFace && isUprightPass(pass) && face.face.neighbours >= kFaceNeighbours)
            m_backgroundRefinements = 0;
        // Small, soft faces (a television still, a photographed screen) are found by few raw boxes,
        // or missed, in most rounds, and were dropped though every refinement scored them clearly
        // as a face: once the cascade has clearly found one, such a box over it finds it again.
        // Not for a pattern it only ever barely made (clouds, refined as well as a face), nor by a
        // box of the finer pass, whose sharper copy made a weak box of a small digit of a channel
        // number at every round.
        foundAgain = foundAgain
                     || (m_haveFace && m_foundClearly && pass.workingWidth <= uprightPass().workingWidth
                         && m_lastScore >= threshold() + kClearly);
        if (m_haveFace && !confirmed)
            continue;
        // A turned box over a tilted head that scores as a face outweighs refinements that score
        // it a little under the background's threshold: in its followed quad, a few degrees off
        // the head's roll, the model scores a tilted head lower than in its box.
        if (m_haveFace && pass.degrees != 0 && std::abs(trackedTilt()) >= kSmallestTurn)
            m_backgroundRefinements = 0;
        m_foundClearly = m_foundClearly || m_haveFace;
        bool accept = face.score > m_bestScore + 0.01 || face.score > m_lastScore + 0.08
                      || (face.score >= 0.85 && face.score > m_lastScore + 0.01);
        if (accept && m_haveFace && m_lastResidual >= 0) {
            // The detection's score is taken in its own box and says little about where the
            // landmarks lie; the followed ones are kept unless the model would move the found
            // ones clearly less.
            const double found = residual(face.face.quad(), face.refined);
            accept = found >= 0 && found + kResidualMargin < m_lastResidual;
        }
        // A rejected detection leaves the flag as the flow left it: without an accepted reference
        // there is no quad to report.
        if (accept && !m_haveFace) {
            // Placed once the middle pass has chosen: a neighbour that it replaces in this step
            // costs no placement, the dearest part of a take.
            take(face, true, &pass, false);
            // Before the face is shown: on a neighbour, the first frames are the neighbour's. One
            // middle pass now and the other first in the next step: both in the step of the take
            // passed a frame's time on one core. The other looks now over the frame's centre only,
            // a window under half as large: the one wanted is most often there.
            std::vector<DetectionPass> middle = middlePasses(pass);
            bool replaced = false;
            if (!middle.empty()) {
                m_choosing.insert(m_choosing.begin(), middle.begin() + 1, middle.end());
                for (size_t i = 1; i < middle.size(); ++i)
                    middle[i] = windowAbout(middle[i], kCentreReach);
                replaced = choose(middle);
            }
            if (!replaced) {
                placeWide(face);
                keepLostPoints(face);
                m_trackFrame.setPoints(face.refined);
                m_placedAt = face.refined;
                recordPlacement(face);
            }
        } else if (accept) {
            holdReplacedNose(face);
            take(std::move(face), false, &pass);
        } else if (m_haveFace)
            anchorWalk(face.refined);
        return true;
    }
    return foundAgain;
}

bool FaceTrack5::choose(const std::vector<DetectionPass> &passes)
{
    if (m_facePoints.size() != 4)
        return false;
    std::vector<FaceCandidate> faces;
    // Which boxes are a side view's.
    std::vector<bool> sideView, mirroredView;
    for (const DetectionPass &pass : passes) {
        const std::vector<FaceCandidate> found = m_probe->find(*m_detector, m_grey, pass);
        faces.insert(faces.end(), found.begin(), found.end());
        sideView.resize(faces.size(), pass.profile);
        mirroredView.resize(faces.size(), pass.mirrored);
    }
    if (faces.empty())
        return false;
    const bool byFinePass =
        std::any_of(passes.begin(), passes.end(), [](const DetectionPass &p) { return p.scaleStep == kFineStep; });
    const bool bySecond =
        std::any_of(passes.begin(), passes.end(), [](const DetectionPass &p) { return p.secondFrontal; });
    for (size_t k = 0; k < faces.size(); ++k) {
        if (sideView[k])
            faces[k] = faceInSideView(faces[k], mirroredView[k]);
    }
    // The followed face as a search would see it: a box of its quad's side about its middle.
    const cv::Rect2f followed = boundsOf(m_facePoints);
    const float side = float(cv::norm(m_facePoints[2] - m_facePoints[0]));
    const cv::Point2f middle = centreOf(followed);
    const FaceCandidate self{cv::Rect(int(std::lround(middle.x - side / 2)), int(std::lround(middle.y - side / 2)),
                                      int(std::lround(side)), int(std::lround(side))),
                             0, middle};
    faces.push_back(self);
    // A turned pass's box of the followed face is wider than its quad; a neighbour's box may
    // touch it.
    constexpr double kSameFace = 0.3;
    // A turned box over the followed face tells which way its head may lean (placeInOwnRoll()); a
    // box of enough raw boxes over it (but its own, last) finds it again.
    for (const FaceCandidate &c : faces) {
        const bool over = overlapOf(c.bounds(), followed) > kSameFace;
        const bool wider = std::abs(c.degrees) > std::abs(m_turnedOver);
        if (c.degrees != 0 && wider && over) {
            m_turnedOver = c.degrees;
            m_turnedOverBox.clear();
            m_turnedOverAt.clear();
        }
        // A box the cascade barely made frames the head no better than the upright one, and
        // its placement may score higher off the face: only a confirmed box of that turn.
        if (c.degrees != 0 && c.degrees == m_turnedOver && over && m_turnedOverBox.empty()
            && (c.neighbours < 0 || c.neighbours >= kConfirmTurnedNeighbours)) {
            m_turnedOverBox = c.quad();
            m_turnedOverAt = m_trackFrame.inputPoints();
        }
        const int confirm = c.degrees != 0 ? kConfirmTurnedNeighbours : kConfirmNeighbours;
        if (over && &c != &faces.back() && (c.neighbours < 0 || c.neighbours >= confirm))
            markFoundAgain();
    }
    // The passes' boxes of faces of one size differ by more than one pass's do (a neighbour's
    // turned box came out 1.3 times its upright one, a tilted head's 0.8 times its upright
    // neighbour's quad): only a clearly larger face wins by size, and only a clearly smaller one
    // loses by it.
    constexpr double kOtherPassSize = 0.5;
    const cv::Point2f frameCentre(float(m_grey.cols) / 2, float(m_grey.rows) / 2);
    const double selfOff = cv::norm(middle - frameCentre);
    if (m_takenFromWeakBox) {
        // A face taken from a box the cascade barely made (an upright box over part of a tilted
        // head) is placed anew from another pass's box over it that the cascade clearly made and
        // the model clearly takes for a face: a background badge found by every pass from 8-17 raw
        // boxes, scoring 0.69, was otherwise placed anew so that it was followed to the clip's end.
        const FaceCandidate *best = nullptr;
        for (const FaceCandidate &c : faces) {
            if (c.neighbours >= kConfirmNeighbours && overlapOf(c.bounds(), followed) > kSameFace
                && (!best || c.neighbours > best->neighbours))
                best = &c;
        }
        Scored face;
        if (best && scoreFace(*best, face) && face.score >= threshold() + kClearly && face.score > m_bestScore) {
            const bool preferred = m_preferredToAnother, fine = m_takenByFinePass, profile = m_takenByProfile;
            const bool second = m_fineSecond;
            take(std::move(face), true, nullptr);
            m_preferredToAnother = preferred;
            m_takenByFinePass = fine;
            m_fineSecond = second;
            m_takenByProfile = profile;
            return true;
        }
    }
    if (m_takenByProfile) {
        // A frontal box over a face taken from a side view's box: the side view tells where the
        // head is, a frontal box where its face lies in it.
        for (size_t k = 0; k < sideView.size(); ++k) {
            const FaceCandidate &c = faces[k];
            Scored face;
            if (sideView[k] || overlapOf(c.bounds(), followed) <= kSameFace || !scoreFace(c, face)
                || !(face.score >= threshold()))
                continue;
            take(std::move(face), true, nullptr);
            m_preferredToAnother = true;
            m_takenByFinePass = byFinePass;
            m_fineSecond = bySecond;
            m_fineDegrees = c.degrees;
            return true;
        }
    }
    size_t scored = 0;
    for (const FaceCandidate &c : searchOrder(faces, kOtherPassSize)) {
        // The followed face, or another pass's box of it, comes first: it stays.
        if ((c.rect == self.rect && c.degrees == 0 && c.centre == self.centre)
            || overlapOf(c.bounds(), followed) > kSameFace)
            return false;
        // A face about as large is preferred only when clearly nearer the middle: two people side
        // by side near it would otherwise take turns as they sway. So is a box the cascade barely
        // made: now and then it merges a few raw boxes about a neighbour into one twice its size.
        const cv::Rect2f b = c.bounds();
        const double off = cv::norm(centreOf(b) - frameCentre);
        const int confirm = c.degrees != 0 ? kConfirmTurnedNeighbours : kConfirmNeighbours;
        const bool barelyMade = c.neighbours >= 0 && c.neighbours < confirm;
        const bool bySizeAlone = off + side / 2 > selfOff;
        if ((double(self.rect.area()) >= kOtherPassSize * c.rect.area() || barelyMade) && bySizeAlone)
            continue;
        if (scored++ >= kMaxScored)
            return false;
        Scored face;
        // A place dropped because no pass found it again is taken back by any box a choice pass
        // prefers: a tilted head that only weak turned boxes find was refused there for three
        // seconds while a neighbour stood in for it.
        if (!scoreFace(c, face) || !(face.score >= threshold()) || refused(face.face, face.score, 0))
            continue;
        // A box that wins by size alone, no nearer the middle, wins only as clearly a face: a turned
        // pass's box of an upright neighbour came out 1.6 times as wide as the tilted head's box, and
        // one that the model barely scored as a face took the head's place for the rest of the scene.
        if (bySizeAlone && face.score < threshold() + kClearly)
            continue;
        take(std::move(face), true, nullptr);
        m_preferredToAnother = true;
        m_takenByFinePass = byFinePass;
        m_fineSecond = bySecond;
        m_takenByProfile = passes.size() == 1 && passes[0].profile;
        m_profileMirrored = m_takenByProfile && passes[0].mirrored;
        m_fineDegrees = c.degrees;
        if (m_takenByProfile)
            addFrontalLooks(true);
        return true;
    }
    return false;
}

void FaceTrack5::placeWide(Scored &face)
{
    // Where a new face's landmarks start is where the tracker keeps them, so look wider than one
    // displacement estimate reaches.
    face.estimated = face.refined;
    const cv::Rect rect = face.face.rect;
    const PointList placed = m_probe->place(m_grey, face.face, m_modelPoints, face.sims, face.displacements);
    for (size_t i = 0; i < placed.size() && i < face.refined.size(); ++i)
        face.refined[i] = face.face.toFrame(cv::Point2f(rect.x + placed[i].x * rect.width / float(FaceJets::kSize),
                                                        rect.y + placed[i].y * rect.height / float(FaceJets::kSize)));
}

void FaceTrack5::take(Scored face, bool fresh, const DetectionPass *foundBy, bool placeNow)
{
    if (fresh) {
        m_preferredToAnother = false;
        m_takenByFinePass = false;
        m_fineSecond = false;
        m_takenByProfile = false;
        if (placeNow) {
            placeWide(face);
            keepLostPoints(face);
        }
        m_backgroundRefinements = 0;
        m_missedRounds = 0;
        m_stepsSinceFound = 1;
        m_foundSinceTake = false;
        m_doubted = false;
        if (foundBy) {
            // The other passes look for a face a search would prefer to this one: a tilted head
            // near the middle that the upright pass missed beside an upright one at the edge.
            m_choosing.clear();
            m_choosingForNewFace = true;
            for (const DetectionPass &p : choicePasses()) {
                if (p.degrees != foundBy->degrees || p.workingWidth != foundBy->workingWidth || p.top != foundBy->top
                    || p.bottom != foundBy->bottom)
                    m_choosing.push_back(p);
            }
        }
    }
    m_haveFace = true;
    m_framesSinceJets = 4;
    m_lastResidual = -1;
    m_rollCheckDue = true;
    m_placedTurn = face.face.degrees;
    m_placedBox = face.face.quad();
    m_placedAt = face.refined;
    m_turnedOver = 0;
    m_turnedOverBox.clear();
    m_turnedOverAt.clear();
    m_walked.assign(face.refined.size(), cv::Point2d());
    m_roundsAgree.clear();
    m_placedByRound = !fresh && foundBy;
    if (m_placedByRound)
        markFoundAgain();
    recordPlacement(face);
    m_walkScore = -1;
    m_takenFromWeakBox = face.face.neighbours >= 0 && face.face.neighbours < kConfirmNeighbours;
    // Counted as detect() counts a box that finds the followed face again; a choice pass is a plain
    // one, upright or turned.
    const bool softerCopy = foundBy ? foundBy->degrees != 0 || foundBy->equalised : face.face.degrees != 0;
    m_foundClearly = face.face.neighbours < 0
                     || face.face.neighbours >= (softerCopy ? kConfirmTurnedNeighbours : kConfirmNeighbours);
    m_trackFrame.setPoints(face.refined);
    m_refQuad = face.face.quad();
    m_refPoints = face.base;
    m_bestScore = face.score;
    m_refSims = face.sims;
    m_facePoints = m_refQuad;
    if (fresh && foundBy) {
        m_finePasses.clear();
        if (middleReach() > 0) {
            for (const double way : {1.0, -1.0})
                m_finePasses.push_back(finePass(way * kFineTurn));
            addSecondPasses();
            addProfilePasses();
        }
    }
}

void FaceTrack5::markFoundAgain()
{
    m_foundSinceTake = true;
    m_stepsSinceFound = 1;
}

void FaceTrack5::dropAsBackground(bool scoredAsBackground)
{
    m_lostTilt = trackedTilt();
    // Background is not to be carried anywhere; a face the rounds no longer found may be found
    // again in a moment.
    if (scoredAsBackground) {
        m_lostOffset.clear();
        m_lostFollowed = false;
    } else {
        holdLostPoints();
        m_droppedAt = m_trackFrame.inputPoints();
        m_lostFlow.setPoints(m_droppedAt);
        m_lostFollowed = m_droppedAt.size() == 4 && m_lostQuad.size() == 4;
    }
    m_refusedByScore = scoredAsBackground;
    m_refusedBox = boundsOf(m_facePoints);
    m_refusedSteps = kRefusedSteps;
    m_haveFace = false;
    m_bestScore = 0;
    m_lastScore = 0;
    m_backgroundRefinements = 0;
    m_missedRounds = 0;
    m_lastResidual = -1;
    m_choosing.clear();
    m_finePasses.clear();
    m_choosingForNewFace = false;
}

void FaceTrack5::drawQuad(cv::Mat &image, const PointList &quad, const cv::Scalar &colour)
{
    if (quad.size() < 4)
        return;
    const auto line = [&](int a, int b) {
        cv::line(image, roundPoint(quad[a]), roundPoint(quad[b]), colour, 1, cv::LINE_8);
    };
    line(0, 1);
    line(0, 2);
    line(2, 3);
    line(1, 3);
}

void FaceTrack5::drawPoints(cv::Mat &image, const PointList &points, const cv::Scalar &colour)
{
    for (const cv::Point2f &p : points) {
        const int x = int(p.x), y = int(p.y);
        cv::line(image, {x - 2, y}, {x + 2, y}, colour, 1, cv::LINE_8);
        cv::line(image, {x, y - 2}, {x, y + 2}, colour, 1, cv::LINE_8);
    }
}

std::int32_t loadTrackingModel(const char *path)
{
    const std::int32_t status = JetBunches::loadShared(path ? path : "");
    // Without its views or shape the tracker places new faces as it did before them: their loss is
    // logged, not a failure of the model.
    if (status == FaceCoreCheck::kStatusOk) {
        FaceViews::loadShared(FaceViews::pathBeside(path));
        FaceShape::loadShared(FaceShape::pathBeside(path));
    }
    return status;
}

std::int32_t convertTrackingModel(const char *kernelTextPath, const char *bunchBinaryPath, const char *outputFolder)
{
    if (!kernelTextPath || !bunchBinaryPath || !outputFolder)
        return FaceCoreCheck::kStatusFailed;
    GaborKernelBank bank;
    std::ifstream kernelText(kernelTextPath, std::ios::binary);
    if (!kernelText || !bank.readText(kernelText))
        return FaceCoreCheck::kStatusFailed;
    JetBunches bunches(&bank);
    std::ifstream bunchBinary(bunchBinaryPath, std::ios::binary);
    if (!bunchBinary || !bunches.ReadBinary(bunchBinary))
        return FaceCoreCheck::kStatusFailed;

    const std::string folder(outputFolder);
    std::ofstream model(folder + "/ft.dat", std::ios::binary | std::ios::trunc);
    bunches.WriteText(model);
    std::ofstream kernels(folder + "/kernel.txt", std::ios::binary | std::ios::trunc);
    for (const GaborParams &p : bank.params) {
        kernels << '{';
        for (double v : {p.wavelength, p.orientation, p.phase, p.aspect, p.sigma}) {
            ModelStreams::writeDouble(kernels, v);
            kernels << ", ";
        }
        ModelStreams::writeInt(kernels, p.size);
        kernels << "},\n";
    }
    model.close();
    kernels.close();
    return model && kernels ? FaceCoreCheck::kStatusOk : FaceCoreCheck::kStatusFailed;
}
