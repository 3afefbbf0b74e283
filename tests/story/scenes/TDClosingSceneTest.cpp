/*
 * Loads small closing scripts and checks which text layers updateText overwrites with the story's
 * names. Places count from zero over all layers, whatever their kind, and the other texts keep
 * what the script says.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "story/layers/TDTextLayer.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"

#include <gtest/gtest.h>

TEST(ClosingScene, NamesTheAuthorIllustratorAndReaderInPlacesOneThreeAndFive)
{
    TDStory story;
    story.setAuthor("Ada Author");
    story.setIllustrator("Ike Illustrator");
    story.setReader("Rea Reader");
    const auto textLayer = [](int i) {
        return QByteArray(R"(<layer type="text" content="line )") + QByteArray::number(i) + R"("/>)";
    };
    struct Case
    {
        // One expected text per layer, with an empty string for a layer that is no text. The
        // four-layer script ends before the reader's place, which must simply be skipped.
        QByteArray layers;
        QStringList shown;
    };
    const Case cases[] = {
        {textLayer(0) + textLayer(1) + textLayer(2) + textLayer(3) + textLayer(4) + textLayer(5) + textLayer(6),
         {"line 0", "Ada Author", "line 2", "Ike Illustrator", "line 4", "Rea Reader", "line 6"}},
        {textLayer(0) + textLayer(1) + textLayer(2) + textLayer(3), {"line 0", "Ada Author", "line 2", "Ike Illustrator"}},
        // A picture where a name would go is left alone.
        {textLayer(0) + R"(<layer type="image"/>)" + textLayer(2) + textLayer(3), {"line 0", "", "line 2", "Ike Illustrator"}},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        TDClosingScene scene;
        // Each case overwrites the same file, which works because the scene is loaded before the
        // next turn.
        scene.setScriptPath(writeFile(dir.filePath("closing.scriptlet"), "<scene>" + c.layers + "</scene>"));
        scene.load();
        scene.updateText(story);
        // Ends the test on a wrong count, before the loop indexes past the layers.
        ASSERT_EQ(scene.layers().size(), std::size_t(c.shown.size()));
        for (qsizetype i = 0; i < c.shown.size(); ++i) {
            auto *text = dynamic_cast<TDTextLayer *>(scene.layers()[i].get());
            EXPECT_EQ(text ? text->content() : QString(), c.shown[i]) << i;
        }
    }
    TDClosingScene closing;
    closing.setTitle("Closing");
    // The page number of a closing scene is its title.
    EXPECT_EQ(closing.pageNumber(), "Closing");
}
