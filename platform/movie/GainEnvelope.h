#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

// A sound track's volume over movie time: straight lines between points, flat before the
// first and after the last, 1 with no points. Times are in the units of the movie it
// belongs to (600 a second for an edited movie).
class GainEnvelope
{
public:
    GainEnvelope() = default;
    // Full volume until `start`, falling in a line to `to` at `end`, then holding there.
    static GainEnvelope ramp(qint64 start, qint64 end, float from, float to);

    void addPoint(qint64 time, float gain);
    float gainAt(double time) const;
    bool isUnity() const;
    const std::vector<std::pair<qint64, float>> &points() const { return m_points; }

    void shift(qint64 by);
    void scale(double factor);

private:
    std::vector<std::pair<qint64, float>> m_points; // sorted by time
};
