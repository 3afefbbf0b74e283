#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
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
    QImage m_picture;
};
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
