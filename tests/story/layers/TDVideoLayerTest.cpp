#include "tests/story/SceneFixtures.h"
#include "tests/support/MovieFixtures.h"
#include "platform/movie/VideoFrameReader.h"
#include "story/layers/TDVideoLayer.h"

#include <gtest/gtest.h>

namespace {
// A scene of one video layer, as a movie scene or a credit page's webcam layer has.
TDVideoLayer *addVideoLayer(TDScene &scene)
{
    auto layer = std::make_unique<TDVideoLayer>();
    TDVideoLayer *video = layer.get();
    scene.appendLayer(std::move(layer));
    return video;
}
}

TEST(VideoLayer, StretchesTheFrameOverTheWholeLayer)
{
    TDScene scene;
    TDVideoLayer *video = addVideoLayer(scene);
    SceneHost host(scene, 640, 360);
    EXPECT_EQ(opaquePixel(host.draw(0), 320, 180), 0xFF000000u);

    // A 4:3 frame, red on the left and blue on the right, on a 16:9 layer.
    QImage frame(40, 30, QImage::Format_ARGB32);
    frame.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            frame.setPixelColor(x, y, Qt::blue);
    video->setVideoFrame(frame);
    const QImage drawn = host.draw(0);
    EXPECT_EQ(opaquePixel(drawn, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(drawn, 300, 359), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(drawn, 340, 0), 0xFF0000FFu);
    EXPECT_EQ(opaquePixel(drawn, 639, 359), 0xFF0000FFu);
}

TEST(VideoLayer, ShowsItsMoviesFrameAtTheScenesTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mov");
    ASSERT_EQ(MovieFixtures::write(path, {}), QString());
    TDScene scene;
    scene.setStartStamp(10.0);
    TDVideoLayer *video = addVideoLayer(scene);
    video->setMovie(VideoFrameReader::open(path));
    ASSERT_NE(video->movie(), nullptr);
    SceneHost host(scene, 160, 120);
    // Host time 10.5 is half a second into the scene: frame 15 of a 30 frames-per-second movie.
    EXPECT_EQ(MovieFixtures::frameNumber(host.draw(10.5)), 15);
    EXPECT_EQ(MovieFixtures::frameNumber(host.draw(10.1)), 3);
    // Past the movie's end its last frame stays.
    EXPECT_EQ(MovieFixtures::frameNumber(host.draw(20.0)), 29);
}
