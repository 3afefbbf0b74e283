#include "facetracking/core/FaceTrackProbe.h"

#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/FaceShape.h"
#include "facetracking/core/FaceViews.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/TrackFrame.h"

#include <algorithm>
#include <cmath>

FaceTrackProbe::FaceTrackProbe(const JetBunches *model, const FaceViews *views, const FaceShape *shape)
    : m_model(model)
    , m_views(views)
    , m_shape(shape)
{
}

const JetBunches *FaceTrackProbe::model() const
{
    return m_model ? m_model : JetBunches::shared();
}

const FaceViews *FaceTrackProbe::views() const
{
    return m_model ? m_views : FaceViews::shared();
}

const FaceShape *FaceTrackProbe::shape() const
{
    return m_model ? m_shape : FaceShape::shared();
}

bool FaceTrackProbe::placeFromShape(const cv::Mat &crop8, FaceJets &face, const std::vector<cv::Point> &modelPoints,
                                    PointList &placed) const
{
    if (!shape() || modelPoints.size() != size_t(FaceShape::kPoints) || placed.size() != modelPoints.size())
        return false;
    const PointList fitted = shape()->fit(crop8, PointList(modelPoints.begin(), modelPoints.end()));
    // The jets match best some pixels off many landmarks; from the stages' place one estimate
    // settles a point that lies beside its landmark and leaves one on it.
    std::vector<cv::Point> at;
    for (const cv::Point2f &p : fitted)
        at.push_back(roundPoint(p));
    face.SetPoints(at);
    face.ExtractJets(*model()->kernelBank());
    for (size_t i = 0; i < at.size(); ++i) {
        cv::Point2f d;
        model()->CompareDisplaceOne(i, face.m_jets.at(i), d);
        const cv::Point2f estimate = cv::Point2f(at[i]) + d;
        placed[i] = cv::norm(estimate - fitted[i]) <= kShapeHeld ? estimate : fitted[i];
    }
    return true;
}

bool FaceTrackProbe::placeFromViews(FaceJets &face, bool soft, bool upright, PointList &placed) const
{
    const size_t nose = 2, mouth = 3;
    if (!views() || placed.size() <= mouth)
        return false;
    face.SetPoints(FaceViews::grid());
    face.ExtractJets(*model()->kernelBank());
    cv::Point2f predicted[2];
    if (!views()->predict(FaceViews::lookOf(face.m_jets), soft, predicted[0], predicted[1]))
        return false;
    // One estimate from each predicted place: it lies close enough for the jets to settle on the
    // landmark, where a search about the model point stopped at the cheek or a lip.
    const std::vector<cv::Point> starts{roundPoint(predicted[0]), roundPoint(predicted[1])};
    face.SetPoints(starts);
    face.ExtractJets(*model()->kernelBank());
    for (size_t i = 0; i < starts.size(); ++i) {
        cv::Point2f d;
        model()->CompareDisplaceOne(nose + i, face.m_jets.at(i), d);
        placed[nose + i] = cv::Point2f(starts[i]) + d;
        // A turned box's face lies rolled in it by a few degrees, and the views' places do not
        // follow that roll.
        if (upright)
            placed[nose + i] = heldUnderViews(placed[nose + i], predicted[i]);
    }
    return true;
}

cv::Point2f FaceTrackProbe::heldUnderViews(const cv::Point2f &estimate, const cv::Point2f &fromViews)
{
    return {estimate.x, std::max(estimate.y, fromViews.y - kRiseOverViews)};
}

FaceTrackProbe::~FaceTrackProbe() = default;

bool FaceTrackProbe::ready() const
{
    return model() != nullptr;
}

bool FaceTrackProbe::follow(TrackFrame &flow, const std::vector<cv::Mat> &prev, const std::vector<cv::Mat> &cur,
                            PointList &tracked)
{
    if (!flow.track(prev, cur))
        return false;
    tracked = flow.trackedPoints();
    return true;
}

bool FaceTrackProbe::refine(FaceDetect &detector, const cv::Mat &grey, const PointList &quad,
                            const PointList &tracked, std::vector<double> &sims, PointList &refined)
{
    m_jetsPlaces.clear();
    FaceJets face(&detector);
    if (!face.Process(grey, quad))
        return false;
    face.MapPoints(tracked);
    face.ExtractJets(*model()->kernelBank());
    PointList displacements;
    sims = model()->CompareDisplace(face.m_jets, displacements);
    refined = face.DisplacedPoints(displacements);
    if (!m_holding || !shape() || tracked.size() != size_t(FaceShape::kPoints)
        || displacements.size() != tracked.size())
        return true;
    PointList estimates;
    for (size_t i = 0; i < tracked.size(); ++i)
        estimates.push_back(cv::Point2f(face.m_points[i]) + displacements[i]);
    m_jetsPlaces = refined;
    refined.clear();
    for (const cv::Point2f &p : heldByShape(*shape(), face.warped(), estimates))
        refined.push_back(perspectivePoint(p, face.m_inverse));
    return true;
}

