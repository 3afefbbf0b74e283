// Cost of drawing one page through the layer tree: a 640 by 480 page of eight half-page
// layers, each drawing a picture, redrawn whole as every frame is.
#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "story/layers/TDLayer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
class PictureLayer : public TDLayer
{
public:
    explicit PictureLayer(const QImage &picture) : m_picture(picture) {}
    void drawLayer(LayerNode *layer, QPainter &context) override
    {
        LayerRenderer::drawImage(context, layer->bounds(), m_picture);
    }

private:
    QImage m_picture;
};
}

int main(int argc, char **argv)
{
    // Set before the application object exists, because Qt picks its platform plugin while
    // constructing it; any value already in the environment is replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage picture(512, 384, QImage::Format_ARGB32_Premultiplied);
    // Alpha 200 of 255 leaves the picture translucent, so what lies beneath must be blended in.
    picture.fill(QColor(120, 160, 200, 200));

    LayerNode root;
    root.setFrame(QRectF(0, 0, 640, 480));
    // Keeps the PictureLayer objects alive through the timed loop, since rendering calls back into
    // their drawLayer.
    std::vector<std::unique_ptr<PictureLayer>> layers;
    for (int i = 0; i < 8; ++i) {
        auto layer = std::make_unique<PictureLayer>(picture);
        layer->createGraphicLayer(root.bounds());
        // Offsets run from 0 to 0.35 of the page on both axes, less than the 0.5 layer size, so
        // even the first and last layers overlap.
        layer->graphicLayer()->setTransform(
            TDLayer::layoutTransform(QPointF(0.05 * i, 0.05 * i), QSizeF(0.5, 0.5), QSizeF(640, 480)));
        layer->graphicLayer()->setOpacity(0.8);
        root.addChild(layer->graphicLayer());
        layers.push_back(std::move(layer));
    }

    QImage frame(640, 480, QImage::Format_ARGB32_Premultiplied);
    const int frames = 300;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        // Clearing is part of the measured time; without it the translucent layers would build up
        // over the previous frame.
        frame.fill(Qt::black);
        LayerRenderer::render(root, frame);
    }
    // Nanoseconds to milliseconds, then the mean: 600,000,000 ns over 300 frames gives 2.00 ms.
    const double ms = timer.nsecsElapsed() / 1e6 / frames;
    std::printf("layer tree: %.2f ms per 640x480 frame of 8 picture layers (%d frames)\n", ms, frames);
    return 0;
}
