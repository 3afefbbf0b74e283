/*
 * Checks a scene that replays a recorded page and shows that page's text. The scene is loaded from
 * its script, then given its times and the page; once it is hosted, its text layer holds the
 * page's words and drawing passes time down to the page's layers. The label test covers listed,
 * unlisted and absent pages.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <gtest/gtest.h>

namespace {
// Gives null if layer i is not a text layer; at() throws if there is no such layer. The scene
// keeps ownership.
TDTextLayer *text(const TDScene &scene, std::size_t i)
{
    return dynamic_cast<TDTextLayer *>(scene.layers().at(i).get());
}
}

TEST(TextScene, ShowsThePageTextBesideTheReplayedPage)
{
    QTemporaryDir dir;
    TDRecordScene page;
    page.setContent("Hazel found an acorn.");
    page.setStartStamp(12.0);
    page.setDuration(7.5);
    auto probe = std::make_unique<TimeLayer>();
    // The page owns the probe after the move, so this pointer is valid only while the page keeps
    // the layer.
    TimeLayer *pageTime = probe.get();
    page.appendLayer(std::move(probe));

    TDTextScene scene;
    scene.setScriptPath(writeFile(dir.filePath("t1.scriptlet"),
                                  R"(<scene><layer type="face"/><layer type="webcam"/><layer type="process"/>)"
                                  R"(<layer type="text" fontSize="0.1"><target type="rect" x1="0" y1="0.7" x2="1" y2="1"/></layer>)"
                                  R"(<layer type="stamp"/><layer type="image"/></scene>)"));
    scene.load();
    // The three elements before the text leave one layer, which puts the text at index 1, before
    // stamp and image.
    ASSERT_EQ(scene.layers().size(), 4u);
    EXPECT_EQ(text(scene, 1)->content(), "hello world");
    scene.setStartStamp(30.0);
    scene.setDuration(7.5);
    scene.compositeScene()->setStartStamp(30.0);
    scene.compositeScene()->setDuration(7.5);
    scene.appendSceneSegment(&page);

    SceneHost host(scene, 64, 48);
    EXPECT_EQ(text(scene, 1)->content(), "Hazel found an acorn.");
    EXPECT_FALSE(text(scene, 1)->textImage().isNull());
    EXPECT_EQ(scene.layers()[0]->graphicLayer()->children().size(), 1u);
    // Drops times recorded during setup, so that only the next draw counts.
    pageTime->times.clear();
    host.draw(31.0);
    ASSERT_EQ(pageTime->times.size(), 1u);
    // 31 - 30 = 1: the page's layer gets time from the start of the replay, not from the page's
    // own start at 12.
    EXPECT_DOUBLE_EQ(pageTime->times[0], 1.0);
    EXPECT_TRUE(scene.isContainedInScene(30.0));
    EXPECT_TRUE(scene.isContainedInScene(37.49));
    EXPECT_FALSE(scene.isContainedInScene(37.5));

    // Without a page there is no text to show and nothing to replay.
    TDTextScene empty;
    empty.setScriptPath(scene.scriptPath());
    empty.load();
    SceneHost emptyHost(empty, 64, 48);
    EXPECT_EQ(text(empty, 1)->content(), QString());
    const QImage frame = emptyHost.draw(1.0);
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            ASSERT_EQ(opaquePixel(frame, x, y), 0xFF000000u) << x << "," << y;
}

TEST(TextScene, LabelIsThatOfTheReplayedPage)
{
    auto story = storyWithPages(3);
    TDRecordScene stray;
    struct Case
    {
        TDRecordScene *page;
        const char *title;
        const char *label;
    };
    // A listed page gives its own number whatever the title, except that "Dedication" wins on the
    // first page. An unlisted or null page leaves the scene's title.
    const Case cases[] = {
        {story->scenes()[2].get(), "Page title", "Page 3"},
        {story->scenes()[0].get(), "Dedication", "Dedication"},
        {story->scenes()[0].get(), "Hazel", "Page 1"},
        {&stray, "Hazel", "Hazel"},
        {nullptr, "Alone", "Alone"},
    };
    for (const Case &c : cases) {
        TDTextScene scene;
        scene.setStory(story.get());
        scene.setTitle(c.title);
        scene.appendSceneSegment(c.page);
        EXPECT_EQ(scene.pageNumber(), c.label) << c.title;
    }
}
