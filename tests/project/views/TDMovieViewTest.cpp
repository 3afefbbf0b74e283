/*
 * Checks a movie view's geometry and time text on their own, then drives it with a bundled
 * project. The fixture connects project, slider, button and label before resetting the view. Its
 * tests move the clock by seeking or playing, and compare the drawn frame count to tell a redraw
 * from a skipped one. The thumbnail tests compare files on disk, whether made in one call or by
 * the background reset.
 */
#include "project/views/TDMovieView.h"

#include "platform/playback/SoundOutput.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDTimeSlider.h"
#include "story/scenes/TDScene.h"
#include "tests/project/BundledProject.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MovieView, MovieBoundsAreTheLargestCentredFourByThree)
{
    struct Case {
        QSize view;
        // A wide view is limited by its height: 480 * 4 / 3 = 640, leaving (800 - 640) / 2 = 80 at
        // each side. A tall one is limited by its width: 640 * 3 / 4 = 480, leaving 60 above and
        // below.
        QRectF bounds;
    } cases[] = {{{800, 480}, {80, 0, 640, 480}}, {{640, 600}, {0, 60, 640, 480}}, {{640, 480}, {0, 0, 640, 480}}};
    for (const Case &c : cases) {
        TDMovieView view(nullptr, std::make_unique<TDFaceTracker>());
        view.resize(c.view);
        EXPECT_EQ(view.movieBounds(), c.bounds) << c.view.width() << "x" << c.view.height();
        // The content has the movie's size but starts at the origin, so its coordinates leave out
        // the margins.
        EXPECT_EQ(view.contentBounds(), QRectF(QPointF(0, 0), c.bounds.size()));
    }
}

TEST(MovieView, LabelShowsWholeSeconds)
{
    // 3725.9 is 3600 + 120 + 5.9 seconds. The fraction is cut, not rounded, or 59.99 would read as
    // a full minute.
    EXPECT_EQ(TDMovieView::timeLabel(3725.9), "01:02:05");
    EXPECT_EQ(TDMovieView::timeLabel(59.99), "00:00:59");
    EXPECT_EQ(TDMovieView::timeLabel(0), "00:00:00");
}

class MovieViewOnline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(bundled.story);
        view.resize(640, 480);
        view.setProject(bundled.project.get());
        view.setProgressSlider(&slider);
        view.setPlayPauseButton(&button);
        view.setProgressLabel(&label);
        view.reset();
        ASSERT_TRUE(view.isOnline());
        view.setPlaybackEnabled(true);
    }

    // Members are destroyed in reverse order, so the project outlives the view that was given a
    // plain pointer to it.
    BundledProject bundled;
    // No sound device in tests: the clock runs on its own.
    TDMovieView view{nullptr, std::make_unique<TDFaceTracker>(), [] { return std::unique_ptr<SoundOutput>(); }};
    TDTimeSlider slider;
    TDButtonHoverCell button;
    QLabel label;
};

// A seek within 0.04 s of the last drawn frame draws nothing new; forcing a redraw does.
TEST_F(MovieViewOnline, SeeksCloseToTheLastFrameRedrawNothing)
{
    view.seek(5.0);
    view.onFrameUpdated();
    const int drawn = view.framesDrawn();
    EXPECT_EQ(label.text(), "00:00:05");
    // The slider counts milliseconds.
    EXPECT_EQ(slider.value(), 5000);
    EXPECT_EQ(slider.maximum(), int(std::lround(view.movie()->durationSeconds() * 1000)));

    // 5.03 is 0.03 s from the frame drawn at 5.0, so it is skipped; 6.5 is far enough to draw.
    view.seek(5.03);
    view.onFrameUpdated();
    EXPECT_EQ(view.framesDrawn(), drawn);
    view.seek(6.5);
    view.onFrameUpdated();
    EXPECT_EQ(view.framesDrawn(), drawn + 1);
    EXPECT_EQ(label.text(), "00:00:06");
    view.seek(6.52);
    // 6.52 lies only 0.02 s after the last frame; a stamp of -1 moves that frame out of reach, so
    // this one is drawn.
    view.setLastFrameStamp(-1);
    view.onFrameUpdated();
    EXPECT_EQ(view.framesDrawn(), drawn + 2);
    EXPECT_EQ(slider.value(), 6520);
    // The view's own slider moves never seek back.
    EXPECT_NEAR(view.currentTime(), 6.52, 1e-9);

    // While the user holds the slider the label follows the movie and the slider stays put.
    slider.resize(300, 20);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(1, 10));
    ASSERT_TRUE(slider.isEditing());
    // Read after the press, because pressing may itself move the handle.
    const int held = slider.value();
    view.seek(12.2);
    view.onFrameUpdated();
    EXPECT_EQ(label.text(), "00:00:12");
    EXPECT_EQ(slider.value(), held);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(1, 10));
}

