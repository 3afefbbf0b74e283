/*
 * Moves the landmarks from one frame to the next by optical flow, then limits points that outran
 * their neighbours. setPoints has to come before track, which starts from the input points and
 * writes the tracked ones. The input does not advance by itself, so a caller sets new points for
 * each further step. A single lost point fails the whole step before the tracked list is written.
 */
#include "facetracking/core/TrackFrame.h"

#include "facetracking/core/TraceScope.h"

#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace {

// A 21x21 window over four pyramid levels, the full-size frame included.
const cv::Size kWindow(21, 21);
constexpr int kMaxLevel = 3;

// The motion of `to` from `from` shortened to `length`, in double, kept as floats.
cv::Point2f shortened(cv::Point2f from, cv::Point2f to, double length, double distance)
{
    const cv::Point2f motion = to - from;
    const double f = length / distance;
    return cv::Point2f(static_cast<float>(from.x + motion.x * f), static_cast<float>(from.y + motion.y * f));
}

} // namespace

void TrackFrame::setPoints(const PointList &points)
{
    m_inputPoints = points;
    m_trackedPoints.resize(points.size(), cv::Point2f(0, 0));
}

std::vector<cv::Mat> TrackFrame::pyramid(const cv::Mat &grey)
{
    std::vector<cv::Mat> levels;
    cv::buildOpticalFlowPyramid(grey, levels, kWindow, kMaxLevel, false);
    return levels;
}

bool TrackFrame::track(const cv::Mat &prev, const cv::Mat &cur)
{
    if (m_inputPoints.size() <= 3)
        return false;
    return track(pyramid(prev), pyramid(cur));
}

bool TrackFrame::track(const std::vector<cv::Mat> &prev, const std::vector<cv::Mat> &cur)
{
    TraceScope trace(L"TrackFrame::track", 0);
    if (m_inputPoints.size() <= 3)
        return false;

    const size_t k = m_inputPoints.size();
    PointList from(m_inputPoints);
    const cv::Point2f e = m_inputPoints[1] - m_inputPoints[0];
    // The eye vector turned a quarter and scaled: eyes 40 pixels apart on a level line give (0,
    // -10), which is up because y grows downward.
    const cv::Point2f h(0.25f * e.y, -0.25f * e.x);
    from.push_back(m_inputPoints[0] + h);
    from.push_back(m_inputPoints[1] + h);

    PointList to;
    std::vector<unsigned char> status(from.size(), 0);
    // Every search starts at the previous position.
    cv::calcOpticalFlowPyrLK(prev, cur, from, to, status, cv::noArray(), kWindow, kMaxLevel,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03f), 0);
    if (std::find(status.begin(), status.end(), 0) != status.end())
        return false;

    limitMotion(from, to);
    std::copy_n(to.begin(), k, m_trackedPoints.begin());
    return true;
}

void TrackFrame::limitMotion(const PointList &prev, PointList &cur)
{
    auto moved = [&](size_t i) { return pointDistance(prev[i], cur[i]); };

    // Nose and anchor moves of 3, 2 and 2.5 give 3, and an eye that moved 7 is then shortened to 3
    // along its own direction.
    const double r = std::max({moved(2), moved(4), moved(5)});
    if (r < 8.0) {
        for (size_t eye : {0, 1}) {
            const double d = moved(eye);
            if (d > r)
                cur[eye] = shortened(prev[eye], cur[eye], r, d);
        }
    }
    // Measured after the eyes, so an eye just cut back does not loosen the mouth's limit. With rr
    // at 3, a mouth that moved 4.5 stays, and one that moved 6 is cut to 3, not to 5.
    const double rr = std::max({moved(0), moved(1), moved(2)});
    const double mouth = moved(3);
    if (rr < 8.0 && mouth > rr + 2.0)
        cur[3] = shortened(prev[3], cur[3], rr, mouth);
}
