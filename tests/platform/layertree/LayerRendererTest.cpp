#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/PlacedCopies.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Draws the picture it is given, as it is at the time of drawing.
class PictureDelegate : public LayerDelegate
{
public:
    explicit PictureDelegate(const QImage &picture) : m_picture(picture) {}
    void drawLayer(LayerNode *layer, QPainter &context) override
    {
        LayerRenderer::drawImage(context, layer->bounds(), m_picture);
    }
    bool fillsBoundsOpaquely(const LayerNode &) const override { return !m_picture.hasAlphaChannel(); }

private:
    const QImage &m_picture;
};

// See-through at its edges, so the blend with what lies under it shows.
QImage picture()
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(6 * x, 8 * y, 200, x < 6 ? 40 * x : 255));
    return image;
}

QImage canvas()
{
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(4 * x, 5 * y, (x * y) % 256));
    return image;
}
}

// A run of frames drawn with copies shows the very pixels drawn without them, whether the
// picture stays, fades, is cut by a mask, slides, is painted over in place or hangs off the
// edge; and the still ones are drawn from copies.
TEST(PlacedCopies, FramesDrawnFromCopiesAreThePixelsDrawnWithout)
{
    struct Case
    {
        const char *name;
        QRectF frame;
        qreal opacity;
        bool masked;
        std::function<void(int frame, LayerNode &node, QImage &art)> change;
        bool copied;
    };
    const auto none = [](int, LayerNode &, QImage &) {};
    const Case cases[] = {
        {"still, scaled at a sub-pixel place", QRectF(5.3, 7.6, 23.7, 17.2), 1.0, false, none, true},
        {"still at its own size at half a pixel", QRectF(2.5, 3.5, 40, 30), 1.0, false, none, true},
        {"still, faded and cut by a mask", QRectF(5.3, 7.6, 47.1, 33.9), 0.6, true, none, true},
        {"sliding", QRectF(5.3, 7.6, 23.7, 17.2), 1.0, false,
         [](int frame, LayerNode &node, QImage &) { node.setFrame(QRectF(5.3 + 0.37 * frame, 7.6, 23.7, 17.2)); },
         false},
        {"painted over in place", QRectF(5.3, 7.6, 23.7, 17.2), 1.0, false,
         [](int frame, LayerNode &, QImage &art) {
             if (frame == 2)
                 art.fill(QColor(30, 90, 20, 128));
         },
         true},
        {"off the left edge", QRectF(-3.4, 7.6, 23.7, 17.2), 1.0, false, none, false},
    };
    for (const Case &c : cases) {
        QImage art = picture();
        PictureDelegate draw(art);
        LayerNode root, holder, node;
        root.setFrame(QRectF(0, 0, 64, 48));
        holder.setFrame(c.masked ? QRectF(10.5, 9.25, 30, 20) : QRectF(0, 0, 64, 48));
        holder.setMasksToBounds(c.masked);
        node.setFrame(c.masked ? c.frame.translated(-10.5, -9.25) : c.frame);
        node.setOpacity(c.opacity);
        node.setDelegate(&draw);
        holder.addChild(&node);
        root.addChild(&holder);
        PlacedCopies copies;
        for (int frame = 0; frame < 4; ++frame) {
            c.change(frame, node, art);
            QImage plain = canvas(), copied = canvas();
            LayerRenderer::render(root, plain);
            LayerRenderer::render(root, copied, copies);
            ASSERT_TRUE(copied == plain) << c.name << ", frame " << frame;
        }
        EXPECT_EQ(copies.heldBytes() > 0, c.copied) << c.name;
    }
}

// A frame drawn over the one before shows nothing of it: a root's background may be left out
// only where its bottom picture covers every pixel opaquely, and stays under one that leaves a
// pixel, sees through or is faded.
TEST(LayerRenderer, AFrameDrawnOverTheOneBeforeShowsNothingOfIt)
{
    QImage opaque(32, 24, QImage::Format_RGB32);
    opaque.fill(QColor(20, 120, 60));
    QImage seeThrough(32, 24, QImage::Format_ARGB32_Premultiplied);
    seeThrough.fill(QColor(20, 120, 60, 128));
    struct Case
    {
        const char *name;
        const QImage &picture;
        QRectF frame;
        qreal opacity;
    };
    const Case cases[] = {
        {"covering", opaque, QRectF(0, 0, 32, 24), 1.0},
        {"scaled over it", opaque, QRectF(-2.5, -1.5, 36.2, 27.1), 1.0},
        {"a pixel short", opaque, QRectF(1, 0, 31, 24), 1.0},
        {"half a pixel short", opaque, QRectF(0.5, 0, 31.5, 24), 1.0},
        {"see-through", seeThrough, QRectF(0, 0, 32, 24), 1.0},
        {"faded", opaque, QRectF(0, 0, 32, 24), 0.5},
    };
    for (const Case &c : cases) {
        PictureDelegate draw(c.picture);
        LayerNode root, page, picture;
        root.setFrame(QRectF(0, 0, 32, 24));
        root.setBackgroundColor(Qt::black);
        page.setFrame(root.frame());
        picture.setFrame(c.frame);
        picture.setOpacity(c.opacity);
        picture.setDelegate(&draw);
        page.addChild(&picture);
        root.addChild(&page);
        QImage fresh(32, 24, QImage::Format_ARGB32_Premultiplied), reused(32, 24, QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::black);
        reused.fill(QColor(255, 0, 255));
        LayerRenderer::render(root, fresh);
        LayerRenderer::render(root, reused);
        EXPECT_TRUE(reused == fresh) << c.name;
    }
}
