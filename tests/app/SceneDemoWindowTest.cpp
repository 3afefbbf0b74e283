#include "app/SceneDemoWindow.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

// The start-up window must come up from the bundle alone and actually animate its page.
TEST(SceneDemoWindow, DrawsTheBundledPageAndAnimatesIt)
{
    const QString script = AppPaths::pathForResource(QStringLiteral("demo"), QStringLiteral("xml"), QStringLiteral("Demo"));
    ASSERT_FALSE(script.isEmpty());
    SceneDemoWindow window(script, 8.0);
    window.resize(800, 600);
    EXPECT_FALSE(window.scene().isEmpty());

    const QImage start = window.renderFrame(0.0);
    const QImage later = window.renderFrame(3.0);
    ASSERT_FALSE(start.isNull());
    EXPECT_EQ(start.size(), later.size());
    EXPECT_NE(start, later);
    // The sky fills the top of the page: not the black of an empty render.
    EXPECT_NE(start.pixelColor(start.width() / 2, 10), QColor(Qt::black));
}
