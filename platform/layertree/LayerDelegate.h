#pragma once

#include <QList>
#include <QRectF>

class LayerNode;
class QPainter;

// What draws a layer node's own content. The node does not own its delegate.
class LayerDelegate
{
public:
    virtual ~LayerDelegate() = default;

    // Called on the main thread with `context` in the node's local coordinates: its bounds,
    // y pointing up, clipped to the bounds. The painter's opacity already holds the node's
    // opacity multiplied down the tree: multiply into it, never replace it. Images go through
    // LayerRenderer::drawImage, which keeps them upright.
    virtual void drawLayer(LayerNode *layer, QPainter &context) = 0;
    // False for a delegate whose drawLayer never draws anything, so a view that draws only what
    // changed need not draw its node again when it asks for redisplay.
    virtual bool drawsOwnContent() const { return true; }
    // True when drawLayer covers all of the node's bounds with opaque pixels (before the node's
    // opacity), so what lies under the node need not be drawn there.
    virtual bool fillsBoundsOpaquely(const LayerNode &) const { return false; }
    // The parts of the node's bounds that drawLayer draws into as it stands, so a view redraws no
    // more than those when it changes; all of the bounds unless the delegate knows better.
    virtual QList<QRectF> contentRects(const LayerNode &node) const;
    // Parts of the node's bounds that drawLayer covers with opaque pixels as it stands (before
    // the node's opacity), however the node is scaled, but for the pixels within a few of each
    // part's edges on the device, where a scaled picture's edge may blend; none unless the
    // delegate knows.
    virtual QList<QRectF> opaqueRects(const LayerNode &) const { return {}; }
};
