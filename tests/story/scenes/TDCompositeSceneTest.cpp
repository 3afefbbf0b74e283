#include "tests/story/SceneFixtures.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

#include <QPainter>

#include <gtest/gtest.h>

// The walk-out fades the hosted page's artwork out and back in; layers that carry the face,
// and layers of other kinds, keep their opacity.
TEST(ProcessLayer, WalkOutFadesOnlyFacelessArtwork)
{
    TDRecordScene page;
    page.appendLayer(std::make_unique<TDImageLayer>());
    auto following = std::make_unique<TDImageLayer>();
    following->parserDidStartElement("target", {{"type", "face"}, {"x2", "1"}, {"y2", "1"}});
    ASSERT_TRUE(following->requiresFace());
    page.appendLayer(std::move(following));
    page.appendLayer(std::make_unique<FillLayer>(Qt::red, Qt::red));
    for (const auto &layer : page.layers())
        layer->createGraphicLayer(QRectF(0, 0, 64, 48));

    auto composite = std::make_shared<TDCompositeScene>();
    composite->appendSourceScene(&page);
    composite->update(0);
    TDProcessLayer process;
    process.setSourceScene(composite);
    const auto opacity = [&](int i) { return page.layers()[i]->graphicLayer()->opacity(); };

    // Without the walk-out the hosted layers are left alone.
    page.layers()[0]->graphicLayer()->setOpacity(0.25);
    process.update(1.5);
    EXPECT_DOUBLE_EQ(opacity(0), 0.25);

    process.applyWalkOutAnimation();
    const std::pair<double, double> table[] = {{0.5, 1.0}, {1.0, 1.0}, {1.5, 0.5}, {2.0, 0.0}, {3.0, 0.0},
                                               {4.5, 0.0}, {5.0, 0.5}, {5.5, 1.0}, {6.0, 1.0}};
    for (const auto &[time, alpha] : table) {
        process.update(time);
        EXPECT_NEAR(opacity(0), alpha, 1e-6) << time;
        EXPECT_NEAR(page.layers()[0]->alpha(), alpha, 1e-6) << time;
        EXPECT_DOUBLE_EQ(opacity(1), 1.0) << time;
        EXPECT_DOUBLE_EQ(opacity(2), 1.0) << time;
    }
    // Applying it again replaces the pair rather than adding one.
    process.applyWalkOutAnimation();
    EXPECT_EQ(process.alphaAni1()->startStamp(), 1.0);
    EXPECT_EQ(process.alphaAni2()->stopStamp(), 5.5);
}

// A composite that was given no page has nothing to play: every operation is harmless and
// nothing is drawn.
TEST(CompositeScene, WithoutASourceDrawsNothing)
{
    TDCompositeScene composite;
    composite.setStartStamp(10.0);
    composite.update(11.0);
    composite.updateLayout(11.0, QRectF(0, 0, 32, 24));
    composite.refresh();
    EXPECT_EQ(composite.currentScene(), nullptr);
    EXPECT_FALSE(composite.isContainedInScene(11.0));

    QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    composite.drawLayer(nullptr, painter);
    painter.end();
    EXPECT_EQ(image.pixel(16, 12), 0u);

    TDProcessLayer process;
    process.setSourceScene(std::make_shared<TDCompositeScene>());
    process.createGraphicLayer(QRectF(0, 0, 32, 24));
    process.applyWalkOutAnimation();
    process.update(1.5);
    process.updateSubLayers();
    EXPECT_TRUE(process.graphicLayer()->children().empty());
}
