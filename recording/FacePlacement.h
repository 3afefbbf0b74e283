#pragma once

#include "story/scenes/FaceMapping.h"

#include <QPointF>
#include <QRectF>

#include <optional>

// The geometry of correcting a recorded face's placement by hand: which part of the face's
// frame a press hits, and the mapping that a move or a corner drag gives. Face bounds and
// presses are in view coordinates with y up; mappings and faces in page units.
class FacePlacement
{
public:
    // The drag operations, numbered as the player view keeps them.
    enum Operation {
        None = 0,
        Move = 1,
        ResizeTopLeft = 2,
        ResizeTopRight = 3,
        ResizeBottomLeft = 4,
        ResizeBottomRight = 5,
    };
    // The corner that a resize drags; the opposite one stays put.
    enum Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    static constexpr double kHandleSize = 10;
    // A resized face stays at least this high, unless the page's edge stops it first.
    static constexpr double kMinimumHeight = 0.1;

    // Half-open, like the platform's rectangles: a point on the far edges is outside.
    static bool contains(const QRectF &rect, const QPointF &point);
    // The 10 by 10 square at a resize operation's corner, inside the face bounds.
    static QRectF handle(const QRectF &faceBounds, Operation resize);
    // The handle under the press, tested bottom-left, bottom-right, top-right, top-left;
    // else a move inside the bounds; else nothing.
    static Operation hitTest(const QRectF &faceBounds, const QPointF &point);
    static Corner cornerOf(Operation resize);

    // Moves the face placed by `scale` and `offsetAtPress` by `delta` page units, kept inside
    // the page at its size: an edge pushed past 0 or 1 stays on it.
    static FaceMapping move(const QRectF &rawFace, float scale, const QPointF &offsetAtPress, const QPointF &delta);
    // Resizes from `corner` by the mouse's vertical movement since the press (page units, up
    // positive): the dragged horizontal edge follows the mouse, the width keeps the face's
    // proportions and the opposite corner stays. Nothing for a face with no size.
    static std::optional<FaceMapping> resize(const QRectF &rawFace, const FaceMapping &atPress, double deltaY,
                                             Corner corner);
};
