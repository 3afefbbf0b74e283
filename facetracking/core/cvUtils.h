#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Geometry and image helpers shared by the face-tracking core. Every coordinate is in pixels of
// the image concerned, x to the right and y downwards. Nothing here keeps state.

// Landmark lists hold four points (left eye, right eye, nose, mouth); face quads hold four
// corners (top-left, bottom-left, top-right, bottom-right).
using PointList = std::vector<cv::Point2f>;

// A 3x3 projective matrix h0..h8 in row order.
using Homography = std::array<double, 9>;

// Maps p from rectangle r into rectangle d in integer arithmetic (product before division).
// A source rectangle of zero width or height maps that coordinate onto d's origin.
cv::Point mapPoint(cv::Point p, cv::Rect r, cv::Rect d);

// The line a*x + b*y + c = 0 through p1 and p2.
void lineThroughPoints(cv::Point2f p1, cv::Point2f p2, double &a, double &b, double &c);

// trunc(v + 0.5) per coordinate: 2.5 gives 3, -0.7 gives 0, -1.5 gives -1.
cv::Point roundPoint(cv::Point2f p);

// p under h; a w of exactly 0 is replaced by 1e-9 so the result stays finite.
cv::Point2f perspectivePoint(cv::Point2f p, const Homography &h);

double pointDistance(cv::Point2f p, cv::Point2f q);

// |a*x + b*y + c| / sqrt(a^2 + b^2); 0 when a = b = 0 (no line).
double pointLineDistance(cv::Point2f p, double a, double b, double c);

// Top-left, bottom-left, top-right, bottom-right; the far corners at x + width and y + height.
PointList rectCorners(cv::Rect r);

// The 2x3 float matrix m times (x, y, 1).
cv::Point2f affinePoint(cv::Point2f p, const cv::Mat &m);
// The same for a 2x3 double matrix.
cv::Point2f applyAffine(cv::Point2f p, const cv::Matx23d &m);
// affinePoint on every point, in order. An empty matrix (no transform) gives an empty list.
PointList affinePoints(const PointList &points, const cv::Mat &m);

// 3x3 float matrices.
cv::Mat scaleMatrix(double s);
cv::Mat translationMatrix(double tx, double ty);
cv::Mat rotationMatrix(double radians);

// 32 * v + 127, rounded and clamped to 8 bits: a normalised float image made visible.
cv::Mat floatImageTo8U(const cv::Mat &image);

// Rotation about c by an angle in degrees; the integer form truncates toward zero.
cv::Point2f rotatePoint32f(cv::Point2f p, cv::Point2f c, double degrees);
cv::Point rotatePoint(cv::Point p, cv::Point c, double degrees);

// The 2x3 float affine map that takes the reference's eye triangle onto the current one's:
// both eyes plus a third point below their midpoint, at a distance estimated from the current
// nose and mouth. Empty (no transform) when either list holds three points or fewer, when
// either pair of eyes coincides, or when the points are not finite; callers treat that as a
// lost face.
cv::Mat eyeAffineTransform(const PointList &reference, const PointList &current);

// A new one-channel float image with mean 0 and standard deviation 1 (all zeros for a constant
// image). The input must have one channel of 8-bit or float pixels.
cv::Mat ZeroMeanOneStdDev(const cv::Mat &image);

// Fades a one-channel float image towards its border, in place: row and column k (and their
// mirrors) are scaled by k / width for k < width. The image must be larger than width.
void smoothImageEdge(cv::Mat &image, int width);

// The correlation of `mask` (odd size, float) centred on p in `image` (float, one channel);
// taps outside the image count as 0. The mask is not mirrored.
double convolvePoint(cv::Point p, const cv::Mat &image, const cv::Mat &mask);
