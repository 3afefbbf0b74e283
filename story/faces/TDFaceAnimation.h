#pragma once

#include <QPointF>

// One face-placement keyframe: from `stamp` on, a placed face coordinate is the tracked value
// times `scale` plus the matching component of `offset` (unit coordinates of the page).
class TDFaceAnimation
{
public:
    TDFaceAnimation() = default;
    TDFaceAnimation(double stamp, float scale, const QPointF &offset)
        : m_stamp(stamp), m_scale(scale), m_offset(offset) {}

    double stamp() const { return m_stamp; }
    void setStamp(double stamp) { m_stamp = stamp; }
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF &offset) { m_offset = offset; }

    bool operator==(const TDFaceAnimation &) const = default;

private:
    double m_stamp = 0;
    float m_scale = 0;
    QPointF m_offset;
};
