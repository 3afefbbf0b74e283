#pragma once

#include "facetracking/core/FaceCandidate.h"
#include "facetracking/core/TrackFrame.h"
#include "facetracking/core/cvUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

class FaceDetect;
class FaceTrackProbe;

// Follows one face through a sequence of BGRA frames: whether a face is present, and its quad
// (top-left, bottom-left, top-right, bottom-right in frame pixels). The four landmarks (eyes,
// nose, mouth) are followed by optical flow and carry the quad along by the eye-pair affine
// map; every fourth step they are refined against the trained bunch model, and the face is
// detected anew when lost and every fifteen steps. Of the faces a detection finds, the tracker
// takes the one over the face it follows, or, while searching, the largest nearest the centre;
// never one the model scores as no face at the frame's size. Heads tilted past the cascade's
// reach and faces too small for it are looked for by extra passes, one a step, and faces lit from
// one side on a copy with its contrast evened out; after a new face is taken the turned passes
// run too (before its first refinement; the widest turns over the middle of the frame first, in
// that step and the next, when a search took it away from the middle), and one more after each
// periodic detection that finds it again (and, away from the middle, the opposite turn over the
// middle, and a pass in finer steps of size at a tilted head's turn, the cascade of side views
// and a second frontal cascade, for heads the others miss); a face they find that is preferred to
// it takes its place (one that is larger only, no nearer the middle, when the model scores it
// clearly as a face),
// and one taken from a side view is placed anew from a frontal box of it when one turns up. A
// face taken from an upright box that the widest turned pass finds too, or from a box of the
// widest turn, is placed anew in the roll its landmarks fit better.
// A followed face that keeps scoring as background is dropped, unless the rounds keep finding it
// as only faces are found; so is one the rounds miss, unless it is a tilted head preferred to
// another face that its refinements score well as one. While it refines as a face, a round's box
// over it finds it again when the cascade made it clearly or the model scores it as a face (of a
// few raw boxes then). A face that no pass finds again after the box that took it is shown for a
// second only, and followed on until a round finds or drops it. A face lost for a moment and
// found again near by is placed as it was, unless a fresh placement scores clearly better. A new
// position replaces the current one only when the model scores it better and its landmarks match
// the model more closely; refinements keep nose and mouth near where the face's shape puts them,
// and every landmark near where a detection last placed it. The nose stays where it is followed
// when a detection's one estimate would take it far.
class FaceTrack5
{
public:
    // Measures with the process-wide model (loadTrackingModel).
    FaceTrack5();
    // Measures with `probe`; tests script the measurements this way.
    explicit FaceTrack5(std::unique_ptr<FaceTrackProbe> probe);
    ~FaceTrack5();
    FaceTrack5(const FaceTrack5 &) = delete;
    FaceTrack5 &operator=(const FaceTrack5 &) = delete;

    // New grey frames of this size; the tracking state is kept.
    void setSize(int width, int height);

    // One step on an 8-bit BGRA frame of the size last set. Does nothing before setSize,
    // without a model, or for a frame of another size or format.
    void trackFrame(const cv::Mat &frame);

    // Whether a face is shown: one that nothing has found again since its take is shown for
    // kShownUnconfirmed steps only, though it is followed on until it is found or dropped.
    bool haveFace() const { return m_haveFace && !m_hidden; }
    // Whether a face is followed, shown or not.
    bool following() const { return m_haveFace; }
    // For trackers that only show stored faces; the tracking state is not touched.
    void setHaveFace(bool haveFace)
    {
        m_haveFace = haveFace;
        m_hidden = false;
    }
    const PointList &facePoints() const { return m_facePoints; }
    void setFacePoints(const PointList &points) { m_facePoints = points; }
    PointList trackedPoints() const { return m_trackFrame.trackedPoints(); }

    // Debug drawing: the quad's four edges, or a small cross per point.
    static void drawQuad(cv::Mat &image, const PointList &quad, const cv::Scalar &colour);
    static void drawPoints(cv::Mat &image, const PointList &points, const cv::Scalar &colour);

    // The reference state, for inspection.
    const PointList &refPoints() const { return m_refPoints; }
    const PointList &refQuad() const { return m_refQuad; }
    const std::vector<double> &refSims() const { return m_refSims; }
    double bestScore() const { return m_bestScore; }
    double lastScore() const { return m_lastScore; }
    const TrackFrame &trackFrameState() const { return m_trackFrame; }
    int framesSinceDetect() const { return m_framesSinceDetect; }
    int framesSinceJets() const { return m_framesSinceJets; }

