#pragma once

#include "facetracking/core/FaceCandidate.h"
#include "facetracking/core/cvUtils.h"

#include <vector>

class FaceDetect;
class FaceJets;
class FaceShape;
class FaceViews;
class TrackFrame;
class JetBunches;

// The measurements one tracking step of FaceTrack5 rests on: optical flow, the bunch model's
// verdict on a tracked face, and a Haar detection compared with the model. The tracker makes
// every decision from these; tests replace them with scripted ones.
class FaceTrackProbe
{
public:
    // Measures against `model`, which must outlive the probe; null stands for the process-wide
    // model of loadTrackingModel and its views and shape. A model of the caller's is placed with
    // `views` and `shape` (none when null).
    explicit FaceTrackProbe(const JetBunches *model = nullptr, const FaceViews *views = nullptr,
                            const FaceShape *shape = nullptr);
    virtual ~FaceTrackProbe();

    // Whether a model is there to measure against; without one a step does nothing.
    virtual bool ready() const;

    // Follows the flow's landmarks from the previous frame to the current one, given as their
    // pyramids (TrackFrame::pyramid); `tracked` receives them in the current frame.
    virtual bool follow(TrackFrame &flow, const std::vector<cv::Mat> &prev, const std::vector<cv::Mat> &cur,
                        PointList &tracked);

    // The tracked face (its quad and landmarks in frame pixels) compared with the model:
    // per landmark the best similarity, and the landmarks moved by the matching displacement,
    // back in frame pixels (with a shape, as heldByShape leaves them). False when the quad cannot
    // be normalised.
    virtual bool refine(FaceDetect &detector, const cv::Mat &grey, const PointList &quad, const PointList &tracked,
                        std::vector<double> &sims, PointList &refined);

    // How far the model's estimate would move `points` of the face `quad` (frame pixels): the
    // mean distance over the eye distance, or negative when the quad cannot be normalised.
    // Points on the landmarks move little; points beside them are pulled towards them.
    virtual double residual(FaceDetect &detector, const cv::Mat &grey, const PointList &quad, const PointList &points);

    // Every face that one detection pass finds in `grey`, in the detector's order.
    virtual std::vector<FaceCandidate> find(FaceDetect &detector, const cv::Mat &grey, const DetectionPass &pass);

    // A found face with the model landmarks (canonical pixels) compared with the model: per
    // landmark the best similarity and the displacement in canonical pixels. False when the
    // face cannot be cut out.
    virtual bool score(const cv::Mat &grey, const FaceCandidate &face, const std::vector<cv::Point> &modelPoints,
                       std::vector<double> &sims, PointList &displacements);

    // Where a newly found face's landmarks start, in canonical pixels: each model point moved by
    // its displacement, or, where the model would still move that point, a better match found by
    // searching wider around it (the nose), or the place that estimates from several starts about
    // it agree on (the mouth). With views, the nose and the mouth are estimated from where the
    // training faces that the crop looks most like have them (heldUnderViews); with a shape, all
    // four start where its stages put them (placeFromShape), in a turned box where they drew the
    // eyes together (kEyesDrawn) only if the jets score that no lower than the views' placement.
    // In an upright box, an eye pair
    // tilted by one eye is levelled (tiltedByOneEye). `sims` and `displacements` are score()'s at
    // the model points.
    virtual PointList place(const cv::Mat &grey, const FaceCandidate &face, const std::vector<cv::Point> &modelPoints,
                            const std::vector<double> &sims, const PointList &displacements);

    // The place that most of `found` agree on: each coordinate's median (of an even count, the
    // mean of the middle two), so that one estimate taken off to a lip or the chin does not move it.
    // An even count whose upper and lower halves lie more than kHalvesApart apart down the face
    // takes, down the face, the mean of the half nearer `expected`.
    static cv::Point2f agreedPlace(const PointList &found, const cv::Point2f &expected);
    // Canonical pixels, some 0.19 eye distances: estimates closer than this lie about one feature (at
    // 6, a webcam clip's mouth, its pairs 7 apart about it, was taken to the upper lip).
    static constexpr float kHalvesApart = 9;

