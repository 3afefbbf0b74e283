/*
 * Point, matrix and image helpers that share no changing state. eyeAffineTransform builds on the
 * line helpers to fit a map between two sets of landmarks, and an empty matrix is its sign of
 * failure; affinePoints answers such a matrix with an empty list. The image functions that depend
 * on a pixel type or size state it through FaceCoreCheck::require before they touch a pixel.
 */
#include "facetracking/core/cvUtils.h"

#include "facetracking/core/FaceCoreCheck.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char *kSource = "FaceCore2/cvUtils";

const double kPi = 2.0 * std::acos(0.0);

bool isFinite(cv::Point2f p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// (dx, dy) rotated by an angle in degrees, plus (cx, cy), in double.
cv::Point2d rotated(double dx, double dy, double cx, double cy, double degrees)
{
    const double a = degrees / 180.0 * kPi;
    return cv::Point2d(dx * std::cos(a) - dy * std::sin(a) + cx, dx * std::sin(a) + dy * std::cos(a) + cy);
}

// The reshape to two rows fits six elements, so m has to be a 2x3 matrix. The 3x3 results of
// scaleMatrix, translationMatrix and rotationMatrix do not fit.
cv::Matx23d asAffine(const cv::Mat &m)
{
    cv::Mat converted;
    m.convertTo(converted, CV_64F);
    return cv::Matx23d(converted.reshape(1, 2));
}
}

cv::Point2f applyAffine(cv::Point2f p, const cv::Matx23d &m)
{
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

cv::Point mapPoint(cv::Point p, cv::Rect r, cv::Rect d)
{
    // Multiplying before dividing delays the integer truncation: p.x 15 in a source starting at 10
    // and 20 wide goes to a target starting at 100 and 50 wide as 100 + 5 * 50 / 20 = 112. A
    // source without width gives the target's left edge.
    const int x = r.width != 0 ? d.x + (p.x - r.x) * d.width / r.width : d.x;
    const int y = r.height != 0 ? d.y + (p.y - r.y) * d.height / r.height : d.y;
    return cv::Point(x, y);
}

// Gives a*x + b*y + c = 0 with (a, b) as long as the distance between the points, so a distance
// needs the division pointLineDistance does. (0, 0) and (10, 0) give a = 0, b = -10, c = 0, and
// the point (3, 4) lies 40 / 10 = 4 away. Equal points give a and b of zero.
void lineThroughPoints(cv::Point2f p1, cv::Point2f p2, double &a, double &b, double &c)
{
    const float da = p2.y - p1.y;
    const float db = p1.x - p2.x;
    a = da;
    b = db;
    c = -a * p1.x - b * p1.y;
}

// The fraction is dropped toward zero: 2.6 becomes 3.1 and then 3, while -2.6 becomes -2.1 and
// then -2.
cv::Point roundPoint(cv::Point2f p)
{
    return cv::Point(static_cast<int>(std::trunc(static_cast<double>(p.x) + 0.5)),
                     static_cast<int>(std::trunc(static_cast<double>(p.y) + 0.5)));
}

cv::Point2f perspectivePoint(cv::Point2f p, const Homography &h)
{
    const double x = p.x;
    const double y = p.y;
    double w = h[6] * x + h[7] * y + h[8];
    // A tiny positive value replaces a zero w, so the division stays defined.
    if (w == 0.0)
        w = 0.000000001;
    return cv::Point2f(static_cast<float>((h[0] * x + h[1] * y + h[2]) / w),
                       static_cast<float>((h[3] * x + h[4] * y + h[5]) / w));
}

double pointDistance(cv::Point2f p, cv::Point2f q)
{
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    const float sum = dx * dx + dy * dy;
    return std::sqrt(static_cast<double>(sum));
}

double pointLineDistance(cv::Point2f p, double a, double b, double c)
{
    const double norm = std::sqrt(a * a + b * b);
    if (norm == 0.0)
        return 0.0;
    return std::abs(a * p.x + b * p.y + c) / norm;
}

PointList rectCorners(cv::Rect r)
{
    const float x0 = static_cast<float>(r.x);
    const float y0 = static_cast<float>(r.y);
    const float x1 = static_cast<float>(r.x + r.width);
    const float y1 = static_cast<float>(r.y + r.height);
    // The corners run left pair, then right pair, each from top to bottom, so joining them in
    // order does not trace the outline.
    return {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
}

cv::Point2f affinePoint(cv::Point2f p, const cv::Mat &m)
{
    return applyAffine(p, asAffine(m));
}

PointList affinePoints(const PointList &points, const cv::Mat &m)
{
    PointList result;
    if (m.empty())
        return result;
    const cv::Matx23d affine = asAffine(m);
    result.reserve(points.size());
    for (const cv::Point2f &p : points)
        result.push_back(applyAffine(p, affine));
    return result;
}

cv::Mat scaleMatrix(double s)
{
    cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
    m.at<float>(0, 0) = static_cast<float>(s);
    m.at<float>(1, 1) = static_cast<float>(s);
    return m;
}

cv::Mat translationMatrix(double tx, double ty)
{
    cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
    m.at<float>(0, 2) = static_cast<float>(tx);
    m.at<float>(1, 2) = static_cast<float>(ty);
    return m;
}

cv::Mat rotationMatrix(double radians)
{
    cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
    m.at<float>(0, 0) = static_cast<float>(std::cos(radians));
    m.at<float>(1, 1) = static_cast<float>(std::cos(radians));
    m.at<float>(0, 1) = static_cast<float>(-std::sin(radians));
    m.at<float>(1, 0) = static_cast<float>(std::sin(radians));
    return m;
}

cv::Mat floatImageTo8U(const cv::Mat &image)
{
    cv::Mat result;
    // Zero lands at 127 and one unit spans 32 grey levels: -1 gives 95 and 4 gives 255. Values
    // beyond the 8-bit range are clamped by convertTo.
    image.convertTo(result, CV_8U, 32.0, 127.0);
    return result;
}

cv::Point2f rotatePoint32f(cv::Point2f p, cv::Point2f c, double degrees)
{
    const float dx = p.x - c.x;
    const float dy = p.y - c.y;
    const cv::Point2d r = rotated(dx, dy, c.x, c.y, degrees);
    return cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y));
}