PointList FaceTrackProbe::heldByShape(const FaceShape &shape, const cv::Mat &crop8, const PointList &estimates)
{
    // The jets' best match lies some pixels off many landmarks, so a face that follows them alone
    // walks off its first placement. Judged from the followed points, the fine stages barely move
    // them and refuse nearly every move, and the points ride the flow; all stages from the jets'
    // place find the landmark afresh, whatever the move. Where the two part, each is off at times
    // (the stages jitter from refinement to refinement, the jets walk), and halfway walks least.
    const PointList full = shape.fit(crop8, estimates);
    PointList held = estimates;
    for (size_t i = 0; i < held.size() && i < full.size(); ++i) {
        if (cv::norm(estimates[i] - full[i]) > kRefineAgreed)
            held[i] = (estimates[i] + full[i]) * 0.5f;
    }
    return held;
}

double FaceTrackProbe::residual(FaceDetect &detector, const cv::Mat &grey, const PointList &quad,
                                const PointList &points)
{
    std::vector<double> sims;
    PointList moved;
    if (points.size() != 4 || !refine(detector, grey, quad, points, sims, moved))
        return -1;
    return meanShift(points, moved);
}

std::vector<FaceCandidate> FaceTrackProbe::find(FaceDetect &detector, const cv::Mat &grey, const DetectionPass &pass)
{
    if (grey.channels() != 1)
        return {};
    // The cascade's neighbour count of the tracker's detection.
    return detector.detectPass(grey, pass, 2);
}

bool FaceTrackProbe::score(const cv::Mat &grey, const FaceCandidate &candidate,
                           const std::vector<cv::Point> &modelPoints, std::vector<double> &sims,
                           PointList &displacements)
{
    const cv::Mat crop = FaceDetect::cropFace(grey, candidate);
    if (crop.empty())
        return false;
    FaceJets face(nullptr);
    face.SetFace(crop);
    face.SetPoints(modelPoints);
    face.ExtractJets(*model()->kernelBank());
    sims = model()->CompareDisplace(face.m_jets, displacements);
    return true;
}

PointList FaceTrackProbe::place(const cv::Mat &grey, const FaceCandidate &candidate,
                                const std::vector<cv::Point> &modelPoints, const std::vector<double> &sims,
                                const PointList &displacements)
{
    PointList placed;
    for (size_t i = 0; i < modelPoints.size(); ++i)
        placed.push_back(cv::Point2f(modelPoints[i]) + (i < displacements.size() ? displacements[i] : cv::Point2f()));
    // The nose's place in the box varies most between people (a turned head, a long face), and
    // one estimate from the model point often stops short: its match is also sought from eight
    // starts 4 pixels around it, each found place paying for its distance from the model point.
    // Searched so, the eyes and the mouth settle on brows, lids, teeth and moustaches
    // (tools/facemodel/README.md): the eyes are left alone, the mouth is estimated from a few
    // starts of its own and placed where they agree.
    const size_t nose = 2;
    if (modelPoints.size() <= nose || sims.size() <= nose || !model())
        return placed;
    const cv::Mat crop = FaceDetect::cropFace(grey, candidate);
    if (crop.empty())
        return placed;
    FaceJets face(nullptr);
    face.SetFace(crop);
    PointList out = placeInCrop(crop, face, candidate, modelPoints, sims, placed);
    // A rolled head in an upright box is placed again in its own roll; a turned box's face lies
    // rolled in it by a few degrees, and its views' mouth does not follow that roll.
    if (candidate.degrees == 0)
        levelPair(face, out);
    return out;
}

