#pragma once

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
};
