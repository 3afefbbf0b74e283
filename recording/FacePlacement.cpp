/*
 * Turns a press on a face into a drag operation, and the drag into a new scale and offset. hitTest
 * picks the operation, cornerOf gives the corner for resize, and move and resize compute the
 * mapping. No state is kept between calls: both start from the mapping at the press, so they need
 * the whole movement since then.
 */
#include "recording/FacePlacement.h"

bool FacePlacement::contains(const QRectF &rect, const QPointF &point)
{
    return rect.width() > 0 && rect.height() > 0 && point.x() >= rect.x() && point.x() < rect.x() + rect.width()
           && point.y() >= rect.y() && point.y() < rect.y() + rect.height();
}

QRectF FacePlacement::handle(const QRectF &faceBounds, Operation resize)
{
    const double x = faceBounds.x(), y = faceBounds.y();
    const double right = x + faceBounds.width() - kHandleSize, top = y + faceBounds.height() - kHandleSize;
    switch (resize) {
    case ResizeBottomLeft:
        return QRectF(x, y, kHandleSize, kHandleSize);
    case ResizeBottomRight:
        return QRectF(right, y, kHandleSize, kHandleSize);
    case ResizeTopRight:
        return QRectF(right, top, kHandleSize, kHandleSize);
    case ResizeTopLeft:
        return QRectF(x, top, kHandleSize, kHandleSize);
    default:
        return QRectF();
    }
}

FacePlacement::Operation FacePlacement::hitTest(const QRectF &faceBounds, const QPointF &point)
{
    if (!contains(faceBounds, point))
        return None;
    // On a face under 20 units wide or high the handles overlap, and the first in this order wins.
    for (Operation resize : {ResizeBottomLeft, ResizeBottomRight, ResizeTopRight, ResizeTopLeft})
        if (contains(handle(faceBounds, resize), point))
            return resize;
    return Move;
}

FacePlacement::Corner FacePlacement::cornerOf(Operation resize)
{
    switch (resize) {
    case ResizeTopRight:
        return TopRight;
    case ResizeBottomLeft:
        return BottomLeft;
    case ResizeBottomRight:
        return BottomRight;
    default:
        return TopLeft;
    }
}

FaceMapping FacePlacement::move(const QRectF &raw, float s, const QPointF &offsetAtPress, const QPointF &delta)
{
    double ox = offsetAtPress.x() + delta.x();
    double oy = offsetAtPress.y() + delta.y();
    const double left = raw.x() * s + ox, bottom = raw.y() * s + oy;
    const double w = raw.width() * s, h = raw.height() * s;
    // With raw x 0.2, width 0.4, scale 1 and offset 0.5 the face would span 0.7 to 1.1; the offset
    // becomes 0.4 and the span 0.6 to 1.
    if (left < 0)
        ox = -raw.x() * s;
    else if (left + w > 1)
        ox = 1 - w - raw.x() * s;
    if (bottom < 0)
        oy = -raw.y() * s;
    else if (bottom + h > 1)
        oy = 1 - h - raw.y() * s;
    return FaceMapping(s, QPointF(ox, oy));
}

std::optional<FaceMapping> FacePlacement::resize(const QRectF &raw, const FaceMapping &atPress, double deltaY,
                                                 Corner corner)
{
    if (raw.width() <= 0 || raw.height() <= 0)
        return std::nullopt;
    const double s0 = atPress.scale();
    const QPointF o0 = atPress.offset();
    const double left0 = raw.x() * s0 + o0.x(), bottom0 = raw.y() * s0 + o0.y();
    const double right0 = left0 + raw.width() * s0, top0 = bottom0 + raw.height() * s0;
    const bool top = corner == TopLeft || corner == TopRight;
    const bool leftCorner = corner == TopLeft || corner == BottomLeft;

    // Dividing by the raw height turns edge movement into scale: raw height 0.5 at scale 1, its
    // top dragged up 0.1, gives 1.2 and a height of 0.6.
    double s = top ? s0 + deltaY / raw.height() : s0 - deltaY / raw.height();
    double w = raw.width() * s, h = raw.height() * s;
    const auto setScale = [&](double scale) {
        s = scale;
        w = raw.width() * s;
        h = raw.height() * s;
    };
    // This also catches a drag past the opposite edge, where the scale turns negative. The page
    // limits follow, so they win over the minimum.
    if (h < kMinimumHeight)
        setScale(kMinimumHeight / raw.height());
    if (leftCorner && right0 - w < 0)
        setScale(right0 / raw.width());
    else if (!leftCorner && left0 + w > 1)
        setScale((1 - left0) / raw.width());
    // Checks the height left by the width limit and only shrinks it further, so that limit still
    // holds.
    if (top && bottom0 + h > 1)
        setScale((1 - bottom0) / raw.height());
    else if (!top && top0 - h < 0)
        setScale(top0 / raw.height());

    const double newLeft = leftCorner ? right0 - w : left0;
    const double newBottom = top ? bottom0 : top0 - h;
    return FaceMapping(float(s), QPointF(newLeft - raw.x() * s, newBottom - raw.y() * s));
}
