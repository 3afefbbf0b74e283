#pragma once

#include "facetracking/core/cvUtils.h"

// Follows the face's landmarks (left eye, right eye, nose, mouth) from one grey frame to the
// next with pyramidal Lucas-Kanade optical flow. Two anchor points above the eyes are followed
// with them; while those steadier points move little, an eye that runs ahead of them is cut
// back, and so is a mouth that runs more than 2 pixels ahead of the eyes and nose.
class TrackFrame
{
public:
    // The input points become `points`; the tracked list takes their length, keeping the
    // entries it already has and adding (0, 0) ones.
    void setPoints(const PointList &points);

    // Follows the input points from `prev` to `cur` (8-bit grey frames of one size). True when
    // every point, the anchors included, was found; false leaves the tracked points as they were.
    bool track(const cv::Mat &prev, const cv::Mat &cur);
    // The same on the frames' pyramids, so a caller can build each frame's pyramid once and
    // use it as the current frame of one step and the previous frame of the next.
    bool track(const std::vector<cv::Mat> &prevPyramid, const std::vector<cv::Mat> &curPyramid);
    static std::vector<cv::Mat> pyramid(const cv::Mat &grey);

    const PointList &trackedPoints() const { return m_trackedPoints; }
    const PointList &inputPoints() const { return m_inputPoints; }

    // The motion limits on found positions `cur` of the points `prev` (the four landmarks then
    // the two anchors), applied in place.
    static void limitMotion(const PointList &prev, PointList &cur);

private:
    PointList m_inputPoints;
    PointList m_trackedPoints;
};
