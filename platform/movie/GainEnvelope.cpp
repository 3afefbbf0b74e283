/*
 * Keeps gain points sorted as they are inserted, so a lookup can walk them in order and
 * interpolate between neighbours.
 */
#include "platform/movie/GainEnvelope.h"

#include <algorithm>
#include <cmath>

GainEnvelope GainEnvelope::ramp(qint64 start, qint64 end, float from, float to)
{
    GainEnvelope envelope;
    envelope.addPoint(start, from);
    // An end before the start becomes a step at start.
    envelope.addPoint(std::max(start, end), to);
    return envelope;
}

void GainEnvelope::addPoint(qint64 time, float gain)
{
    // A point goes after those already at its time, so insertion order decides which gain a step
    // ends on.
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), time,
                                     [](qint64 t, const std::pair<qint64, float> &point) { return t < point.first; });
    m_points.insert(at, {time, gain});
}

float GainEnvelope::gainAt(double time) const
{
    if (m_points.empty())
        return 1.0f;
    if (time <= double(m_points.front().first))
        return m_points.front().second;
    for (size_t i = 1; i < m_points.size(); ++i) {
        const auto &[t1, g1] = m_points[i];
        // Being strict, this skips points sharing a time, so t1 - t0 is never zero. Between gain 1
        // at 0 and gain 0 at 600, time 150 gives f = 0.25 and gain 0.75.
        if (time < double(t1)) {
            const auto &[t0, g0] = m_points[i - 1];
            const double f = (time - double(t0)) / double(t1 - t0);
            return float(g0 + (g1 - g0) * f);
        }
    }
    return m_points.back().second;
}

bool GainEnvelope::isUnity() const
{
    return std::all_of(m_points.begin(), m_points.end(), [](const auto &point) { return point.second == 1.0f; });
}

void GainEnvelope::shift(qint64 by)
{
    for (auto &point : m_points)
        point.first += by;
}

void GainEnvelope::scale(double factor)
{
    for (auto &point : m_points)
        point.first = qint64(std::llround(double(point.first) * factor));
}
