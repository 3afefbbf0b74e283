/*
 * Checks TDLayer without a scene or script file by handing it parsed elements directly and then
 * calling its layout and update steps. Elements only fill the initial values and the animation
 * list; updateLayout turns the initial values into the current ones, and update applies the
 * animations for a given time. Animation also needs a node from createGraphicLayer, so the usual
 * order is elements, node, layout, update. Results are read back from the layer, from its node's
 * opacity and transform, or from rendered pixels.
 */
#include "tests/story/SceneFixtures.h"

#include "platform/layertree/LayerNode.h"
#include "platform/SystemLog.h"
#include "story/layers/TDLayer.h"

#include <gtest/gtest.h>

namespace {
void anim(TDLayer &layer, const char *target, double start, double end, double from, double to)
{
    // Numbers are passed as text because the layer receives its attributes as strings, just as it
    // would from a script.
    layer.parserDidStartElement(QStringLiteral("anim"),
                                {{"type", "linear"},
                                 {"target", QString::fromLatin1(target)},
                                 {"start", QString::number(start)},
                                 {"end", QString::number(end)},
                                 {"from", QString::number(from)},
                                 {"to", QString::number(to)}});
}

void rect(TDLayer &layer, double x1, double y1, double x2, double y2)
{
    // The script gives two corners, while the layer keeps a position and a size: y1 0.2 and y2 0.6
    // become a height of 0.4.
    layer.parserDidStartElement(QStringLiteral("target"),
                                {{"type", "rect"},
                                 {"x1", QString::number(x1)},
                                 {"y1", QString::number(y1)},
                                 {"x2", QString::number(x2)},
                                 {"y2", QString::number(y2)}});
}

// A layer shown on an 800 by 600 page and laid out.
void showOnPage(TDLayer &layer)
{
    // The node has to come first, since update moves no animation on a layer that has none.
    layer.createGraphicLayer(QRectF(0, 0, 800, 600));
    layer.updateLayout(0);
}
}

TEST(TDLayer, StartsCoveringThePageAndReadsItsScriptElements)
{
    TDLayer layer;
    EXPECT_EQ(layer.alpha(), 1.0f);
    EXPECT_EQ(layer.initialSize(), QSizeF(1, 1));
    EXPECT_FALSE(layer.isAnimated());
    EXPECT_EQ(layer.graphicLayer(), nullptr);

    layer.parserDidStartElement(QStringLiteral("anim"), {{"type", "ease"}, {"target", "alpha"}});
    layer.parserDidStartElement(QStringLiteral("anim"), {{"type", "linear"}, {"start", "1"}});
    EXPECT_FALSE(layer.isAnimated()); // wrong type; no target

    // A start that is not a number reads as 0 and does not cause the animation to be dropped.
    layer.parserDidStartElement(QStringLiteral("anim"),
                                {{"type", "linear"}, {"target", ""}, {"start", "x"}, {"to", "0.1"}});
    ASSERT_EQ(layer.animations().size(), 1u);
    EXPECT_TRUE(layer.isAnimated()); // an empty target still counts
    EXPECT_EQ(layer.animations()[0].startStamp(), 0.0);
    EXPECT_EQ(layer.animations()[0].toValue(), 0.1f);

    // Only the first of these counts: a map effect without an alpha leaves the value as it was,
    // and a tint effect is not read for one.
    layer.parserDidStartElement(QStringLiteral("effect"), {{"type", "map"}, {"alpha", "0.4"}});
    layer.parserDidStartElement(QStringLiteral("effect"), {{"type", "map"}});
    layer.parserDidStartElement(QStringLiteral("effect"), {{"type", "tint"}, {"alpha", "0.9"}});
    EXPECT_EQ(layer.initialAlpha(), 0.4f);
    rect(layer, 0.1, 0.2, 0.3, 0.6);
    // A face target is ignored by the plain layer, so x stays at 0.1 and does not become 0.9.
    layer.parserDidStartElement(QStringLiteral("target"), {{"type", "face"}, {"x1", "0.9"}});
    EXPECT_FLOAT_EQ(layer.initialPosition().x(), 0.1f);
    EXPECT_FLOAT_EQ(layer.initialSize().height(), 0.4f);
    // Read values wait for the layout.
    EXPECT_EQ(layer.alpha(), 1.0f);
    layer.updateLayout(0);
    EXPECT_EQ(layer.alpha(), 0.4f);
    EXPECT_EQ(layer.position(), layer.initialPosition());
}

