/*
 * Stateless plane geometry for the face cut-out, with y downwards. Lines are built from two points
 * and then measured against; rotatedRectFromCorners finds a quad's roll and undoes it with
 * rotatePoint; similarityTransform composes a matrix that transformPoint can apply.
 */
#include "facetracking/legacy/FacePasteGeometry.h"

#include "facetracking/core/cvUtils.h"

#include <cmath>

namespace FacePasteGeometry {

double pointDistance(cv::Point p, cv::Point q)
{
    // The products are formed in int, so neither difference may exceed 46340 in size.
    const int dx = p.x - q.x, dy = p.y - q.y;
    return std::sqrt(double(dx * dx) + double(dy * dy));
}

Line lineThroughPoints(cv::Point2f p1, cv::Point2f p2)
{
    const float a = p2.y - p1.y;
    const float b = p1.x - p2.x;
    // c makes p1 satisfy the equation: (1, 2) and (4, 6) give a = 4, b = -3, c = 2. Equal points
    // give a = b = 0, which pointLineDistance answers with 0.
    return {a, b, -double(a) * p1.x - double(b) * p1.y};
}

Line lineThroughPoints(cv::Point p1, cv::Point p2)
{
    const int a = p2.y - p1.y;
    const int b = p1.x - p2.x;
    return {double(a), double(b), -double(a) * p1.x - double(b) * p1.y};
}

double pointLineDistance(const Line &line, cv::Point2f p)
{
    const double norm = std::sqrt(line.a * line.a + line.b * line.b);
    return norm > 0 ? std::abs(line.a * p.x + line.b * p.y + line.c) / norm : 0.0;
}

cv::Point rotatePoint(cv::Point p, cv::Point c, double degrees)
{
    const double a = degrees / 180.0 * 3.14159265358979;
    const int dx = p.x - c.x, dy = p.y - c.y;
    return cv::Point(int(dx * std::cos(a) - dy * std::sin(a) + c.x), int(dx * std::sin(a) + dy * std::cos(a) + c.y));
}

void rotatedRectFromCorners(const cv::Point corners[4], cv::Rect &rect, double &angle)
{
    const cv::Point c((corners[0].x + corners[3].x) / 2, (corners[0].y + corners[3].y) / 2);
    const cv::Point m((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2);
    // The angle between the vertical and the line from the top edge's midpoint m to c; 90 /
    // acos(0) turns radians into degrees. For c = (50, 50) and m = (60, 50) it is -90, and
    // rotating by that brings m to (50, 40), upright.
    angle = std::atan2(double(c.x - m.x), double(c.y - m.y)) * 90.0 / std::acos(0.0);
    cv::Point q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = rotatePoint(corners[i], c, angle);
    rect.x = q[0].x;
    rect.y = (q[0].y + q[2].y) / 2;
    rect.width = q[2].x - q[1].x;
    rect.height = (q[1].y + q[3].y) / 2 - rect.y;
}

cv::Point2f transformPoint(cv::Point2f p, const cv::Mat &m)
{
    const cv::Mat column = (cv::Mat_<float>(3, 1) << p.x, p.y, 1.0f);
    const cv::Mat product = m * column;
    return cv::Point2f(product.at<float>(0), product.at<float>(1));
}

cv::Point transformPoint(cv::Point p, const cv::Mat &m)
{
    const cv::Point2f q = transformPoint(cv::Point2f(float(p.x), float(p.y)), m);
    return cv::Point(cvRound(q.x), cvRound(q.y));
}

cv::Mat similarityTransform(const float a[4], const float b[4])
{
    struct Segment
    {
        double midX, midY, length, angle;
    };
    const auto measure = [](const float s[4]) {
        const float dx = s[0] - s[2], dy = s[1] - s[3];
        const float slope = (s[3] - s[1]) / (s[2] - s[0]);
        return Segment{(s[0] + s[2]) * 0.5, (s[1] + s[3]) * 0.5, std::sqrt(double(dx * dx + dy * dy)),
                       double(std::atan(slope))};
    };
    const Segment from = measure(a), to = measure(b);
    // The scale divides by this length. A b of length 0 passes and gives scale 0, which puts all
    // of a on b's midpoint.
    if (from.length == 0)
        return cv::Mat();
    const cv::Mat t1 = translationMatrix(-from.midX, -from.midY);
    const cv::Mat t2 = translationMatrix(to.midX, to.midY);
    const cv::Mat s = scaleMatrix(to.length / from.length);
    // A vertical segment's slope is infinite and its angle a quarter turn; 0 / 0 (a point)
    // has no angle.
    const double turn = std::isfinite(to.angle - from.angle) ? to.angle - from.angle : 0.0;
    const cv::Mat r = rotationMatrix(turn);
    // Applied right to left, so that scaling and turning happen about a's midpoint. From (0, 0, 2,
    // 0) to (5, 5, 9, 5), the end (2, 0) goes to (1, 0), then (2, 0), then (9, 5).
    return cv::Mat(t2 * (r * (s * t1)));
}

}