TEST_F(MovieViewOnline, PlayPauseAndStopKeepThePosition)
{
    view.play();
    EXPECT_EQ(view.state(), TDMovieView::Playing);
    // The display timer draws while playing, however few turns a busy machine gives it; the
    // bounds only catch a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.currentTime() > 0.2 && view.framesDrawn() > 1; }, 30000))
        << "frames drawn: " << view.framesDrawn();
    view.stop();
    EXPECT_EQ(view.state(), TDMovieView::Paused);
    const double at = view.currentTime();
    QTest::qWait(100);
    EXPECT_EQ(view.currentTime(), at);
    // On a paused view pause() starts playback again.
    view.pause();
    EXPECT_EQ(view.state(), TDMovieView::Playing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.currentTime() > at + 0.1; }, 30000));
    view.stop();
}

// Thumbnails are drawn only where their file is missing, into the thumbnails folder alone.
TEST_F(MovieViewOnline, ThumbnailsAreRenderedOnce)
{
    const QDir folder(bundled.project->thumbnailsPath());
    view.generateThumbnails();
    const QStringList first = folder.entryList(QDir::Files);
    ASSERT_FALSE(first.isEmpty());
    for (TDScene *scene : bundled.project->scenes()) {
        const QString path = view.thumbnailPathForScene(scene);
        if (!path.isEmpty()) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), folder.absolutePath());
        }
    }
    const QString kept = folder.filePath(first.front()), removed = folder.filePath(first.back());
    // With a single thumbnail both names would be the same file, and removing one would remove the
    // file to be kept.
    ASSERT_NE(kept, removed);
    const QDateTime keptTime = QFileInfo(kept).lastModified();
    QFile::remove(removed);
    // Gives a rewritten file a later modification time, so an equal time below means it was left
    // alone.
    QTest::qWait(20);
    view.generateThumbnails();
    EXPECT_EQ(folder.entryList(QDir::Files), first);
    EXPECT_EQ(QFileInfo(kept).lastModified(), keptTime);
    QImage thumbnail(removed);
    EXPECT_EQ(thumbnail.size(), QSize(640, 480));
}

// The thumbnails made while the window answers, each page read on the composing thread, are the
// pictures the view draws when it makes them all at once.
TEST(MovieView, ThumbnailsMadeInTheBackgroundAreThoseMadeAtOnce)
{
    // Separate projects, so the background run has to make its own files instead of finding the
    // first run's.
    BundledProject atOnce, inBackground;
    ASSERT_TRUE(atOnce.story && inBackground.story);
    auto makeView = [](TDProject *project) {
        auto view = std::make_unique<TDMovieView>(nullptr, std::make_unique<TDFaceTracker>(),
                                                  [] { return std::unique_ptr<SoundOutput>(); });
        view->resize(640, 480);
        view->setProject(project);
        return view;
    };
    const auto first = makeView(atOnce.project.get());
    first->reset();
    first->generateThumbnails();
    const auto second = makeView(inBackground.project.get());
    bool ready = false;
    second->resetInBackground([&] { ready = true; });
    // The call returns while composing still goes on; the callback sets the flag later, as the
    // wait below processes events.
    EXPECT_TRUE(second->isComposing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, 60000));
    EXPECT_FALSE(second->isComposing());

    const QDir expected(atOnce.project->thumbnailsPath()), made(inBackground.project->thumbnailsPath());
    const QStringList names = expected.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(made.entryList(QDir::Files), names);
    for (const QString &name : names)
        EXPECT_EQ(QImage(made.filePath(name)), QImage(expected.filePath(name))) << name.toStdString();
    for (TDScene *scene : inBackground.project->scenes()) {
        // For a scene that carries a page, the background run must also have stored the
        // thumbnail's path in the scene.
        if (scene->carriedPage()) {
            EXPECT_EQ(scene->thumbPath(), second->thumbnailPathForScene(scene)) << scene->title().toStdString();
        }
    }
}

} // namespace
