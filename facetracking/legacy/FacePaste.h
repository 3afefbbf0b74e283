#pragma once

#include <opencv2/core.hpp>

// An older face cut-out that nothing live uses: the face as a rotated ellipse inside its
// rectangle, cut out of a colour frame with a filled-ellipse mask, and a skin-colour mask.
class FacePaste
{
public:
    virtual ~FacePaste();

    // The ellipse of a face rectangle: centred in it, half-axes 3/7 of its width and 4/7 of
    // its height (integer divisions), turned by `degrees`.
    void setFace(cv::Rect face, double degrees);

    // The box around the turned ellipse, clamped to `frame` (8-bit, 3 channels): `crop` a copy
    // of the frame there, `mask` the filled ellipse (255) in the same box, `box` the box in the
    // frame and `cropRect` the whole crop. A box under 4 pixels either way gives an empty crop
    // and mask and leaves the rectangles as they were.
    void extractFace(const cv::Mat &frame, cv::Mat &crop, cv::Mat &mask, cv::Rect &box, cv::Rect &cropRect) const;

    // 255 where a BGR pixel's Cr lies in (132, 174) and its Cb in (76, 128), else 0.
    static cv::Mat skinMask(const cv::Mat &frame);

    cv::Point center() const { return m_center; }
    cv::Size axes() const { return m_axes; }
    double angle() const { return m_angle; }

private:
    cv::Point m_center;
    cv::Size m_axes;
    double m_angle = 0;
};
