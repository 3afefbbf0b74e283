#include "tests/story/SceneFixtures.h"

#include "tests/support/Fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

// The start-up window's page: it must load into layers and move over its loop.
TEST(BundledDemoScript, LoadsAnimatedLayersThatMove)
{
    TDScene scene;
    scene.setScriptPath(QDir(Fixtures::resourcesDir()).filePath(QStringLiteral("Demo/demo.xml")));
    scene.load();
    ASSERT_EQ(scene.layers().size(), 4u);
    EXPECT_TRUE(scene.isAnimated());

    SceneHost host(scene, 400, 300);
    scene.layers()[3]->graphicLayer()->setBackgroundColor(Qt::red); // the sliding box
    const QImage start = host.draw(0.0);
    const QImage middle = host.draw(4.0);
    // Its box (x 0.05..0.25, y 0.5..0.7 at the start) slides to the right by 4 s.
    EXPECT_EQ(opaquePixel(start, 60, 180), 0xFFFF0000u);
    EXPECT_NE(opaquePixel(middle, 60, 180), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(middle, 340, 180), 0xFFFF0000u);
}
