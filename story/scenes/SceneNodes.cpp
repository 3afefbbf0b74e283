/*
 * Moves a page's layer nodes in and out of a view's root. Both directions go through the same
 * helper, which clears a node's transform and unhooks it, so that a reused node does not keep the
 * placement of its last view.
 */
#include "story/scenes/SceneNodes.h"

#include "platform/layertree/LayerNode.h"
#include "story/layers/TDLayer.h"
#include "story/scenes/TDScene.h"

namespace {

void takeAway(LayerNode *node)
{
    node->setTransform(QTransform());
    node->removeFromParent();
}

}

void SceneNodes::attach(TDScene &scene, LayerNode &root, const QRectF &content)
{
    // The list is copied because removing a node from its parent changes the children being
    // walked.
    const std::vector<LayerNode *> previous = root.children();
    for (LayerNode *node : previous)
        takeAway(node);
    if (scene.isEmpty())
        scene.load();
    for (const auto &layer : scene.layers()) {
        if (LayerNode *node = layer->graphicLayer())
            takeAway(node);
        else
            layer->createGraphicLayer(content);
        LayerNode *node = layer->graphicLayer();
        // Nodes are added in layer order, which gives the stacking order.
        root.addChild(node);
        node->setNeedsDisplay();
    }
}

void SceneNodes::detach(const TDScene &scene)
{
    for (const auto &layer : scene.layers())
        if (LayerNode *node = layer->graphicLayer())
            takeAway(node);
}