PointList FaceTrackProbe::placeInCrop(const cv::Mat &crop8, FaceJets &face, const FaceCandidate &candidate,
                                      const std::vector<cv::Point> &modelPoints, const std::vector<double> &sims,
                                      PointList placed) const
{
    PointList fromViews = placed;
    const bool soft = candidate.rect.width < FaceViews::kSoftBox, upright = candidate.degrees == 0;
    const bool learned = shape() ? placeFromShape(crop8, face, modelPoints, fromViews)
                                 : placeFromViews(face, soft, upright, fromViews);
    if (!learned) {
        searchPlace(face, modelPoints, sims, placed);
        return placed;
    }
    // A box turned about a tilted head frames it further off than the stages learned from, and
    // they can draw its eyes together there (a group scene's middle head, whose turned box then
    // lost the roll check to a worse one); where they did, the views' placement stands if the
    // jets score it higher. Asked of every turned box, the views' would give back much of the
    // stages' gain on tilted faces.
    if (shape() && !upright && placed.size() == 4
        && cv::norm(fromViews[1] - fromViews[0]) < kEyesDrawn * cv::norm(placed[1] - placed[0])) {
        PointList views = placed;
        if (placeFromViews(face, soft, false, views) && scoreAt(face, views) > scoreAt(face, fromViews))
            fromViews = views;
    }
    // In a box turned about a tilted head, the views placed some heads' nose and mouth where the
    // model scored the face 0.07-0.14 under the search's placement (under the threshold at times,
    // and the head was handed to its neighbour); in the solo clips, views' placements that score
    // clearly under their own box are few. So such a placement (the views' or the shape's) is
    // searched as before too, and the search's is taken where it scores clearly more.
    if (sims.size() != 4 || placed.size() != 4)
        return fromViews;
    const double fromBox = JetBunches::GetScore(sims, placed);
    const double viewsScore = scoreAt(face, fromViews);
    if (!(viewsScore < fromBox - kViewsUnderBox))
        return fromViews;
    searchPlace(face, modelPoints, sims, placed);
    return scoreAt(face, placed) > viewsScore + kSearchOverViews ? placed : fromViews;
}

double FaceTrackProbe::scoreAt(FaceJets &face, const PointList &points) const
{
    std::vector<cv::Point> at;
    for (const cv::Point2f &p : points)
        at.push_back(roundPoint(p));
    face.SetPoints(at);
    face.ExtractJets(*model()->kernelBank());
    PointList displacements;
    return JetBunches::GetScore(model()->CompareDisplace(face.m_jets, displacements), points);
}

void FaceTrackProbe::searchPlace(FaceJets &face, const std::vector<cv::Point> &modelPoints,
                                 const std::vector<double> &sims, PointList &placed) const
{
    const size_t nose = 2;
    // The best of the match sought from each start, each found place paying kDistanceCost per
    // canonical pixel from the model point.
    constexpr double kDistanceCost = 0.003;
    // A plain estimate that the model would move by no more than this is on its landmark: a wider
    // search only takes such a point to a lip, a brow or a tooth that matches as well.
    constexpr double kSettled = 1.0;
    // The model's match of a landmark's jet taken at each start, and its displacement estimate
    // there: the jets of a landmark's starts are taken in one go, as the bank correlates several
    // points in one pass over its taps.
    const auto estimate = [&](size_t landmark, const std::vector<cv::Point> &from, PointList &d) {
        face.SetPoints(from);
        face.ExtractJets(*model()->kernelBank());
        std::vector<double> s(from.size());
        d.assign(from.size(), cv::Point2f());
        for (size_t i = 0; i < from.size(); ++i)
            s[i] = model()->CompareDisplaceOne(landmark, face.m_jets.at(i), d[i]);
        return s;
    };
    // Whether the nose's and the mouth's plain estimates are settled, asked at once.
    const size_t mouth = 3;
    const bool withMouth = modelPoints.size() > mouth && sims.size() > mouth;
    std::vector<cv::Point> plain;
    for (size_t i = nose; i <= (withMouth ? mouth : nose); ++i)
        plain.push_back(cv::Point(int(std::lround(placed[i].x)), int(std::lround(placed[i].y))));
    face.SetPoints(plain);
    face.ExtractJets(*model()->kernelBank());
    std::vector<bool> settled;
    for (size_t i = 0; i < plain.size(); ++i) {
        cv::Point2f d;
        model()->CompareDisplaceOne(nose + i, face.m_jets.at(i), d);
        settled.push_back(cv::norm(d) <= kSettled);
    }
    const auto search = [&](size_t landmark, const std::vector<cv::Point> &starts) {
        if (settled[landmark - nose])
            return;
        const cv::Point2f origin(modelPoints[landmark]);
        double best = sims[landmark] - kDistanceCost * cv::norm(placed[landmark] - origin);
        PointList d;
        const std::vector<double> s = estimate(landmark, starts, d);
        for (size_t i = 0; i < starts.size(); ++i) {
            const cv::Point2f at = cv::Point2f(starts[i]) + d[i];
            const double value = s[i] - kDistanceCost * cv::norm(at - origin);
            if (value > best) {
                best = value;
                placed[landmark] = at;
            }
        }
    };
    constexpr int kStep = 4;
    std::vector<cv::Point> starts;
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            if (ox != 0 || oy != 0)
                starts.push_back(modelPoints[nose] + cv::Point(ox * kStep, oy * kStep));
        }
    }
    search(nose, starts);
    // A turned head moves the mouth sideways in the box with the nose, and a long face moves it
    // down, and one estimate from the model point stops short of it; so the mouth is also
    // estimated from a start moved by the nose's shift: sideways by more (the nose's own search
    // stops short too), down by less. A child's mouth sits higher and a long face's lower, so it
    // is estimated from above and below the model point too. Lips, teeth and chin match about as
    // well as the mouth: the best-matching estimate often lay on one of them, but estimates from
    // either side meet about the mouth, so the place most of them agree on is taken.
    if (!withMouth || settled[mouth - nose])
        return;
    constexpr double kFollowAcross = 1.75, kFollowDown = 0.5;
    constexpr int kAbove = 6, kBelow = 4;
    const cv::Point2f shift = placed[nose] - cv::Point2f(modelPoints[nose]);
    const cv::Point point = modelPoints[mouth];
    const cv::Point following(int(std::lround(kFollowAcross * shift.x)), int(std::lround(kFollowDown * shift.y)));
    const std::vector<cv::Point> mouthStarts{point + following, point + cv::Point(0, -kAbove), point + cv::Point(0, kBelow)};
    PointList d;
    estimate(mouth, mouthStarts, d);
    PointList found{placed[mouth]};
    for (size_t i = 0; i < mouthStarts.size(); ++i)
        found.push_back(cv::Point2f(mouthStarts[i]) + d[i]);
    placed[mouth] = agreedPlace(found, cv::Point2f(point));
}

