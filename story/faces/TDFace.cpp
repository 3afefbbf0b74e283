/*
 * Computes a face's box from the extremes of its corners, so a tilted or mirrored face still gets
 * a non-negative width and height.
 */
#include "story/faces/TDFace.h"

#include <algorithm>

QRectF TDFace::boundingRect() const
{
    const double minX = std::min({m_pt1.x(), m_pt2.x(), m_pt3.x(), m_pt4.x()});
    const double maxX = std::max({m_pt1.x(), m_pt2.x(), m_pt3.x(), m_pt4.x()});
    const double minY = std::min({m_pt1.y(), m_pt2.y(), m_pt3.y(), m_pt4.y()});
    const double maxY = std::max({m_pt1.y(), m_pt2.y(), m_pt3.y(), m_pt4.y()});
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}
