/*
 * Turns recorded face positions into page positions with one scale and one offset. The estimate
 * picks the page's first usable face record and solves for the scale and offset that bring its box
 * onto the default face rectangle; the map overloads then apply them to points, rectangles and
 * whole records.
 */
#include "story/scenes/FaceMapping.h"

#include "story/scenes/TDRecordScene.h"

#include <cmath>

QPointF FaceMapping::map(const QPointF &point) const
{
    return QPointF(point.x() * m_scale + m_offset.x(), point.y() * m_scale + m_offset.y());
}

QRectF FaceMapping::map(const QRectF &rect) const
{
    return QRectF(map(rect.topLeft()), QSizeF(rect.width() * m_scale, rect.height() * m_scale));
}

// Without a record all four corners fall on the offset, which is where the frame's origin maps to,
// so the box has no area.
TDFace FaceMapping::map(const std::optional<TDFace> &face) const
{
    TDFace mapped;
    if (face) {
        mapped.setHasFace(face->hasFace());
        mapped.setPt1(map(face->pt1()));
        mapped.setPt2(map(face->pt2()));
        mapped.setPt3(map(face->pt3()));
        mapped.setPt4(map(face->pt4()));
    } else {
        mapped.setPt1(m_offset);
        mapped.setPt2(m_offset);
        mapped.setPt3(m_offset);
        mapped.setPt4(m_offset);
    }
    return mapped;
}

FaceMapping FaceMapping::estimate(const TDRecordScene &page)
{
    if (page.placesFaceInsideProcessLayer())
        return FaceMapping(1, QPointF(0, 0));
    const QRectF wanted = page.defaultFaceRect();
    // Starting from the wanted rectangle means that a page with no usable record gets scale 1 and
    // offset 0.
    QRectF first = wanted;
    for (const TDFace &face : page.faceProfile().faces()) {
        if (isUsable(face)) {
            first = face.boundingRect();
            break;
        }
    }
    // No face and no default rectangle: nothing will be placed, so any finite mapping does.
    if (!(first.height() > 0) || !std::isfinite(wanted.height()))
        return FaceMapping(1, QPointF(0, 0));
    const float scale = float(wanted.height() / first.height());
    // For a wanted corner (0.4, 0.3) with height 0.2 and a recorded corner (0.25, 0.5) with height
    // 0.4, the scale is 0.5 and the offset (0.275, 0.05); mapping the recorded corner gives (0.4,
    // 0.3) again.
    return FaceMapping(scale, QPointF(wanted.x() - first.x() * scale, wanted.y() - first.y() * scale));
}

bool FaceMapping::isUsable(const std::optional<TDFace> &face)
{
    if (!face || !face->hasFace())
        return false;
    // The finite checks are needed beside the size checks because an infinite width would pass the
    // test for being above zero.
    const QRectF box = face->boundingRect();
    return std::isfinite(box.width()) && std::isfinite(box.height()) && box.width() > 0 && box.height() > 0;
}