bool FaceTrackProbe::tiltedByOneEye(const PointList &placed)
{
    if (placed.size() != 4)
        return false;
    const cv::Point2f pair = placed[1] - placed[0];
    const cv::Point2f axis = placed[3] - (placed[0] + placed[1]) * 0.5f;
    if (pair.x <= 0 || axis.y <= 0)
        return false;
    const double slope = pair.y / pair.x, axisSlope = -axis.x / axis.y;
    return std::abs(slope) > kOneEyeSlope && std::abs(axisSlope) <= kSquareShare * std::abs(slope);
}

void FaceTrackProbe::levelPair(FaceJets &face, PointList &placed) const
{
    if (!tiltedByOneEye(placed))
        return;
    // Each eye moved across onto the other's line: the one that was off lands on its eye and the
    // model's estimate there hardly moves it back; the one that was right lands beside its eye and
    // is pulled back across. The jets' match alone does not tell the two apart.
    constexpr double kLevelledAcross = 3.0;
    const std::vector<cv::Point> levelled{roundPoint(cv::Point2f(placed[0].x, placed[1].y)),
                                          roundPoint(cv::Point2f(placed[1].x, placed[0].y))};
    face.SetPoints(levelled);
    face.ExtractJets(*model()->kernelBank());
    cv::Point2f d[2];
    for (size_t i = 0; i < 2; ++i)
        model()->CompareDisplaceOne(i, face.m_jets.at(i), d[i]);
    const size_t eye = std::abs(d[0].y) <= std::abs(d[1].y) ? 0 : 1;
    if (std::abs(d[eye].y) <= kLevelledAcross)
        placed[eye] = cv::Point2f(levelled[eye]) + d[eye];
}

cv::Point2f FaceTrackProbe::agreedPlace(const PointList &found, const cv::Point2f &expected)
{
    if (found.empty())
        return {};
    std::vector<float> xs, ys;
    for (const cv::Point2f &p : found) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const size_t n = found.size(), m = n / 2;
    if (n % 2)
        return {xs[m], ys[m]};
    const float x = (xs[m - 1] + xs[m]) / 2;
    if (ys[m] - ys[m - 1] <= kHalvesApart)
        return {x, (ys[m - 1] + ys[m]) / 2};
    // Half the estimates on one feature and half on another (a lip and the mouth, the mouth and
    // the chin): their median lies between the two, on neither. The jets' match does not tell
    // which is the mouth (a chin often matches best); the model point, where most mouths lie, does
    // more often.
    float upper = 0, lower = 0;
    for (size_t i = 0; i < m; ++i) {
        upper += ys[i] / float(m);
        lower += ys[m + i] / float(m);
    }
    return {x, std::abs(upper - expected.y) < std::abs(lower - expected.y) ? upper : lower};
}
