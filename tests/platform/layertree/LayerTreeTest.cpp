#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Draws whatever the test hands it, in the node's local coordinates.
class DrawingDelegate : public LayerDelegate
{
public:
    explicit DrawingDelegate(std::function<void(LayerNode *, QPainter &)> draw) : m_draw(std::move(draw)) {}
    void drawLayer(LayerNode *layer, QPainter &context) override { m_draw(layer, context); }

private:
    std::function<void(LayerNode *, QPainter &)> m_draw;
};

QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;

// A root of the given size, as a host's page would be.
void makeRoot(LayerNode &root, qreal width, qreal height)
{
    root.setFrame(QRectF(0, 0, width, height));
}
}

TEST(LayerTree, NodeHasOneParentAndDetachesWhenAddedElsewhere)
{
    LayerNode first, second, child, grandChild;
    first.addChild(&child);
    child.addChild(&grandChild);
    second.addChild(&child);
    EXPECT_TRUE(first.children().empty());
    ASSERT_EQ(second.children().size(), 1u);
    EXPECT_EQ(child.parent(), &second);

    // A node never becomes its own ancestor.
    grandChild.addChild(&second);
    EXPECT_EQ(second.parent(), nullptr);

    // Re-adding moves it to the top of its siblings.
    LayerNode sibling;
    second.addChild(&sibling);
    second.addChild(&child);
    EXPECT_EQ(second.children().back(), &child);
    EXPECT_EQ(second.children().size(), 2u);

    {
        LayerNode temporary;
        temporary.addChild(&grandChild);
    }
    EXPECT_EQ(grandChild.parent(), nullptr);
    child.removeFromParent();
    EXPECT_EQ(second.children(), std::vector<LayerNode *>{&sibling});
}

TEST(LayerTree, ReparentedNodeIsDrawnOnlyUnderItsNewParent)
{
    LayerNode root, left, right, box;
    makeRoot(root, 100, 50);
    left.setFrame(QRectF(0, 0, 50, 50));
    right.setFrame(QRectF(50, 0, 50, 50));
    root.addChild(&left);
    root.addChild(&right);
    box.setFrame(QRectF(10, 10, 20, 20));
    box.setBackgroundColor(Qt::red);
    left.addChild(&box);
    right.addChild(&box);
    const QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 20, 25), kBlack);
    EXPECT_EQ(pixel(image, 70, 25), kRed);
}

TEST(LayerTree, FrameIgnoresTransformWhenSetAndBoundsTransformedWhenRead)
{
    LayerNode node;
    node.setTransform(QTransform::fromScale(2, 2));
    node.setFrame(QRectF(100, 50, 100, 50));
    EXPECT_EQ(node.bounds().size(), QSizeF(100, 50));
    EXPECT_EQ(node.position(), QPointF(150, 75));
    EXPECT_EQ(node.frame(), QRectF(50, 25, 200, 100));

    // Drawn, the node covers its transformed frame: scaled about its centre.
    LayerNode root;
    makeRoot(root, 400, 200);
    node.setBackgroundColor(Qt::red);
    root.addChild(&node);
    const QImage image = LayerRenderer::image(root, Qt::black);
    const int top = 200 - 125; // y up: the frame spans 25..125 from the bottom
    EXPECT_EQ(pixel(image, 50, top), kRed);
    EXPECT_EQ(pixel(image, 249, 200 - 26), kRed);
    EXPECT_EQ(pixel(image, 49, top + 10), kBlack);
    EXPECT_EQ(pixel(image, 250, top + 10), kBlack);
    EXPECT_EQ(pixel(image, 100, top - 1), kBlack);
}

TEST(LayerTree, OpacityMultipliesDownTheTree)
{
    LayerNode root, parent, child;
    makeRoot(root, 20, 20);
    parent.setFrame(QRectF(0, 0, 20, 20));
    parent.setOpacity(0.5);
    child.setFrame(QRectF(0, 0, 10, 20));
    child.setOpacity(0.5);
    DrawingDelegate white([](LayerNode *layer, QPainter &p) { p.fillRect(layer->bounds(), Qt::white); });
    child.setDelegate(&white);
    root.addChild(&parent);
    parent.addChild(&child);
    const QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_NEAR(qRed(image.pixel(5, 10)), 64, 2);
    EXPECT_EQ(pixel(image, 15, 10), kBlack);

    // A transparent parent hides its whole subtree.
    parent.setOpacity(0.0);
    EXPECT_EQ(pixel(LayerRenderer::image(root, Qt::black), 5, 10), kBlack);
}

