#pragma once

#include "story/faces/TDFace.h"

#include <QRectF>

// A face record whose corners span `box` (frame fractions, y up) at `stamp`.
inline TDFace faceIn(const QRectF &box, double stamp = 0, bool hasFace = true)
{
    TDFace face;
    face.setStamp(stamp);
    face.setHasFace(hasFace);
    face.setPt1(QPointF(box.left(), box.bottom()));
    face.setPt2(box.topLeft());
    face.setPt3(QPointF(box.right(), box.bottom()));
    face.setPt4(QPointF(box.right(), box.top()));
    return face;
}
