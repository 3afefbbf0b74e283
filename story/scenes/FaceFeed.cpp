/*
 * Offers one frame's face to a page layer by layer: a layer that hosts others is passed over in
 * favour of the layers inside it, and feedLayer marks the node of a layer that accepts the face.
 */
#include "story/scenes/FaceFeed.h"

#include "platform/layertree/LayerNode.h"
#include "story/layers/TDLayer.h"
#include "story/scenes/TDScene.h"

void FaceFeed::feedPage(const TDScene &page, const QImage &faceImage, const QRectF &faceRect, const TDFace &face)
{
    for (const auto &layer : page.layers()) {
        // One level deep: feedLayer passes nothing on, so a process layer inside the hosted
        // page gets nothing.
        if (const auto *hosted = layer->hostedLayers()) {
            for (const auto &innerLayer : *hosted)
                feedLayer(innerLayer.get(), faceImage, faceRect, face);
        } else {
            feedLayer(layer.get(), faceImage, faceRect, face);
        }
    }
}

bool FaceFeed::feedLayer(TDLayer *layer, const QImage &faceImage, const QRectF &faceRect, const TDFace &face)
{
    if (!layer->takeFace(faceImage, faceRect, face))
        return false;
    // A layer without a node yet has still taken the face, so the result stays true.
    if (LayerNode *node = layer->graphicLayer())
        node->setNeedsDisplay();
    return true;
}