TEST(TDLayer, CreatesItsNodeWithThePageAsFrameAndItselfAsDelegate)
{
    TDLayer layer;
    layer.createGraphicLayer(QRectF(10, 20, 640, 480));
    ASSERT_NE(layer.graphicLayer(), nullptr);
    EXPECT_EQ(layer.graphicLayer()->delegate(), &layer);
    EXPECT_EQ(layer.graphicLayer()->frame(), QRectF(10, 20, 640, 480));
    EXPECT_EQ(layer.sceneBounds(), QRectF(10, 20, 640, 480));
    // A rectangle covering the whole page needs no movement or scaling, whatever the page size.
    EXPECT_TRUE(TDLayer::layoutTransform({0, 0}, {1, 1}, {640, 480}).isIdentity());
}

TEST(TDLayer, TwoAlphaAnimationsPickTheActiveOneElseTheLatestStart)
{
    TDLayer layer;
    anim(layer, "alpha", 1, 2, 0, 1);
    anim(layer, "alpha", 5, 6, 1, 0);
    showOnPage(layer);
    // At 1.5 and 5.5 s one animation is active and halfway through. At the other times none is,
    // and the one starting at 5 s decides: it holds its from-value 1 before it runs and its
    // to-value 0 after.
    const struct
    {
        double time;
        float alpha;
    } steps[] = {{0.5, 1.0f}, {1.5, 0.5f}, {3, 1.0f}, {5.5, 0.5f}, {7, 0.0f}};
    for (const auto &step : steps) {
        layer.update(step.time);
        EXPECT_FLOAT_EQ(layer.alpha(), step.alpha) << step.time;
        EXPECT_FLOAT_EQ(layer.graphicLayer()->opacity(), step.alpha) << step.time;
    }
}

TEST(TDLayer, FinishedAnimationsThatStartedAtZeroHoldTheirEndValue)
{
    TDLayer layer;
    anim(layer, "alpha", 0, 2, 0, 1);
    anim(layer, "x1", 0, 2, 0.0, 0.5);
    anim(layer, "y2", 0, 2, 1.0, 0.5);
    showOnPage(layer);
    layer.update(1);
    EXPECT_FLOAT_EQ(layer.alpha(), 0.5f);
    EXPECT_FLOAT_EQ(layer.position().x(), 0.25f);
    // Past the stop at 2 s the values must stay at the end: x1 at 0.5, and y2 at 0.5, which leaves
    // a height of 0.5 above the unmoved lower edge.
    layer.update(3);
    EXPECT_FLOAT_EQ(layer.alpha(), 1.0f);
    EXPECT_FLOAT_EQ(layer.position().x(), 0.5f);
    EXPECT_FLOAT_EQ(layer.size().height(), 0.5f);
}

TEST(TDLayer, EdgeAnimationsKeepTheOtherEdgesAtTheScriptRectangle)
{
    TDLayer layer;
    rect(layer, 0.2, 0.1, 0.6, 0.5);
    anim(layer, "x1", 1, 2, 0.0, 0.4);
    anim(layer, "x1", 1.5, 3, 0.9, 0.9); // overlaps: the earlier active one wins
    showOnPage(layer);
    // Both x1 animations are active now. The first is halfway from 0 to 0.4, so x is 0.2 and the
    // width 0.6 - 0.2 = 0.4.
    layer.update(1.5);
    EXPECT_FLOAT_EQ(layer.position().x(), 0.2f);
    EXPECT_FLOAT_EQ(layer.size().width(), 0.4f); // right edge stays at 0.6
    EXPECT_FLOAT_EQ(layer.position().y(), 0.1f);
    EXPECT_FLOAT_EQ(layer.size().height(), 0.4f);
    layer.update(2); // the first has stopped, the second is active
    EXPECT_FLOAT_EQ(layer.position().x(), 0.9f);
    // The left edge has passed the fixed right edge: 0.6 - 0.9 = -0.3. The width is kept negative
    // and not clamped to 0.
    EXPECT_FLOAT_EQ(layer.size().width(), -0.3f);
}