    // Whether the placed eye pair (canonical pixels, left eye, right eye, nose, mouth) is tilted in
    // its box by one eye off its corner rather than by the head's roll: the pair slopes by more
    // than kOneEyeSlope, while the line from the eyes' midpoint to the mouth stays nearer the box's
    // upright than kSquareShare of that slope (a rolled head rolls that line with the pair).
    static bool tiltedByOneEye(const PointList &placed);
    static constexpr double kOneEyeSlope = 0.1, kSquareShare = 0.5;

    // A nose or mouth estimated from where the views put it, held no higher than kRiseOverViews
    // canonical pixels above that place: the feature above each (the bridge above the tip, the
    // nose's base above the mouth) matches about as well, and the alike faces' mean lies high in
    // a long face already, so an estimate that rises further has taken the feature above.
    static cv::Point2f heldUnderViews(const cv::Point2f &estimate, const cv::Point2f &fromViews);
    static constexpr float kRiseOverViews = 3;

    // Canonical pixels: a jets' estimate from the shape's place that moves a point further than
    // this has taken a feature beside the landmark (a brow, a lip), and the shape's place stands.
    static constexpr float kShapeHeld = 3;

    // The stages' eye distance, as a share of the one the jets' estimates from the model points
    // give, under which they drew a turned box's eyes together.
    static constexpr double kEyesDrawn = 0.85;

    // Where a refinement with a shape leaves the jets' `estimates` (canonical pixels of the 8-bit
    // 128x128 `crop8`): each where it lies within kRefineAgreed of the shape's stages run from the
    // estimates, else halfway between the two.
    static PointList heldByShape(const FaceShape &shape, const cv::Mat &crop8, const PointList &estimates);
    static constexpr float kRefineAgreed = 3;
    // The landmarks as the last refine() had them from the jets alone (frame pixels), where a
    // shape then held them elsewhere; empty otherwise. Their similarities were measured there.
    const PointList &jetsPlaces() const { return m_jetsPlaces; }
    // Whether refine() holds its points by the shape (on unless turned off). A caller that keeps
    // only the similarities turns it off: they are measured before the hold, a fit of all stages.
    void setHolding(bool holding) { m_holding = holding; }

private:
    // A views' placement that the model scores this much under the face's box (its model points
    // displaced) is searched as before too; the search's is taken when it scores this much more
    // (tools/facemodel/README.md).
    static constexpr double kViewsUnderBox = 0.05;
    static constexpr double kSearchOverViews = 0.06;

    const JetBunches *model() const;
    const FaceViews *views() const;
    const FaceShape *shape() const;
    // The nose and the mouth of `placed` estimated from the places the views predict for the
    // crop in `face`, in an `upright` box heldUnderViews; false (and `placed` as it was) without
    // views of its softness.
    bool placeFromViews(FaceJets &face, bool soft, bool upright, PointList &placed) const;
    // All four points of `placed` where the shape's stages take the model points in `crop8` (the
    // 8-bit crop of `face`), each moved by the jets' one estimate from there unless that goes
    // further than kShapeHeld; false (and `placed` as it was) without a shape.
    bool placeFromShape(const cv::Mat &crop8, FaceJets &face, const std::vector<cv::Point> &modelPoints,
                        PointList &placed) const;
    // The nose and the mouth of `placed` as searched about the model points, in the crop of `face`.
    void searchPlace(FaceJets &face, const std::vector<cv::Point> &modelPoints, const std::vector<double> &sims,
                     PointList &placed) const;
    // The first placement in `crop8` (the 8-bit crop of `face`), before its eye pair is levelled.
    PointList placeInCrop(const cv::Mat &crop8, FaceJets &face, const FaceCandidate &candidate,
                          const std::vector<cv::Point> &modelPoints, const std::vector<double> &sims,
                          PointList placed) const;
    // A pair tiltedByOneEye() with the eye that was off moved onto the other's line.
    void levelPair(FaceJets &face, PointList &placed) const;
    // The model's score of `points` (canonical pixels) in the crop of `face`.
    double scoreAt(FaceJets &face, const PointList &points) const;

    const JetBunches *m_model;
    const FaceViews *m_views;
    const FaceShape *m_shape;
    PointList m_jetsPlaces;
    bool m_holding = true;
};