TEST(LayerTree, OwnDrawingIsClippedToBoundsChildrenOnlyWithMasksToBounds)
{
    LayerNode root, parent, child;
    makeRoot(root, 100, 100);
    parent.setFrame(QRectF(25, 25, 50, 50));
    DrawingDelegate spill([](LayerNode *, QPainter &p) { p.fillRect(QRectF(-100, -100, 400, 400), Qt::red); });
    parent.setDelegate(&spill);
    child.setFrame(QRectF(40, 0, 30, 30)); // reaches past the parent's right edge
    child.setBackgroundColor(Qt::blue);
    root.addChild(&parent);
    parent.addChild(&child);

    QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 10, 50), kBlack); // the delegate's spill is clipped
    EXPECT_EQ(pixel(image, 30, 50), kRed);
    EXPECT_EQ(pixel(image, 90, 60), kBlue); // the child is not

    parent.setMasksToBounds(true);
    image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 90, 60), kBlack);
    EXPECT_EQ(pixel(image, 70, 60), kBlue);
    EXPECT_EQ(pixel(image, 10, 50), kBlack);
}

TEST(LayerTree, LocalYPointsUpAndImagesStayUpright)
{
    LayerNode root, corner, picture;
    makeRoot(root, 100, 100);
    corner.setFrame(QRectF(0, 0, 10, 10)); // bottom left
    corner.setBackgroundColor(Qt::red);
    root.addChild(&corner);

    // A picture red above, blue below, drawn over the whole node.
    QImage upright(4, 4, QImage::Format_ARGB32);
    upright.fill(Qt::blue);
    for (int x = 0; x < 4; ++x) {
        upright.setPixel(x, 0, kRed);
        upright.setPixel(x, 1, kRed);
    }
    picture.setFrame(QRectF(50, 0, 50, 100));
    DrawingDelegate drawPicture([&](LayerNode *layer, QPainter &p) {
        LayerRenderer::drawImage(p, layer->bounds(), upright);
    });
    picture.setDelegate(&drawPicture);
    root.addChild(&picture);

    const QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 5, 95), kRed);
    EXPECT_EQ(pixel(image, 5, 5), kBlack);
    EXPECT_EQ(pixel(image, 75, 10), kRed);
    EXPECT_EQ(pixel(image, 75, 90), kBlue);
}

TEST(LayerTree, MirroringTransformFlipsContentAboutTheCentre)
{
    LayerNode root, node;
    makeRoot(root, 100, 10);
    node.setFrame(QRectF(0, 0, 100, 10));
    node.setTransform(QTransform::fromScale(-1, 1));
    DrawingDelegate leftRed([](LayerNode *layer, QPainter &p) {
        p.fillRect(QRectF(0, 0, layer->bounds().width() / 2, 10), Qt::red);
        p.fillRect(QRectF(layer->bounds().width() / 2, 0, layer->bounds().width() / 2, 10), Qt::blue);
    });
    node.setDelegate(&leftRed);
    root.addChild(&node);
    const QImage image = LayerRenderer::image(root);
    EXPECT_EQ(pixel(image, 10, 5), kBlue);
    EXPECT_EQ(pixel(image, 90, 5), kRed);
}

TEST(LayerTree, SubtreeRendersInItsOwnCoordinatesInOneCall)
{
    LayerNode root, page, mark;
    makeRoot(root, 400, 300);
    page.setFrame(QRectF(100, 100, 40, 30));
    page.setTransform(QTransform::fromScale(3, 3));
    page.setBackgroundColor(Qt::blue);
    mark.setFrame(QRectF(0, 20, 10, 10)); // top left of the page
    mark.setBackgroundColor(Qt::red);
    root.addChild(&page);
    page.addChild(&mark);

    QImage image = LayerRenderer::image(page);
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(pixel(image, 5, 5), kRed);
    EXPECT_EQ(pixel(image, 35, 25), kBlue);
    page.setOpacity(0.5); // its own opacity still applies
    image = LayerRenderer::image(page);
    EXPECT_NEAR(qAlpha(image.pixel(35, 25)), 128, 2);
    EXPECT_FALSE(page.needsDisplay());
    page.setNeedsDisplay();
    EXPECT_TRUE(page.needsDisplay());
    LayerRenderer::image(root);
    EXPECT_FALSE(page.needsDisplay());
}

// A host drawing into a high-density image (two pixels per point) gets the same picture, finer.
TEST(LayerTree, RendersIntoHighDensityImagesAtTheirLogicalSize)
{
    LayerNode root, bottom;
    makeRoot(root, 10, 10);
    bottom.setFrame(QRectF(0, 0, 10, 5)); // y up: the lower half
    bottom.setBackgroundColor(Qt::red);
    root.addChild(&bottom);

    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    LayerRenderer::render(root, image);
    EXPECT_EQ(pixel(image, 10, 15), kRed);
    EXPECT_EQ(pixel(image, 10, 19), kRed);
    EXPECT_EQ(pixel(image, 10, 5), kBlack);
}