    // The four landmarks of the canonical 128x128 face.
    static const std::vector<cv::Point> &modelPoints();

    // A detection that the model scores below this is not a face, for frames of this width: the
    // scores of real faces and of background differ with the camera's size
    // (tools/facemodel/README.md).
    static double faceThreshold(int frameWidth);
    // A followed face whose refinements score below this is taken for background; after
    // kBackgroundRefinements such refinements in a row (about a second) it is dropped, and the
    // place is not taken again for kRefusedSteps unless it scores as a face clearly. A tilted one
    // that a turned pass finds again, its box scoring as a face, starts the count again; one that a
    // choice preferred to another face, whatever its box scores.
    static double backgroundThreshold(int frameWidth);
    static constexpr int kBackgroundRefinements = 7;
    // So is one that the periodic detection and its follow-up miss this many times in a row
    // (about a second).
    static constexpr int kMissedRounds = 2;
    // A face that no round, follow-up or choice pass has found again since its take is shown for
    // this many steps, the take's own included (a second), and followed on: the second round's
    // follow-up, which finds or drops it, comes two or three steps later. Found then, it is shown
    // again, but only while it is found again within as many steps each time.
    static constexpr int kShownUnconfirmed = 30;
    // Finding the followed face again counts only for a box that merged at least this many of
    // the cascade's raw boxes: the cascade's false finds gather few (tools/facemodel/README.md).
    // Once a box of that many found it, while its refinements score it clearly as a face, any box
    // over it that scores as one counts (but the finer pass's).
    static constexpr int kConfirmNeighbours = 8;
    // For a box of a turned pass, which works on a warped, softer copy of the frame: followed
    // tilted faces were dropped by the stricter count and a neighbour taken in their place. So
    // for the equalised pass, whose copy is noisier: a side lit face gathers 3-7 raw boxes there.
    static constexpr int kConfirmTurnedNeighbours = 4;
    // While the followed face's refinements score it as a face, a box over it finds it again
    // that merged this many raw boxes and scores as one, or that merged enough for its pass and
    // scores as none: faces with glasses, whose boxes the rims draw off the face, were dropped
    // when the rounds' boxes of them fell short of the one test or the other.
    static constexpr int kRefinedFaceNeighbours = 4;
    // A box of the upright pass that merged this many raw boxes is a face, whatever the model
    // scores its refinements: the cascade's false finds gathered at most 21, bearded and dark
    // faces that refine as background 20-51. Over the followed face it restarts the background
    // count; it takes back a place refused for scoring as background.
    static constexpr int kFaceNeighbours = 24;
    // The smallest turn of the turned passes (degrees): a followed eye line sloped by at least
    // this is a tilted head.
    static constexpr double kSmallestTurn = 15;
    static constexpr int kRefusedSteps = 90;
    // A face scoring this much over the threshold is clearly one: taken where one was refused,
    // placed anew from a clear box over a followed face that a weak box took, preferred to the
    // followed face for its size alone, or, refined so, found again by a weak box.
    static constexpr double kClearly = 0.1;
    // A tilted head preferred to another face is kept while the rounds miss it as long as its
    // refinements score this much over the threshold: in their followed quad, a few degrees off
    // their roll, such heads refined 0.07-0.09 over it, and were handed to the neighbour.
    static constexpr double kKeptTilted = 0.05;
    // A periodic detection replaces the followed landmarks only when its own landmarks' residual
    // (the model's displacement estimate at them, in eye distances) is lower by this.
    static constexpr double kResidualMargin = 0.02;
    // A face taken from an upright box or a box of the widest turn is placed anew in a box turned
    // otherwise when the model scores the landmarks placed there by this much more
    // (tools/facemodel/README.md).
    static constexpr double kRollMargin = 0.01;
    // How far a refinement may take the nose or the mouth from where the reference shape,
    // carried by the eyes, puts it (eye distances).
    static constexpr double kShapeBound = 0.08;
    // How far refinements may take a landmark, all told, from where the face was last placed
    // (eye distances): on a face that holds still, each refinement that the model scores a little
    // higher moved the points a little further, and over seconds they walked onto brows, lids and
    // lips while the score kept rising.
    static constexpr double kWalkBound = 0.1;
    // A face taken within this many steps of a loss, near where it was lost, keeps the shape of the
    // placement it had unless the fresh placement scores this much more (tools/facemodel/README.md).
    static constexpr int kKeepLostSteps = 60;
    static constexpr double kKeepMargin = 0.02;
    // But a refinement that scores less than kWalkMargin over the face's first refinement since it
    // was placed (or over the last refinement before a round found it again) takes a landmark only
    // within kSettledWalk of that place: new bests a hundredth or two over the last took the points
    // across the whole bound on faces that held still.
    static constexpr double kWalkMargin = 0.02;
    static constexpr double kSettledWalk = 0.05;
    // Only for faces at least this many pixels between the eyes (tools/facemodel/README.md).
    static constexpr double kSettledEyes = 40;
    // Two rounds put a landmark in one place when they put it within this of each other (eye
    // distances, in the face's own frame).
    static constexpr double kRoundsAgree = 0.05;
    // Turned passes run after a new face is taken, this many a step: each costs about what a
    // periodic detection does, and two in one step passed a frame's time.
    static constexpr size_t kChoicePassesPerStep = 1;
    // But when a search takes a face away from the middle, the widest turns look over the middle
    // of the frame only, under half a pass each, one in that step and one in the next (the turn of
    // a tilted head just lost first): a head tilted beside upright neighbours was otherwise shown
    // as a neighbour for a step or two. The window reaches this many of the followed face's sides
    // past where the middle of a face preferred to it may lie.
    static constexpr double kMiddleMargin = 0.6;
    // The other widest turn looks in the step of the take too, over a window about the centre that
    // holds a face whose middle lies within this many of the followed face's sides of it.
    static constexpr double kCentreReach = 0.25;
    // A head tilted between the turns, soft or small, that the turned passes find in few steps if
    // any: turned by this, either way, in finer steps of size (the cascade's scale step), from this
    // of the followed face's side up, over the middle, in free steps of their own after a take and
    // at each round while the followed face is away from the middle.
    static constexpr double kFineTurn = 25;
    static constexpr double kFineStep = 1.05;
    static constexpr double kFineSmallest = 0.7;
    // A head turned aside as well, which no frontal pass finds: the cascade of side views, turned
    // by these either way, looking for faces that look one way at one round and the other way at
    // the next, in free steps of their own, as the fine passes run.
    static constexpr double kProfileTurns[2] = {15, 35};
    static constexpr double kProfileStep = 1.1;
    // The window about such a face for the fine passes that may place it anew (middleReach()).
    static constexpr double kFrontalReach = 0.9;
    // A face nearly frontal that the side views' cascade finds lies nearer its box's middle than a
    // side view's face: the box is tried this much of its side back too (faceInSideView()).
    static constexpr double kSideViewShift = 0.13;
    // At most this many of a pass's faces, in the order of preference, are compared with the model.
    static constexpr size_t kMaxScored = 3;
    // The passes after an upright one that found nothing: turned by these angles, and finer.
    static const std::vector<DetectionPass> &extraPasses();
    static const DetectionPass &uprightPass();
    // The upright pass on a copy whose contrast is evened out: a face lit from one side, or
    // against a bright window, that the plain pass misses. Searching steps take it in turn with
    // the plain one; a followed face too large for the finer pass is looked for again with it.
    static const DetectionPass &equalisedPass();
    // The passes that choose among the faces in view after a new face is taken.
    static const std::vector<DetectionPass> &choicePasses();