cv::Point rotatePoint(cv::Point p, cv::Point c, double degrees)
{
    const cv::Point2d r = rotated(p.x - c.x, p.y - c.y, c.x, c.y, degrees);
    return cv::Point(static_cast<int>(r.x), static_cast<int>(r.y));
}

// The result maps reference coordinates to current ones. Both lists need four points, though of
// the reference only the eyes are used. Short lists, non-finite points and coinciding eyes give an
// empty matrix, the last because they leave no triangle to solve.
cv::Mat eyeAffineTransform(const PointList &reference, const PointList &current)
{
    if (reference.size() <= 3 || current.size() <= 3)
        return cv::Mat();
    if (!isFinite(reference[0]) || !isFinite(reference[1]))
        return cv::Mat();
    for (int i = 0; i < 4; ++i) {
        if (!isFinite(current[i]))
            return cv::Mat();
    }

    // Reference triangle: the eyes and a point 0.96 eye distances below their midpoint.
    const cv::Point2f e0 = reference[0];
    const cv::Point2f e1 = reference[1];
    const cv::Point2f c = (e0 + e1) * 0.5f;
    const cv::Point2f d = e1 - e0;
    if (d.x == 0.0f && d.y == 0.0f)
        return cv::Mat();
    // (-d.y, d.x) is the eye vector turned a quarter; eyes at (0, 0) and (100, 0) put this point
    // at (50, 96).
    const cv::Point2f t(static_cast<float>(c.x + 0.96 * -d.y), static_cast<float>(c.y + 0.96 * d.x));

    // Current triangle: the third point's distance is the median of three estimates (eye
    // distance, mouth and scaled nose), which keeps one badly tracked point from tilting it.
    const cv::Point2f ce0 = current[0];
    const cv::Point2f ce1 = current[1];
    const cv::Point2f cc = (ce0 + ce1) * 0.5f;
    const cv::Point2f cd = ce1 - ce0;
    const double length = std::sqrt(static_cast<double>(cd.x) * cd.x + static_cast<double>(cd.y) * cd.y);
    if (length == 0.0)
        return cv::Mat();
    const double ux = cd.x / length;
    const double uy = cd.y / length;

    double a = 0, b = 0, lc = 0;
    lineThroughPoints(ce0, ce1, a, b, lc);
    const double r0 = 0.96 * length;
    const double rm = pointLineDistance(current[3], a, b, lc);
    const double rn = pointLineDistance(current[2], a, b, lc) * 0.96 / 0.58;
    double r = r0;
    // With eyes 100 apart r0 is 96. A mouth 120 away and a nose 64 away, scaled to about 105.9,
    // both exceed it, so the smaller, 105.9, is taken. With the nose at 50, scaled to about 82.8,
    // the two disagree and r0 stays.
    if (rm > r0 && rn > r0)
        r = std::min(rm, rn);
    else if (rm < r0 && rn < r0)
        r = std::max(rm, rn);
    const cv::Point2f ct(static_cast<float>(cc.x + r * -uy), static_cast<float>(cc.y + r * ux));

    const cv::Point2f source[3] = {e0, e1, t};
    const cv::Point2f destination[3] = {ce0, ce1, ct};
    const cv::Mat affine = cv::getAffineTransform(source, destination);
    if (!cv::checkRange(affine))
        return cv::Mat();
    cv::Mat result;
    affine.convertTo(result, CV_32F);
    return result;
}

