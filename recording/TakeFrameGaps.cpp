/*
 * Estimates from the capture times of a take's pictures how many are missing and how long the
 * picture stood still. The median interval stands for the take's normal pace, and intervals well
 * above it count as gaps. Times must be added in capture order, and clear() must come between
 * takes.
 */
#include "recording/TakeFrameGaps.h"

#include <algorithm>
#include <cmath>

namespace {

// An interval this many times the usual one counts as a gap: a jittery camera stays clear of it.
constexpr double kGapFactor = 1.5;

}

void TakeFrameGaps::clear()
{
    m_times.clear();
    m_queueDropped = 0;
}

void TakeFrameGaps::add(double seconds)
{
    m_times.push_back(seconds);
}

double TakeFrameGaps::usualInterval() const
{
    // Fewer than two intervals give nothing to compare; 0 tells the callers that no pace is known.
    if (m_times.size() < 3)
        return 0;
    std::vector<double> intervals;
    intervals.reserve(m_times.size() - 1);
    for (size_t i = 1; i < m_times.size(); ++i)
        intervals.push_back(m_times[i] - m_times[i - 1]);
    // The median: gaps are too few to move it, however long they are.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    return intervals[intervals.size() / 2];
}

int64_t TakeFrameGaps::framesMissing() const
{
    const double usual = usualInterval();
    if (usual <= 0)
        return m_queueDropped;
    int64_t missing = 0;
    for (size_t i = 1; i < m_times.size(); ++i) {
        const double interval = m_times[i] - m_times[i - 1];
        // With a usual interval of 0.033 s, one of 0.1 s spans about 3 steps, so 2 frames are
        // missing.
        if (interval > usual * kGapFactor)
            missing += std::max<int64_t>(1, std::llround(interval / usual) - 1);
    }
    // Frames the queue dropped leave gaps in the times too, so a sum would count them twice.
    return std::max(missing, m_queueDropped);
}

double TakeFrameGaps::longestGap() const
{
    const double usual = usualInterval();
    double longest = 0;
    for (size_t i = 1; i < m_times.size(); ++i) {
        const double interval = m_times[i] - m_times[i - 1];
        if (usual > 0 && interval > usual * kGapFactor)
            longest = std::max(longest, interval);
    }
    return longest;
}

QString TakeFrameGaps::summary() const
{
    const int64_t missing = framesMissing();
    if (missing == 0)
        return QString();
    return QStringLiteral("The camera's picture froze or dropped frames during the take: %1 frames kept, about %2 "
                          "missing, the longest gap %3 s.")
        .arg(framesKept())
        .arg(missing)
        .arg(longestGap(), 0, 'f', 2);
}