    // The mean landmark residual of the last refinement (eye distances); negative before one.
    double lastResidual() const { return m_lastResidual; }

private:
    // A found face compared with the model at the model points.
    struct Scored
    {
        FaceCandidate face;
        std::vector<double> sims;
        PointList displacements;
        PointList base;     // the model points in the frame
        PointList refined;  // moved by their displacements
        // `refined` as one estimate left it, before a wider placement moved it.
        PointList estimated;
        double score = 0;
    };

    void refine(PointList &tracked, PointList &quad, bool &accepted);
    // The model's similarities for `points` in `quad`, as a refinement measures them; false where
    // the quad cannot be normalised.
    bool measure(const PointList &quad, const PointList &points, std::vector<double> &sims);
    // Runs one detection pass; true when it found a face the model takes for one (accepted or not).
    bool detect(const DetectionPass &pass);
    // Among the faces of the choice passes and the followed one, takes the one a search prefers;
    // or places the followed face anew from a clear box of it when a weak box took it. True when
    // it took a face.
    bool choose(const std::vector<DetectionPass> &passes);
    bool scoreFace(const FaceCandidate &face, Scored &out);
    // Makes `face` the followed face; a new one's landmarks are placed wider first, unless the
    // caller does that later (placeWide(), then the flow's points).
    void take(Scored face, bool fresh, const DetectionPass *foundBy, bool placeNow = true);
    // Moves `face`'s refined landmarks to where a wider search than one estimate puts them.
    void placeWide(Scored &face);
    // Whether `face` lies where a face dropped as background was, and scores too little to be
    // taken there again; one dropped for not being found again is taken back by a box of at least
    // `confirm` raw boxes, and either by one of kFaceNeighbours.
    bool refused(const FaceCandidate &face, double score, int confirm) const;
    // The mean distance the model's estimate would move `points` (eye distances), or negative.
    double residual(const PointList &quad, const PointList &points);
    // `shift` in the face's own frame: along the eye line and down across it, in eye distances.
    static cv::Point2d inFace(const PointList &points, const cv::Point2f &shift);
    // The other way: `offset` in the face's own frame as a shift in the image.
    static cv::Point2f outOfFace(const PointList &points, const cv::Point2d &offset);
    // Whether moving `landmark` from where the flow put it to `to` keeps it within `bound` of where
    // the face was placed.
    bool withinWalk(size_t landmark, const PointList &tracked, const cv::Point2f &to, double bound) const;
    void recordWalk(const PointList &from, const PointList &to);
    // A periodic detection found the followed face again: the bound counts from where it puts a
    // landmark that lies farther than the bound from the followed one, so that refinements still
    // follow a face whose flow drifts; a nearer one leaves the bound where it was, and so does the
    // nose, wherever the detection puts it.
    void anchorWalk(const PointList &placed);
    // On a face whose landmarks a round's detection replaced: a landmark that the last two rounds
    // put in one place, farther than kWalkBound from the followed one, goes there when the model
    // matches it better there. The replacement is one estimate in the detection's box, and
    // refinements, which look only a few pixels about the point, kept an eye it had put on a
    // brow there for seconds while every round put it back on the eye.
    bool takeRoundsPlace(PointList &tracked, const PointList &quad, const std::vector<double> &sims);
    // `scoredAsBackground`: refinements scored as background, rather than the cascade no longer
    // finding it.
    void dropAsBackground(bool scoredAsBackground);
    // A round, its follow-up or a choice pass found the followed face where it is followed.
    void markFoundAgain();
    // The pass for the followed face when the upright one missed it: turned nearest its tilt, or
    // finer for an upright face; for one a fine pass took, that pass's turn about it.
    DetectionPass passForTrackedFace() const;
    // Places a face taken from an upright box anew in its box turned by 10 or 20 degrees the way
    // a 30-degree choice pass found it, and one taken from a 30-degree box in its box turned back
    // by 5 or 10 degrees, when the model scores the landmarks placed there clearly better than
    // those placed in the box as it stands: a tilted head taken from the upright pass is otherwise
    // followed nearly level, its mouth and one eye off the face, and one taken from a 30-degree
    // box rolled past its tilt.
    bool placeInOwnRoll(const PointList &tracked);
    // Keeps where the followed face was and how its points were placed, as it is lost or dropped
    // for not being found again; forgets them when it is dropped as background.
    void holdLostPoints();
    // A face taken soon after a loss, near where the lost one was and about as large, is placed as
    // the lost one was: each point as far from where one estimate puts it, in the face's own frame,
    // unless the fresh placement scores clearly better. Placed anew, a face lost for a moment moved
    // by as much as the first placement's error differs between two boxes of it. A face dropped
    // for missed rounds and followed since by the flow is judged where the flow has it, and its
    // followed points are the ones carried: the flow had not lost it, and two boxes differ more.
    void keepLostPoints(Scored &face);
    // Follows a face dropped for missed rounds from the last frame to this one, for keepLostPoints().
    void followLost();
    // The flow's pyramids of the last frame and this one, each built once a step at most.
    void makePyramids();
    // How far the placement of `face` lies from where one estimate put it, for keepLostPoints().
    void recordPlacement(const Scored &face);
    // A round's detection that replaces the followed landmarks leaves the nose where it is followed
    // when its own nose lies more than kWalkBound from it: most such replacements took the nose off
    // it, small faces and large (tools/facemodel/README.md).
    void holdReplacedNose(Scored &face) const;
    // The slope of the followed eye line, in degrees.
    double trackedTilt() const;
    // Whether the followed face's middle lies within half its side of the frame's centre.
    bool nearTheMiddle() const;
    // The widest turns of the choice passes (but the one of `foundBy`), each over the window about
    // the frame's centre where a face that a search prefers to the newly taken one must lie; none
    // for a face near the middle.
    std::vector<DetectionPass> middlePasses(const DetectionPass &foundBy) const;
    // How far past half its side the followed face's middle lies from the frame's centre, in its
    // sides: a face a search prefers to it lies within that of the centre. Not positive near it.
    double middleReach() const;
    // `pass` over a window about the frame's centre that holds a box up to 1.2 of the followed
    // face's side whose middle lies within `reach` of those sides of the centre.
    DetectionPass windowAbout(DetectionPass pass, double reach) const;
    // The fine pass turned by `degrees` over the middle window; for a followed face only.
    DetectionPass finePass(double degrees) const;
    // The second frontal cascade's pass turned by `degrees` over the middle window, in the fine
    // passes' steps of size; for a followed face only.
    DetectionPass secondPass(double degrees) const;
    // Adds a round's passes of the second cascade, upright and turned by kFineTurn either way, each
    // in a free step of its own: a head that the shipped cascade never finds, beside neighbours
    // that it does. Its boxes of such heads merge few raw boxes, so they win only nearer the
    // middle, and the head is found again by that pass about it.
    void addSecondPasses();
    // The profile pass turned by `degrees` over the middle window, for faces that look to smaller
    // x, or to larger when `mirrored`; for a followed face only.
    DetectionPass profilePass(double degrees, bool mirrored) const;
    // Adds a round's profile passes, the way they look taking turns.
    void addProfilePasses();
    // `pass` over a window of `sides` of the followed face's sides about it, in the pass's turn.
    DetectionPass aboutFollowed(DetectionPass pass, double sides) const;
    // The fine passes both ways about a face taken from a side view's box, first in the queue
    // or last.
    void addFrontalLooks(bool first);
    // A profile pass's box (cut to the face as a side view holds it), or that box moved by
    // kSideViewShift of its side towards the back of the head, whichever the model scores better.
    FaceCandidate faceInSideView(const FaceCandidate &box, bool mirrored);
    // The plain upright pass, whichever copy of it.
    static bool isUprightPass(const DetectionPass &pass);
    std::vector<FaceCandidate> preferred(std::vector<FaceCandidate> faces) const;
    // A search's order of `faces`: about as large are those of at least `aboutAsLarge` of the
    // largest's area (a side of 0.8 of it: the cascade's boxes of faces of one size vary by about
    // a scale step of 1.15).
    std::vector<FaceCandidate> searchOrder(std::vector<FaceCandidate> faces, double aboutAsLarge = 0.64) const;
    double threshold() const { return faceThreshold(m_grey.cols); }

