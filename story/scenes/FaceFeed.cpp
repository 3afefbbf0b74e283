#include "story/scenes/FaceFeed.h"

#include "platform/layertree/LayerNode.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

void FaceFeed::feedPage(const TDScene &page, const QImage &faceImage, const QRectF &faceRect, const TDFace &face)
{
    for (const auto &layer : page.layers()) {
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get())) {
            // One level deep: a process layer inside the source page gets nothing.
            const TDCompositeScene *source = process->sourceScene().get();
            if (const TDRecordScene *inner = source ? source->currentScene() : nullptr)
                for (const auto &innerLayer : inner->layers())
                    if (!dynamic_cast<TDProcessLayer *>(innerLayer.get()))
                        feedLayer(innerLayer.get(), faceImage, faceRect, face);
            continue;
        }
        feedLayer(layer.get(), faceImage, faceRect, face);
    }
}

bool FaceFeed::feedLayer(TDLayer *layer, const QImage &faceImage, const QRectF &faceRect, const TDFace &face)
{
    if (!layer->takeFace(faceImage, faceRect, face))
        return false;
    if (LayerNode *node = layer->graphicLayer())
        node->setNeedsDisplay();
    return true;
}