TEST(TDLayer, UnknownTargetsAnimateNothing)
{
    TDLayer layer;
    rect(layer, 0.25, 0.25, 0.75, 0.75);
    anim(layer, "x", 0, 10, 0, 1);
    // Target names are case-sensitive, so "Alpha" is as unknown as "x", though both still make the
    // layer count as animated.
    anim(layer, "Alpha", 0, 10, 0, 1);
    showOnPage(layer);
    // Taken after the layout, so any later difference could only come from the update.
    const QTransform placed = layer.graphicLayer()->transform();
    EXPECT_TRUE(layer.isAnimated());
    layer.update(5);
    EXPECT_EQ(layer.graphicLayer()->transform(), placed);
    EXPECT_EQ(layer.alpha(), 1.0f);
}

TEST(TDLayer, WithoutANodeOnlyTheStoredValuesChange)
{
    TDLayer layer;
    rect(layer, 0.5, 0.5, 1, 1);
    anim(layer, "alpha", 0, 1, 0, 1);
    layer.updateLayout(0);
    layer.update(0.5);
    EXPECT_EQ(layer.position(), QPointF(0.5, 0.5));
    EXPECT_EQ(layer.alpha(), 1.0f); // no node: no animation step
}

TEST(TDLayer, EdgeAnimationsFollowAResizedPage)
{
    FillLayer layer(Qt::red, Qt::red);
    rect(layer, 0, 0, 0.5, 1);
    // Equal from and to values pin the edges at 0.5 and 1, so the rectangle moves from the page's
    // left half to its right half.
    anim(layer, "x1", 0, 1, 0.5, 0.5);
    anim(layer, "x2", 0, 1, 1, 1);
    layer.createGraphicLayer(QRectF(0, 0, 100, 100));
    LayerNode root;
    root.setFrame(QRectF(0, 0, 200, 100));
    root.addChild(layer.graphicLayer());
    // The page grows from 100 to 200 wide before the layout. The right half is then columns 100 to
    // 199; with the old width it would have been 50 to 99.
    layer.graphicLayer()->setFrame(root.bounds());
    layer.updateLayout(0);
    layer.update(0.5);
    const QImage image = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(opaquePixel(image, 99, 50), 0xFF000000u);
    EXPECT_EQ(opaquePixel(image, 101, 50), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(image, 199, 50), 0xFFFF0000u);
}

TEST(TDLayer, OnlyLayersThatAskForItLogAlphaSteps)
{
    struct LoggingLayer : TDLayer
    {
        LoggingLayer() { m_logsAlphaSteps = true; }
    };
    QStringList lines;
    SystemLog::setSink([&](const QString &line) { lines << line; });
    TDLayer quiet;
    LoggingLayer loud;
    // The casts give both list entries the same pointer type, without which the initializer list
    // could not be deduced.
    for (TDLayer *layer : {static_cast<TDLayer *>(&quiet), static_cast<TDLayer *>(&loud)}) {
        anim(*layer, "alpha", 0, 2, 0, 1);
        showOnPage(*layer);
        layer->update(0.5);
    }
    // Each alpha animation is logged once as it takes over (the fade-out does from 2 s, holding its
    // start until it runs), not at every frame it draws.
    anim(loud, "alpha", 5, 6, 1, 0);
    // The fade-in is still the active one at 0.75 and 1.0, so nothing is logged until 2.0, when it
    // stops and the fade-out takes over at its from-value 1.
    for (double time : {0.75, 1.0, 2.0, 3.0, 5.25, 5.5, 7.0})
        loud.update(time);
    SystemLog::setSink({});
    EXPECT_EQ(lines, (QStringList{"animator alpha: 0.50, 0.250", "animator alpha: 2.00, 1.000"}));
}