    std::unique_ptr<FaceTrackProbe> m_probe;
    cv::Mat m_grey;
    cv::Mat m_prevGrey;
    // Each grey frame's flow pyramid, built once when a step follows the face and swapped with
    // the frames; empty until needed.
    std::vector<cv::Mat> m_pyramid;
    std::vector<cv::Mat> m_prevPyramid;
    bool m_haveFace = false;
    std::unique_ptr<FaceDetect> m_detector;
    std::vector<cv::Point> m_modelPoints;
    TrackFrame m_trackFrame;
    PointList m_refQuad;
    PointList m_refPoints;
    PointList m_facePoints;
    double m_bestScore = 0;
    std::vector<double> m_refSims;
    double m_lastScore = 0;
    int m_framesSinceDetect = 0;
    int m_framesSinceJets = 0;
    // While searching, steps alternate between the upright pass and the next of the extra ones,
    // so that no step runs two passes.
    bool m_extraNext = false;
    bool m_equalisedNext = false;
    size_t m_nextExtra = 0;
    // While following, the periodic upright detection missed the face: the next step that does
    // not refine looks for it turned or finer.
    bool m_followUpDue = false;
    // The choice passes still to run for the face taken last.
    std::vector<DetectionPass> m_choosing;
    // They are a new face's, which is not refined before they have run.
    bool m_choosingForNewFace = false;
    double m_lastResidual = -1;
    // The next refinement first tries the followed face's placement in other rolls
    // (placeInOwnRoll()), once for each placement.
    bool m_rollCheckDue = false;
    // The turn of the frame whose box the followed face was last placed in (degrees).
    double m_placedTurn = 0;
    // The box it was placed in and where its landmarks were placed, in that frame.
    PointList m_placedBox;
    PointList m_placedAt;
    // The widest turn of a choice pass that found the followed face since it was placed.
    double m_turnedOver = 0;
    // That pass's first box over it from at least kConfirmTurnedNeighbours raw boxes, and where
    // the followed landmarks were when it ran.
    PointList m_turnedOverBox;
    PointList m_turnedOverAt;
    // The followed face was taken from a box of fewer than kConfirmNeighbours raw boxes.
    bool m_takenFromWeakBox = false;
    // It was taken by a choice in place of the face followed before (choose()).
    bool m_preferredToAnother = false;
    // And by a fine pass's box (finePass()), turned by this.
    bool m_takenByFinePass = false;
    double m_fineDegrees = 0;
    // That pass was the second frontal cascade's.
    bool m_fineSecond = false;
    // Or by a profile pass's, on the frame mirrored or not.
    bool m_takenByProfile = false;
    bool m_profileMirrored = false;
    bool m_profileMirrorNext = false;
    // The followed face was taken, or found again, from a box of enough raw boxes for its pass.
    bool m_foundClearly = false;
    // How far refinements have moved each landmark since the face was placed (inFace()), or how
    // far the followed landmark lies from where the last periodic detection that put it past
    // kWalkBound placed it.
    std::vector<cv::Point2d> m_walked;
    // The score a refinement must pass by kWalkMargin to walk a landmark past kSettledWalk; negative
    // until the first refinement after a placement.
    double m_walkScore = -1;
    // Which landmarks the last round put where the round before it (or the placement) had.
    std::vector<bool> m_roundsAgree;
    // The followed landmarks were placed by a round's detection that replaced them: its one
    // estimate, without the wider search of a first placement.
    bool m_placedByRound = false;
    int m_backgroundRefinements = 0;
    int m_missedRounds = 0;
    // Steps since the followed face was taken or last found again, that step's own included;
    // whether anything has found it again since its take; whether it has been hidden since.
    int m_stepsSinceFound = 0;
    bool m_foundSinceTake = false;
    bool m_doubted = false;
    bool m_hidden = false;
    // Where a face was dropped as background, and for how many more steps it is refused there (to
    // a search; a choice pass takes back a face that was dropped for not being found again).
    cv::Rect2f m_refusedBox;
    int m_refusedSteps = 0;
    bool m_refusedByScore = true;
    // The turned pass that the next periodic round adds to the choice.
    size_t m_nextChoice = 0;
    // The fine passes still to run, and the way the next round's look first.
    std::vector<DetectionPass> m_finePasses;
    double m_fineSign = 1;
    // The slope of the eye line of the face followed last when it was lost or dropped (degrees).
    double m_lostTilt = 0;
    // How far each point of the last placement lay from where one estimate put it (inFace()).
    std::vector<cv::Point2d> m_placedOffset;
    // Of the face lost last: its quad and its placement's offsets (empty when not kept), and the
    // steps since it was lost.
    PointList m_lostQuad;
    std::vector<cv::Point2d> m_lostOffset;
    int m_stepsSinceLost = 0;
    // A face dropped only for the rounds missing it is still followed by the flow, unshown, while
    // it may be taken again: its points (and its quad and points as dropped), false once the flow
    // fails or it is too long ago.
    TrackFrame m_lostFlow;
    PointList m_droppedAt;
    bool m_lostFollowed = false;
};

// Loads the process-wide tracking model ("ft.dat") that every FaceTrack5 reads, and the views
// and shape beside it ("ftviews.dat", "ftshape.dat"), on the first call only: a model in use is
// never replaced under a tracker on another thread. Returns the status of the model's one load,
// 0 or 0x80004005; a failure of any is logged once, and a model without views or shape still
// tracks.
std::int32_t loadTrackingModel(const char *path);

// Offline conversion of a model kept as a kernel table in text and bunches in binary: writes
// the bunches in the text form ("ft.dat") and one "{wavelength, orientation, phase, aspect,
// sigma, size}," line per kernel ("kernel.txt") into `outputFolder`, which must exist. Works
// on objects of its own; the process-wide model is never touched. 0, or 0x80004005 when an
// input cannot be read or an output cannot be written.
std::int32_t convertTrackingModel(const char *kernelTextPath, const char *bunchBinaryPath,
                                  const char *outputFolder = "../data/output");
