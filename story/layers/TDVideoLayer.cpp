/*
 * Stretches one stored picture over the layer; frames from the layer's own movie and frames handed
 * in by a host both pass through setVideoFrame(), which asks for the redraw.
 */
#include "story/layers/TDVideoLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/movie/VideoFrameReader.h"

#include <QPainter>

TDVideoLayer::TDVideoLayer() = default;

TDVideoLayer::~TDVideoLayer() = default;

void TDVideoLayer::drawLayer(LayerNode *layer, QPainter &context)
{
    if (m_videoFrame.isNull())
        return;
    LayerRenderer::drawImage(context, drawingBounds(layer, context), m_videoFrame);
}

void TDVideoLayer::update(double time)
{
    if (m_movie) {
        const QImage frame = m_movie->frameAt(time);
        // A null frame leaves the last picture standing instead of blanking the layer.
        if (!frame.isNull())
            setVideoFrame(frame);
    }
    TDLayer::update(time);
}

void TDVideoLayer::setVideoFrame(const QImage &frame)
{
    m_videoFrame = frame;
    // Without a node the frame is still kept for later drawing.
    if (LayerNode *node = graphicLayer())
        node->setNeedsDisplay();
}

bool TDVideoLayer::takeVideoFrame(const QImage &frame)
{
    setVideoFrame(frame);
    return true;
}

void TDVideoLayer::setMovie(std::unique_ptr<VideoFrameReader> movie)
{
    m_movie = std::move(movie);
}
