#include "facetracking/core/FaceTrackProbe.h"

#include "facetracking/core/FaceDetect.h"
#include "facetracking/core/FaceJets.h"
#include "facetracking/core/JetBunches.h"
#include "facetracking/core/TrackFrame.h"

FaceTrackProbe::FaceTrackProbe(const JetBunches *model)
    : m_model(model)
{
}

const JetBunches *FaceTrackProbe::model() const
{
    return m_model ? m_model : JetBunches::shared();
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
    FaceJets face(&detector);
    if (!face.Process(grey, quad))
        return false;
    face.MapPoints(tracked);
    face.ExtractJets(*model()->kernelBank());
    PointList displacements;
    sims = model()->CompareDisplace(face.m_jets, displacements);
    refined = face.DisplacedPoints(displacements);
    return true;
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
    // Eyes and mouth are left alone: searched so, they settle on brows, lids and teeth
    // (tools/facemodel/README.md).
    const size_t nose = 2;
    if (modelPoints.size() <= nose || sims.size() <= nose || !model())
        return placed;
    const cv::Mat crop = FaceDetect::cropFace(grey, candidate);
    if (crop.empty())
        return placed;
    constexpr int kStep = 4;
    constexpr double kDistanceCost = 0.003; // per canonical pixel
    const cv::Point2f start(modelPoints[nose]);
    double best = sims[nose] - kDistanceCost * cv::norm(placed[nose] - start);
    FaceJets face(nullptr);
    face.SetFace(crop);
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            if (ox == 0 && oy == 0)
                continue;
            const cv::Point from = modelPoints[nose] + cv::Point(ox * kStep, oy * kStep);
            face.SetPoints({from});
            face.ExtractJets(*model()->kernelBank());
            cv::Point2f d;
            const double s = model()->CompareDisplaceOne(nose, face.m_jets.at(0), d);
            const cv::Point2f at = cv::Point2f(from) + d;
            const double value = s - kDistanceCost * cv::norm(at - start);
            if (value > best) {
                best = value;
                placed[nose] = at;
            }
        }
    }
    return placed;
}