cv::Mat ZeroMeanOneStdDev(const cv::Mat &image)
{
    FaceCoreCheck::require(image.channels() == 1, "ZeroMeanOneStdDev", kSource, "img->nChannels == 1");
    FaceCoreCheck::require(image.depth() == CV_8U || image.depth() == CV_32F, "ZeroMeanOneStdDev", kSource,
                           "img->depth==IPL_DEPTH_8U || img->depth==IPL_DEPTH_32F");
    cv::Mat result;
    image.convertTo(result, CV_32F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(result, mean, deviation);
    cv::subtract(result, mean, result);
    // A flat image has no deviation to divide by and stays all zeros after the subtraction.
    if (deviation[0] != 0.0)
        result.convertTo(result, CV_32F, 1.0 / deviation[0]);
    return result;
}

void smoothImageEdge(cv::Mat &image, int width)
{
    FaceCoreCheck::require(image.type() == CV_32FC1, "smoothImageEdge", kSource,
                           "img->nChannels==1 && img->depth==IPL_DEPTH_32F");
    FaceCoreCheck::require(image.cols > width && image.rows > width, "smoothImageEdge", kSource,
                           "img->width > width && img->height > width");
    const int w = image.cols;
    const int h = image.rows;
    // Row and column factors multiply: with width 4 they are 0, 0.25, 0.5, 0.75 from the border
    // inward, and the pixel at (1, 1) keeps 0.0625 of its value. In an image smaller than twice
    // the width the ramps overlap, and a pixel in both takes both factors.
    for (int k = 0; k < width; ++k) {
        const float f = static_cast<float>(static_cast<double>(k) / width);
        for (int row : {k, h - 1 - k}) {
            float *pixels = image.ptr<float>(row);
            for (int x = 0; x < w; ++x)
                pixels[x] *= f;
        }
        for (int y = 0; y < h; ++y) {
            float *pixels = image.ptr<float>(y);
            pixels[k] *= f;
            pixels[w - 1 - k] *= f;
        }
    }
}

// The mask is centred on p, which is why its sides must be odd, and is not flipped. Taps beyond
// the image add nothing, as if zeros surrounded it.
double convolvePoint(cv::Point p, const cv::Mat &image, const cv::Mat &mask)
{
    FaceCoreCheck::require((mask.cols & 1) && (mask.rows & 1), "convolvePoint", kSource,
                           "(mask->width&1) && (mask->height&1)");
    FaceCoreCheck::require(mask.type() == CV_32FC1 && image.type() == CV_32FC1, "convolvePoint", kSource,
                           "mask->depth==32 && img->depth==32");
    const int left = p.x - (mask.cols - 1) / 2;
    const int top = p.y - (mask.rows - 1) / 2;
    // Clip the tap range once instead of testing every tap.
    const int firstRow = std::max(0, -top);
    const int endRow = std::min(mask.rows, image.rows - top);
    // A 5-wide mask at p.x 1 has left -1, so tap column 1 meets pixel 0; at p.x 99 in a 100-wide
    // image left is 97 and three columns remain.
    const int firstColumn = std::max(0, -left);
    const int endColumn = std::min(mask.cols, image.cols - left);
    const int count = endColumn - firstColumn;
    if (count <= 0 || endRow <= firstRow)
        return 0.0;
    // Independent partial sums break the chain of dependent additions (over twice as fast);
    // the float products and double sums are kept, so only the rounding of the last bits can
    // differ from one running sum.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int my = firstRow; my < endRow; ++my) {
        const float *pixels = image.ptr<float>(top + my) + (left + firstColumn);
        const float *taps = mask.ptr<float>(my) + firstColumn;
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            sums[0] += pixels[i] * taps[i];
            sums[1] += pixels[i + 1] * taps[i + 1];
            sums[2] += pixels[i + 2] * taps[i + 2];
            sums[3] += pixels[i + 3] * taps[i + 3];
        }
        // The one to three taps left over, such as the last of 21, join the first sum.
        for (; i < count; ++i)
            sums[0] += pixels[i] * taps[i];
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}
