#pragma once

#include <QString>

// One clamped linear animation of a single number over scene-local time.
class TDDoubleAnimation
{
public:
    double startStamp() const { return m_startStamp; }
    void setStartStamp(double stamp) { m_startStamp = stamp; }
    double stopStamp() const { return m_stopStamp; }
    void setStopStamp(double stamp) { m_stopStamp = stamp; }
    float fromValue() const { return m_fromValue; }
    void setFromValue(float value) { m_fromValue = value; }
    float toValue() const { return m_toValue; }
    void setToValue(float value) { m_toValue = value; }
    // "alpha", "x1", "x2", "y1" or "y2"; any other name is kept and never applied.
    QString target() const { return m_target; }
    void setTarget(const QString &target) { m_target = target; }

    // fromValue before the start, toValue after the stop, linear in between (both ends included).
    float valueAt(double time) const;
    // startStamp <= time < stopStamp.
    bool isActiveAt(double time) const { return m_startStamp <= time && time < m_stopStamp; }

private:
    double m_startStamp = 0.0;
    double m_stopStamp = 0.0;
    float m_fromValue = 0.0f;
    float m_toValue = 0.0f;
    QString m_target;
};
