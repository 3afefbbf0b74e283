/*
 * Cuts a face out of a frame along an ellipse. setFace stores the ellipse; extractFace, which has
 * to come after it, bounds the turned rectangle around it, clamps that to the frame and returns a
 * copy of the pixels with a matching mask. skinMask uses none of this state.
 */
#include "facetracking/legacy/FacePaste.h"

#include "facetracking/legacy/FacePasteGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>

FacePaste::~FacePaste() = default;

void FacePaste::setFace(cv::Rect face, double degrees)
{
    m_center = cv::Point(face.x + face.width / 2, face.y + face.height / 2);
    m_axes = cv::Size(3 * face.width / 7, 4 * face.height / 7);
    m_angle = degrees;
}

void FacePaste::extractFace(const cv::Mat &frame, cv::Mat &crop, cv::Mat &mask, cv::Rect &box,
                            cv::Rect &cropRect) const
{
    crop.release();
    mask.release();
    if (frame.empty())
        return;
    const int cx = m_center.x, cy = m_center.y, a = m_axes.width, b = m_axes.height;
    const cv::Point corners[4] = {{cx - a, cy - b}, {cx - a, cy + b}, {cx + a, cy - b}, {cx + a, cy + b}};
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const cv::Point &corner : corners) {
        // The rectangle is symmetric about its centre, so -m_angle spans the same box as m_angle
        // would, apart from truncation.
        const cv::Point p = FacePasteGeometry::rotatePoint(corner, m_center, -m_angle);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, frame.cols - 1);
    bottom = std::min(bottom, frame.rows - 1);
    // A face outside the frame makes a difference negative after clamping and ends here too.
    if (right - left < 4 || bottom - top < 4)
        return;
    box = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    cropRect = cv::Rect(0, 0, box.width, box.height);
    crop = frame(box).clone();
    mask = cv::Mat(box.size(), CV_8UC1, cv::Scalar(0));
    // The centre moves into box coordinates: an upright 70 x 70 face at the origin has centre (35,
    // 35) and half-axes 30 and 40, so its box starts at (5, 0) and the ellipse is drawn about (30,
    // 35).
    cv::ellipse(mask, cv::Point(cx - left, cy - top), m_axes, m_angle, 0, 360, cv::Scalar(255), cv::FILLED,
                cv::LINE_8, 0);
}

cv::Mat FacePaste::skinMask(const cv::Mat &frame)
{
    cv::Mat ycrcb, mask;
    cv::cvtColor(frame, ycrcb, cv::COLOR_BGR2YCrCb);
    // Bounds are inclusive here: Cr 133..173 and Cb 77..127 are the open ranges' integers.
    cv::inRange(ycrcb, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), mask);
    return mask;
}
