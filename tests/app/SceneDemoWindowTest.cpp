#include "app/SceneDemoWindow.h"
#include "platform/AppPaths.h"
#include "story/scenes/TDRecordScene.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QTemporaryDir>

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

// With the bundled story in the library, the start-up window shows its first page's pictures.
TEST(SceneDemoWindow, PlaysTheFirstPageOfALibraryStory)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    AppPaths::setApplicationSupport(support.path());
    TDStoryManager library;
    library.enumStories();
    AppPaths::setApplicationSupport(QString());
    TDStory *story = library.storyAtIndex(0);
    ASSERT_TRUE(story);
    ASSERT_FALSE(story->scenes().empty());

    SceneDemoWindow window(story->scenes().front().get(), 12.0);
    window.resize(800, 600);
    EXPECT_FALSE(window.scene().isEmpty());
    const QImage frame = window.renderFrame(1.0);
    int drawn = 0;
    for (int y = 0; y < frame.height(); y += 50)
        for (int x = 0; x < frame.width(); x += 50)
            drawn += frame.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(drawn, 100); // nearly all of the 16 x 12 probes land on the page's pictures
}
