#include "story/layers/TDProcessLayer.h"

#include "platform/layertree/LayerNode.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

TDProcessLayer::TDProcessLayer()
{
    // Always animated, so that every update reaches the layer.
    setIsAnimated(true);
}

TDProcessLayer::~TDProcessLayer() = default;

void TDProcessLayer::updateSubLayers()
{
    LayerNode *node = graphicLayer();
    const TDRecordScene *page = m_sourceScene ? m_sourceScene->currentScene() : nullptr;
    if (!node || !page)
        return;
    // An equal count is taken as the same layers: a layout that changes nothing re-parents nothing.
    if (node->children().size() == page->layers().size())
        return;
    while (!node->children().empty()) {
        LayerNode *child = node->children().front();
        child->setTransform(QTransform());
        child->removeFromParent();
    }
    for (const auto &layer : page->layers()) {
        if (LayerNode *child = layer->graphicLayer())
            node->addChild(child);
    }
}
