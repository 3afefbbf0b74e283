#pragma once

#include <QPointF>
#include <QRectF>

// One face record of a recorded page: when the frame was taken and the four corners of the
// face in it, as fractions of the frame with y counted up from the bottom edge. The corners are
// named as the face is seen in the frame image; they mean something only when hasFace is set.
class TDFace
{
public:
    double stamp() const { return m_stamp; }
    void setStamp(double stamp) { m_stamp = stamp; }
    bool hasFace() const { return m_hasFace; }
    void setHasFace(bool hasFace) { m_hasFace = hasFace; }
    QPointF pt1() const { return m_pt1; } // top-left
    void setPt1(const QPointF &pt) { m_pt1 = pt; }
    QPointF pt2() const { return m_pt2; } // bottom-left
    void setPt2(const QPointF &pt) { m_pt2 = pt; }
    QPointF pt3() const { return m_pt3; } // top-right
    void setPt3(const QPointF &pt) { m_pt3 = pt; }
    QPointF pt4() const { return m_pt4; } // bottom-right
    void setPt4(const QPointF &pt) { m_pt4 = pt; }

    // The axis-aligned box of the four corners, origin at the smallest x and y.
    QRectF boundingRect() const;

    bool operator==(const TDFace &) const = default;

private:
    double m_stamp = 0;
    bool m_hasFace = false;
    QPointF m_pt1;
    QPointF m_pt2;
    QPointF m_pt3;
    QPointF m_pt4;
};
