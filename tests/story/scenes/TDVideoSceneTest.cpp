/*
 * Checks that a video scene has its one full-page layer without loading a script, and that the
 * layer follows the scene's clock once it is given a movie.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/MovieFixtures.h"
#include "platform/movie/VideoFrameReader.h"
#include "story/layers/TDVideoLayer.h"
#include "story/scenes/TDVideoScene.h"

#include <gtest/gtest.h>

TEST(VideoScene, OneWholePageLayerThatShowsTheMovie)
{
    TDVideoScene scene;
    scene.setTitle("Story Opening");
    EXPECT_EQ(scene.pageNumber(), "Story Opening");
    EXPECT_FALSE(scene.isEmpty());
    ASSERT_EQ(scene.layers().size(), 1u);
    ASSERT_NE(scene.videoLayer(), nullptr);
    EXPECT_EQ(scene.videoLayer()->initialPosition(), QPointF(0, 0));
    EXPECT_EQ(scene.videoLayer()->initialSize(), QSizeF(1, 1));
    EXPECT_EQ(scene.videoLayer()->initialAlpha(), 1.0f);

    // Given a movie, the layer shows its frame at the scene's own time.
    QTemporaryDir dir;
    MovieFixtures::Recipe recipe;
    recipe.frames = 30;
    recipe.soundSeconds = 0;
    ASSERT_EQ(MovieFixtures::write(dir.filePath("cut.mov"), recipe), QString());
    scene.videoLayer()->setMovie(VideoFrameReader::open(dir.filePath("cut.mov")));
    scene.setStartStamp(50.0);
    scene.setDuration(1.0);
    SceneHost host(scene, 160, 120);
    // 50.5 is half a second after the start at 50, halfway through the scene's one second, which
    // is frame 15 of the 30.
    EXPECT_EQ(MovieFixtures::frameNumber(host.draw(50.5)), 15);
}
