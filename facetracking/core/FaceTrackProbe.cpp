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
