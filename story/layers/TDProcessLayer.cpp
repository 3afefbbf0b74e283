#include "story/layers/TDProcessLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerTransaction.h"
#include "story/layers/TDImageLayer.h"

namespace {
TDDoubleAnimation fade(double start, double stop, float from, float to)
{
    TDDoubleAnimation animation;
    animation.setStartStamp(start);
    animation.setStopStamp(stop);
    animation.setFromValue(from);
    animation.setToValue(to);
    animation.setTarget(QStringLiteral("alpha"));
    return animation;
}
}

TDProcessLayer::TDProcessLayer()
{
    // Always animated, so that every update reaches the layer.
    setIsAnimated(true);
}

TDProcessLayer::~TDProcessLayer() = default;

void TDProcessLayer::createGraphicLayer(const QRectF &bounds)
{
    TDLayer::createGraphicLayer(bounds);
    // Artwork that enters the page from beside it would otherwise show beside the box.
    graphicLayer()->setMasksToBounds(true);
}

void TDProcessLayer::applyWalkOutAnimation()
{
    m_alphaAni1 = fade(1.0, 2.0, 1.0f, 0.0f);
    m_alphaAni2 = fade(4.5, 5.5, 0.0f, 1.0f);
}

float TDProcessLayer::walkOutAlpha(double time) const
{
    if (!m_alphaAni1)
        return 1.0f;
    if (m_alphaAni1->isActiveAt(time))
        return m_alphaAni1->valueAt(time);
    if (m_alphaAni2 && m_alphaAni2->isActiveAt(time))
        return m_alphaAni2->valueAt(time);
    // Between the fade-out's end and the fade-in's start the artwork is gone.
    if (m_alphaAni2 && m_alphaAni1->stopStamp() <= time && time < m_alphaAni2->startStamp())
        return 0.0f;
    return 1.0f;
}

const std::vector<std::unique_ptr<TDLayer>> *TDProcessLayer::hostedLayers() const
{
    return m_hostedPage ? m_hostedPage->currentLayers() : nullptr;
}

void TDProcessLayer::update(double time)
{
    TDLayer::update(time);
    const auto *page = hostedLayers();
    if (m_alphaAni1 && page) {
        LayerTransaction transaction;
        const float alpha = walkOutAlpha(time);
        for (const auto &layer : *page) {
            // Image and stamp artwork fades; whatever carries the face stays.
            auto *image = dynamic_cast<TDImageLayer *>(layer.get());
            if (!image || image->requiresFace())
                continue;
            image->setAlpha(alpha);
            if (LayerNode *node = image->graphicLayer())
                node->setOpacity(alpha);
        }
    }
    if (LayerNode *node = graphicLayer())
        node->setNeedsDisplay();
}

void TDProcessLayer::updateSubLayers()
{
    LayerNode *node = graphicLayer();
    const auto *page = hostedLayers();
    if (!node || !page)
        return;
    // An equal count is taken as the same layers: a layout that changes nothing re-parents nothing.
    if (node->children().size() == page->size())
        return;
    while (!node->children().empty()) {
        LayerNode *child = node->children().front();
        child->setTransform(QTransform());
        child->removeFromParent();
    }
    for (const auto &layer : *page) {
        if (LayerNode *child = layer->graphicLayer())
            node->addChild(child);
    }
}
