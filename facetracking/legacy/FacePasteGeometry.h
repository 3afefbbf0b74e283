#pragma once

#include <opencv2/core.hpp>

// The face-paste unit's own point and line operations, where they differ from the core's
// (cvUtils): integer forms, lines as records, and a rotation whose pi is 3.14159265358979.
// For the operations that are the same (mapPoint, the 3x3 matrices, the float pointDistance)
// the unit uses the core's.
namespace FacePasteGeometry {

// The line a*x + b*y + c = 0.
struct Line
{
    double a = 0;
    double b = 0;
    double c = 0;
};

// Squared differences as 32-bit integer products, added as doubles.
double pointDistance(cv::Point p, cv::Point q);
// Differences in single precision; the integer form takes them in integers.
Line lineThroughPoints(cv::Point2f p1, cv::Point2f p2);
Line lineThroughPoints(cv::Point p1, cv::Point p2);
// |a*x + b*y + c| / sqrt(a^2 + b^2); 0 for a = b = 0 (no line).
double pointLineDistance(const Line &line, cv::Point2f p);
// p rotated about c by an angle in degrees, truncated toward zero.
cv::Point rotatePoint(cv::Point p, cv::Point c, double degrees);

// The face's centre and upright box from its quad (top-left, bottom-left, top-right,
// bottom-right), in integers; `angle` is its roll in degrees, 0 for an upright quad.
void rotatedRectFromCorners(const cv::Point corners[4], cv::Rect &rect, double &angle);

// The 3x3 float matrix m times (x, y, 1): the first two entries, not divided by the third.
cv::Point2f transformPoint(cv::Point2f p, const cv::Mat &m);
cv::Point transformPoint(cv::Point p, const cv::Mat &m);

// The 3x3 float similarity (translation, uniform scale, rotation) taking segment a onto
// segment b, each (x1, y1, x2, y2). The direction of a segment does not count. Empty (no
// transform) when a has length 0.
cv::Mat similarityTransform(const float a[4], const float b[4]);

}
