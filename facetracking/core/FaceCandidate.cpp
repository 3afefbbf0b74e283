/*
 * Brings a detected box from the turned frame back into the camera frame and compares point lists
 * and boxes. A candidate's corners pass one by one through toFrame, which undoes the turn made by
 * turnMatrix, and boundsOf then encloses them. No state is kept.
 */
#include "facetracking/core/FaceCandidate.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

cv::Matx23d turnMatrix(cv::Point2f centre, double degrees)
{
    return cv::Matx23d(cv::getRotationMatrix2D(centre, degrees, 1.0));
}

cv::Point2f FaceCandidate::toFrame(cv::Point2f p) const
{
    if (degrees == 0)
        return p;
    // The inverse turn: the same rotation by the opposite angle.
    const cv::Matx23d m = turnMatrix(centre, -degrees);
    return cv::Point2f(float(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)), float(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

PointList FaceCandidate::quad() const
{
    PointList corners = rectCorners(rect);
    for (cv::Point2f &p : corners)
        p = toFrame(p);
    return corners;
}

cv::Rect2f FaceCandidate::bounds() const
{
    return boundsOf(quad());
}

cv::Rect2f boundsOf(const PointList &points)
{
    if (points.empty())
        return cv::Rect2f();
    cv::Point2f lo = points[0], hi = points[0];
    for (const cv::Point2f &p : points) {
        lo = cv::Point2f(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = cv::Point2f(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    return cv::Rect2f(lo, hi);
}

double meanShift(const PointList &from, const PointList &to)
{
    if (from.size() < 4 || to.size() < 4)
        return -1;
    const double eyes = cv::norm(from[1] - from[0]);
    // Phrased so that a NaN distance is refused along with zero.
    if (!(eyes > 0))
        return -1;
    double sum = 0;
    for (size_t i = 0; i < 4; ++i)
        sum += cv::norm(to[i] - from[i]);
    // With eyes 40 pixels apart and four points moved by 10 each, this is 40 / 4 / 40 = 0.25.
    return sum / 4 / eyes;
}

double overlapOf(const cv::Rect2f &a, const cv::Rect2f &b)
{
    const double common = (a & b).area();
    // Two 10 x 10 boxes offset by 5 along x share 50 of 150, giving 1/3.
    return common > 0 ? common / (a.area() + b.area() - common) : 0.0;
}
