#pragma once

#include <QString>

#include <vector>

// The camera pictures of one take, by their capture times: a camera that freezes or drops
// frames under load leaves gaps in the picture that the sound does not have. Counted so that
// the log says how many went missing and for how long.
class TakeFrameGaps
{
public:
    void clear();
    // The capture time of a picture the take kept, in seconds.
    void add(double seconds);
    // `queued` pictures the capture queue dropped before the take saw them.
    void addDropped(int64_t queued) { m_queueDropped += queued; }

    int64_t framesKept() const { return int64_t(m_times.size()); }
    // Frames missing from the gaps, judged against the take's usual frame interval.
    int64_t framesMissing() const;
    double longestGap() const;
    // One log line, or empty for a take whose picture ran steady.
    QString summary() const;

private:
    double usualInterval() const;

    std::vector<double> m_times;
    int64_t m_queueDropped = 0;
};
