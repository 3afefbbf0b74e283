#pragma once

#include "facetracking/core/cvUtils.h"

#include <vector>

class FaceDetect;
class TrackFrame;
class JetBunches;

// The measurements one tracking step of FaceTrack5 rests on: optical flow, the bunch model's
// verdict on a tracked face, and a Haar detection compared with the model. The tracker makes
// every decision from these; tests replace them with scripted ones.
class FaceTrackProbe
{
public:
    // Measures against `model`, which must outlive the probe; null stands for the process-wide
    // model of loadTrackingModel.
    explicit FaceTrackProbe(const JetBunches *model = nullptr);
    virtual ~FaceTrackProbe();

    // Whether a model is there to measure against; without one a step does nothing.
    virtual bool ready() const;

    // Follows the flow's landmarks from the previous frame to the current one, given as their
    // pyramids (TrackFrame::pyramid); `tracked` receives them in the current frame.
    virtual bool follow(TrackFrame &flow, const std::vector<cv::Mat> &prev, const std::vector<cv::Mat> &cur,
                        PointList &tracked);

    // The tracked face (its quad and landmarks in frame pixels) compared with the model:
    // per landmark the best similarity, and the landmarks moved by the matching displacement,
    // back in frame pixels. False when the quad cannot be normalised.
    virtual bool refine(FaceDetect &detector, const cv::Mat &grey, const PointList &quad, const PointList &tracked,
                        std::vector<double> &sims, PointList &refined);

    // A face detected in `grey` with the model landmarks (canonical pixels) compared with the
    // model: its rectangle, per landmark the best similarity and the displacement in canonical
    // pixels. False when no face is found.
    virtual bool detect(FaceDetect &detector, const cv::Mat &grey, const std::vector<cv::Point> &modelPoints,
                        cv::Rect &rect, std::vector<double> &sims, PointList &displacements);

private:
    const JetBunches *model() const;

    const JetBunches *m_model;
};