TEST(LayerTree, HiddenSubtreesAreNotDrawnAndBordersLieInsideTheBounds)
{
    LayerNode root, box, inner;
    makeRoot(root, 40, 40);
    box.setFrame(QRectF(10, 10, 20, 20));
    box.setBackgroundColor(Qt::blue);
    box.setBorderColor(Qt::red);
    box.setBorderWidth(2);
    inner.setFrame(QRectF(0, 0, 5, 5));
    inner.setBackgroundColor(Qt::white);
    root.addChild(&box);
    box.addChild(&inner);

    QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 10, 15), kRed);  // the border's outer column
    EXPECT_EQ(pixel(image, 11, 15), kRed);
    EXPECT_EQ(pixel(image, 12, 15), kBlue); // inside it
    EXPECT_EQ(pixel(image, 9, 15), kBlack);
    EXPECT_EQ(pixel(image, 12, 27), 0xFFFFFFFFu); // the child, bottom left of the box

    box.setHidden(true);
    image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(pixel(image, 15, 15), kBlack);
    EXPECT_EQ(pixel(image, 12, 27), kBlack);
}

// A picture drawn at its own size on whole pixels is copied pixel for pixel, upright, in place
// and with the node's opacity; half a pixel off the grid it is still drawn upright there.
TEST(LayerTree, PictureAtItsOwnSizeIsCopiedUprightInPlace)
{
    QImage art(8, 6, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            art.setPixel(x, y, qRgb(30 * x, 40 * y, 200));
    const std::pair<QRectF, qreal> cases[] = {
        {QRectF(3, 2, 8, 6), 1.0}, {QRectF(3, 2, 8, 6), 0.5}, {QRectF(3.5, 2, 8, 6), 1.0}};
    for (const auto &[frame, opacity] : cases) {
        LayerNode root, picture;
        makeRoot(root, 20, 12);
        picture.setFrame(frame);
        picture.setOpacity(opacity);
        DrawingDelegate draw([&](LayerNode *layer, QPainter &p) { LayerRenderer::drawImage(p, layer->bounds(), art); });
        picture.setDelegate(&draw);
        root.addChild(&picture);
        const QImage image = LayerRenderer::image(root, Qt::black);
        // y up in the tree: the frame's top edge at y = 8 is image row 12 - 8.
        const int left = 3, top = 4;
        const bool onPixels = frame.left() == 3;
        for (int y = 0; y < 6; ++y) {
            for (int x = 1; x < 7; ++x) {
                const QColor shown = image.pixelColor(left + x, top + y);
                if (onPixels) {
                    EXPECT_NEAR(shown.red(), 30 * x * opacity, 1.5) << x << "," << y << " at opacity " << opacity;
                    EXPECT_NEAR(shown.green(), 40 * y * opacity, 1.5) << x << "," << y << " at opacity " << opacity;
                } else {
                    EXPECT_NEAR(shown.green(), 40 * y, 1.5) << x << "," << y << " off the grid";
                }
            }
        }
        EXPECT_EQ(pixel(image, 1, 5), kBlack);
        EXPECT_EQ(pixel(image, 15, 5), kBlack);
    }
}

namespace {
class OpaqueDelegate : public LayerDelegate
{
public:
    void drawLayer(LayerNode *, QPainter &) override {}
    bool fillsBoundsOpaquely(const LayerNode &) const override { return true; }
};
class HoldingDelegate : public LayerDelegate
{
public:
    void drawLayer(LayerNode *, QPainter &) override {}
    bool drawsOwnContent() const override { return false; }
};
}

// The part of the view that the bottom of a tree covers opaquely, so nothing need be drawn under
// it: whole pixels inside an opaque picture, cropped by a holder that masks, and none at all
// where the bottom is see-through, faded, hidden or draws something of its own first.
TEST(LayerTree, OpaqueBottomIsTheWholePixelsTheBottomPictureCovers)
{
    OpaqueDelegate opaque;
    HoldingDelegate holding;
    DrawingDelegate drawing([](LayerNode *, QPainter &) {});
    struct Case
    {
        const char *name;
        LayerDelegate *holder; // null: the picture lies straight under the root
        bool masks;
        qreal pictureOpacity;
        bool hidden;
        QRect expected;
    };
    const QRect none;
    const std::vector<Case> cases = {
        {"under the root", nullptr, false, 1.0, false, QRect(11, 21, 99, 49)},
        {"faded", nullptr, false, 0.5, false, none},
        {"hidden", nullptr, false, 1.0, true, none},
        {"in a holder that masks", &holding, true, 1.0, false, QRect(11, 21, 39, 49)},
        {"in a holder that does not", &holding, false, 1.0, false, QRect(11, 21, 99, 49)},
        {"in a holder that draws", &drawing, true, 1.0, false, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayerNode root, holder, picture;
        root.setFrame(QRectF(0, 0, 200, 100));
        picture.setDelegate(&opaque);
        picture.setFrame(QRectF(10.5, 20.5, 100, 50)); // half pixels: the edges are blended
        picture.setOpacity(c.pictureOpacity);
        picture.setHidden(c.hidden);
        if (c.holder) {
            holder.setDelegate(c.holder);
            holder.setFrame(QRectF(0, 0, 50, 100));
            holder.setMasksToBounds(c.masks);
            holder.addChild(&picture);
            root.addChild(&holder);
        } else {
            root.addChild(&picture);
        }
        EXPECT_EQ(LayerRenderer::opaqueBottom(root, QTransform()), c.expected);
    }
}
