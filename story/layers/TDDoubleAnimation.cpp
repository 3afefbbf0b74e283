#include "story/layers/TDDoubleAnimation.h"

float TDDoubleAnimation::valueAt(double time) const
{
    if (m_startStamp > time)
        return m_fromValue;
    if (time > m_stopStamp)
        return m_toValue;
    // Here start <= time <= stop; equal ends leave no span to interpolate over.
    if (m_stopStamp == m_startStamp)
        return m_fromValue;
    const float difference = m_toValue - m_fromValue;
    return static_cast<float>(m_fromValue + (time - m_startStamp) * difference / (m_stopStamp - m_startStamp));
}
