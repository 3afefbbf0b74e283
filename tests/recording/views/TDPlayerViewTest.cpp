/*
 * Drives the player view through its public calls and checks what it does to the page, the slider,
 * the label and the files. Some tests give it a short generated movie and follow playback and
 * frame work; others give it none, so that presses, drags and releases alone change the face. The
 * editor's path is a click on the face to enter edit mode, then a press, a drag and a release that
 * stores a keyframe at the slider's time. Points are counted from the bottom left, except in the
 * test that sends real mouse events.
 */
#include "recording/views/TDPlayerView.h"

#include "platform/playback/SoundOutput.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDTimeSlider.h"
#include "story/layers/TDFaceLayer.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/story/FaceFixtures.h"
#include "tests/story/SceneFixtures.h"
#include "tests/support/MovieFixtures.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {


// Reduces keyframes to their times, so a test can compare which corrections exist and in what
// order without naming their scale and offset.
QList<double> stamps(const QList<TDFaceAnimation> &animations)
{
    QList<double> result;
    for (const TDFaceAnimation &a : animations)
        result << a.stamp();
    return result;
}

// Holds the page, the files and the controls that a view is wired to. The views are locals of the
// tests, so they are gone before the slider, button, label and page they point to.
class TDPlayerViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = folder.load<TDRecordScene>("<layer type=\"face\"/>");
        page->setDefaultFaceRect(QRectF(0.25, 0.5, 0.2, 0.2));
        // A plain script name names the page's thumbnail.
        page->setScriptPath(QStringLiteral("page"));
        // The editor saves keyframes to this path, and one test reads them back from it with a
        // second profile.
        page->faceProfile().setFilePath(dir.filePath(QStringLiteral("0.plist")));
        moviePath = dir.filePath(QStringLiteral("0.mov"));
    }

    // The view with a one-second movie of 30 frames, played without a sound device.
    std::unique_ptr<TDPlayerView> viewWithMovie(int frames = 30)
    {
        // At 30 frames a second the frame count sets the length: 15 frames give 0.5 s and a slider
        // maximum of 500, 60 frames give 2 s.
        MovieFixtures::Recipe recipe;
        recipe.frames = frames;
        recipe.soundSeconds = 0;
        EXPECT_EQ(MovieFixtures::write(moviePath, recipe), QString());
        // The path the view asks for is ignored and the generated movie is opened instead, so the
        // page needs no project to have a recording.
        return makeView([this](const QString &) {
            return MoviePlayer::open(moviePath, nullptr, [] { return std::unique_ptr<SoundOutput>(); });
        });
    }

    // The view without a movie, so only the editor acts on the face.
    std::unique_ptr<TDPlayerView> viewWithoutMovie()
    {
        return makeView([](const QString &) { return std::unique_ptr<MoviePlayer>(); });
    }

    // Wires a new view to the fixture's controls and folder. Tests call setScene() afterwards,
    // when the controls are already in place to take the movie's length and time.
    std::unique_ptr<TDPlayerView> makeView(TDPlayerView::PlayerFactory factory)
    {
        auto view = std::make_unique<TDPlayerView>(nullptr, nullptr, std::move(factory));
        view->resize(400, 300);
        view->setProgressSlider(&slider);
        view->setPlayPauseButton(&button);
        view->setProgressLabel(&label);
        view->setThumbnailsFolder(dir.path());
        return view;
    }

    // The face at (100, 150, 80, 60) in a 400 by 300 view.
    void placeFace(TDPlayerView &view)
    {
        // With scale 1 and no offset the face's fractions turn directly into view points: 0.25 and
        // 0.2 of 400 give 100 and 80, 0.5 and 0.2 of 300 give 150 and 60.
        view.setMapping(FaceMapping(1, QPointF(0, 0)));
        view.setFace(QRectF(0.25, 0.5, 0.2, 0.2));
        ASSERT_EQ(view.faceBounds(), QRectF(100, 150, 80, 60));
    }

    // A whole correction without Alt. The slider goes first because its value in milliseconds
    // becomes the keyframe's time; tests that use this widen the slider to 10000 beforehand, so
    // that 5 s, or 5000, is within range. The view must already be in edit mode.
    void drag(TDPlayerView &view, QPointF from, QPointF to, double atTime)
    {
        slider.setValue(int(atTime * 1000));
        view.pressAt(from, false);
        view.dragTo(to);
        view.releaseAt(to, false);
    }

    QString thumbnail() const { return dir.filePath(QStringLiteral("page.png")); }
    void touchThumbnail() const
    {
        QFile file(thumbnail());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Members are destroyed from the last to the first, so the page goes before the folders that
    // hold its files.
    PageFolder folder;
    QTemporaryDir dir;
    std::unique_ptr<TDRecordScene> page;
    QString moviePath;
    TDTimeSlider slider;
    TDButtonHoverCell button;
    QLabel label;
};

}

TEST_F(TDPlayerViewTest, ContentIsTheLargestCentredFourByThreeRectangle)
{
    // The shorter side decides. In 800 by 450 the height allows a width of 450 * 4 / 3 = 600,
    // which leaves 100 on either side; in 400 by 400 the width allows a height of 300, which
    // leaves 50 above and below.
    TDPlayerView view(nullptr, nullptr, [](const QString &) { return std::unique_ptr<MoviePlayer>(); });
    const std::vector<std::pair<QSize, QRectF>> cases = {
        {{800, 450}, {100, 0, 600, 450}},
        {{400, 400}, {0, 50, 400, 300}},
        {{640, 480}, {0, 0, 640, 480}},
    };
    for (const auto &[size, content] : cases) {
        view.resize(size);
        EXPECT_EQ(view.contentBounds(), content) << size.width() << "x" << size.height();
    }
}

TEST_F(TDPlayerViewTest, LabelShowsWholeHoursMinutesAndSeconds)
{
    // 3725.9 s is 1 h, 2 min and 5.9 s. The fraction is cut, not rounded, so 59.99 s does not yet
    // read as a minute.
    EXPECT_EQ(TDPlayerView::timeLabel(3725.9), QStringLiteral("01:02:05"));
    EXPECT_EQ(TDPlayerView::timeLabel(59.99), QStringLiteral("00:00:59"));
    EXPECT_EQ(TDPlayerView::timeLabel(0), QStringLiteral("00:00:00"));
}

TEST_F(TDPlayerViewTest, FrameWorkWaitsForTheMovieToMoveFourHundredthsOfASecond)
{
    auto view = viewWithMovie();
    view->setScene(page.get());
    ASSERT_TRUE(view->movie());
    view->onFrameUpdated();
    EXPECT_EQ(view->lastFrameStamp(), 0);

    // The steps build on one another: the distance is taken from the last time worked on, not from
    // the last time set. The final 0.0 is only 0.02 away from the time before it, but 0.05 away
    // from the stamp 0.05, so it is worked on.
    const std::vector<std::pair<double, double>> steps = {
        {0.03, 0.0},  // too close: nothing
        {0.05, 0.05}, // forwards
        {0.02, 0.05}, // 0.03 back: nothing
        {0.0, 0.0},   // 0.05 back
    };
    for (const auto &[time, worked] : steps) {
        view->movie()->setCurrentTime(time);
        view->onFrameUpdated();
        EXPECT_DOUBLE_EQ(view->lastFrameStamp(), worked) << time;
    }
    view->refresh();
    view->onFrameUpdated();
    EXPECT_EQ(view->lastFrameStamp(), 0);

    // The frame work moves the slider and the label along.
    view->movie()->setCurrentTime(0.5);
    view->refresh();
    view->onFrameUpdated();
    // The slider counts milliseconds and the label whole seconds, so half a second shows as 500
    // and as zero.
    EXPECT_EQ(slider.value(), 500);
    EXPECT_EQ(label.text(), QStringLiteral("00:00:00"));
}

TEST_F(TDPlayerViewTest, PlaysPausesStopsAndRewindsAtTheEnd)
{
    auto view = viewWithMovie(15);
    view->setScene(page.get());
    ASSERT_TRUE(view->movie());
    EXPECT_EQ(slider.maximum(), 500);

    view->pause(); // while stopped: paused, the button still plays
    EXPECT_EQ(view->state(), TDPlayerView::Paused);
    EXPECT_TRUE(view->buttonPlays());
    view->play();
    EXPECT_EQ(view->state(), TDPlayerView::Playing);
    EXPECT_FALSE(view->buttonPlays());
    EXPECT_TRUE(view->movie()->isPlaying());
    view->pause();
    EXPECT_EQ(view->state(), TDPlayerView::Paused);
    EXPECT_FALSE(view->movie()->isPlaying());
    view->movie()->setCurrentTime(0.3);
    // Unlike pause, stop also rewinds: the movie stood at 0.3 and must be back at 0.
    view->stop();
    EXPECT_EQ(view->state(), TDPlayerView::Stopped);
    EXPECT_EQ(view->movie()->currentTime(), 0);

    // The button plays; the end of the movie stops and rewinds it.
    button.click();
    EXPECT_EQ(view->state(), TDPlayerView::Playing);
    // The wait runs the event loop, without which the movie would neither advance nor report its
    // end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state() == TDPlayerView::Stopped; }, 30000));
    EXPECT_EQ(view->movie()->currentTime(), 0);
    EXPECT_TRUE(view->buttonPlays());
}

// The record window keeps its player for its whole life: the display refresh runs while the
// movie plays, and otherwise only until the frame at the time set (a page, a seek, a refresh) is
// worked on.
TEST_F(TDPlayerViewTest, TheDisplayRefreshRunsOnlyWhileThereIsAFrameToWorkOn)
{
    constexpr int kPatience = 10000;
    auto bare = viewWithoutMovie();
    EXPECT_FALSE(bare->isRefreshing()) << "no page";
    bare->setScene(page.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bare->isRefreshing(); }, kPatience)) << "no movie: nothing to show";
    // Takes the page off the first view before the second one gets it, since the page's layers are
    // shown inside the view that holds the page.
    bare->setScene(nullptr);

    // Two seconds of movie, so that the seek to 1.5 s below lies inside it.
    auto view = viewWithMovie(60);
    view->setScene(page.get());
    EXPECT_TRUE(view->isRefreshing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRefreshing(); }, kPatience)) << "the page's first frame";
    EXPECT_EQ(view->lastFrameStamp(), 0);

    view->play();
    EXPECT_TRUE(view->isRefreshing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->lastFrameStamp() > 0.1; }, kPatience)) << "frames while it plays";
    EXPECT_TRUE(view->isRefreshing());
    view->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRefreshing(); }, kPatience)) << "paused";

    slider.setValue(1500);
    EXPECT_TRUE(view->isRefreshing()) << "a seek";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRefreshing(); }, kPatience));
    // A frame lasts 0.033 s, so the tolerance of 0.04 accepts the frame on either side of the time
    // sought.
    EXPECT_NEAR(view->lastFrameStamp(), 1.5, 0.04);
    view->refresh();
    EXPECT_TRUE(view->isRefreshing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRefreshing(); }, kPatience));
    EXPECT_NEAR(view->lastFrameStamp(), 1.5, 0.04);
}

// Follows a face from the stored profile through the mapping into the page's face layer, first by
// the automatic placement, then by keyframes, then by an open correction.
TEST_F(TDPlayerViewTest, FacePlacedByTheProfileGoesIntoThePage)
{
    page->faceProfile().appendFace(faceIn(QRectF(0.4, 0.3, 0.2, 0.25), 0));
    page->faceProfile().appendFace(faceIn(QRectF(0.4, 0.3, 0.2, 0.25), 0.5));
    page->setDefaultFaceRect(QRectF(0.5, 0.5, 0.1, 0.1));
    ASSERT_TRUE(page->faceProfile().save());
    auto view = viewWithMovie();
    view->setScene(page.get());
    // The scale comes from the heights: the page wants 0.1 and the recorded face is 0.25 high, so
    // 0.1 / 0.25 = 0.4. The widths would have given 0.5.
    EXPECT_NEAR(view->mapping().scale(), 0.4, 1e-6);
    EXPECT_EQ(page->faceProfile().defaultAnimation().scale(), view->mapping().scale());

    view->onFrameUpdated();
    auto *layer = dynamic_cast<TDFaceLayer *>(page->layers().at(0).get());
    ASSERT_TRUE(layer);
    EXPECT_FALSE(view->faceImage().isNull());
    const QRectF placed = layer->faceRect();
    EXPECT_NEAR(placed.x(), 0.5, 1e-4);
    EXPECT_NEAR(placed.y(), 0.5, 1e-4);
    EXPECT_NEAR(placed.height(), 0.1, 1e-4);

    // Keyframes take over the mapping during playback, interpolated between them.
    page->faceProfile().setAnimations({TDFaceAnimation(0, 1, {0, 0}), TDFaceAnimation(1, 2, {0.1, 0})});
    // Halfway between the two keyframes the scale is 1.5 and the offset 0.05, so the recorded x of
    // 0.4 lands at 0.4 * 1.5 + 0.05 = 0.65.
    view->movie()->setCurrentTime(0.5);
    view->onFrameUpdated();
    EXPECT_NEAR(view->mapping().scale(), 1.5, 1e-6);
    EXPECT_NEAR(layer->faceRect().x(), 0.4 * 1.5 + 0.05, 1e-4);
    // While a correction is open the frame work leaves its mapping alone.
    view->createAnimation();
    view->setMapping(FaceMapping(3, QPointF(0, 0)));
    // The keyframes would give a scale of 1.2 at this time, so a mapping still at 3 shows that the
    // open correction wins.
    view->movie()->setCurrentTime(0.2);
    view->onFrameUpdated();
    EXPECT_EQ(view->mapping().scale(), 3);
    EXPECT_NEAR(layer->faceRect().height(), 0.25 * 3, 1e-4);

    // Taking the page away must also detach the layer's graphic from the view. The page outlives
    // the view here, and a graphic still parented to it would be deleted along with it.
    view->setScene(nullptr);
    EXPECT_FALSE(view->movie());
    EXPECT_TRUE(view->faceImage().isNull());
    EXPECT_FALSE(page->layers().at(0)->graphicLayer()->parent());
}

TEST_F(TDPlayerViewTest, ClickOnTheFaceShowsTheEditFrameAndBesideItHidesIt)
{
    auto view = viewWithoutMovie();
    view->setScene(page.get());
    placeFace(*view);
    // The face covers x 100 to 180 and y 150 to 210. This point is beside it, the next one is its
    // centre.
    view->releaseAt(QPointF(50, 50), false);
    EXPECT_FALSE(view->faceEditable());
    view->releaseAt(QPointF(140, 180), false);
    EXPECT_TRUE(view->faceEditable());
    EXPECT_TRUE(view->isEditFrameShown());
    EXPECT_EQ(view->editFrame(), QRectF(100, 150, 80, 60));
    // The handles sit at the corners, and y grows upwards: (105, 155) is the bottom left corner,
    // whose diagonal runs to the upper right, and (175, 155) is the bottom right one.
    EXPECT_EQ(view->cursorAt(QPointF(105, 155)), TDPlayerView::Cursor::ResizeNE);
    EXPECT_EQ(view->cursorAt(QPointF(175, 155)), TDPlayerView::Cursor::ResizeNW);
    EXPECT_EQ(view->cursorAt(QPointF(140, 180)), TDPlayerView::Cursor::OpenHand);

    // A press on a handle released without moving makes no keyframe, and edit mode stays.
    view->pressAt(QPointF(105, 155), false);
    EXPECT_EQ(view->dragOperation(), FacePlacement::ResizeBottomLeft);
    // While a handle is held the cursor belongs to the drag, wherever the pointer is.
    EXPECT_EQ(view->cursorAt(QPointF(0, 0)), TDPlayerView::Cursor::ResizeNE);
    view->releaseAt(QPointF(300, 20), false);
    EXPECT_EQ(view->dragOperation(), FacePlacement::None);
    EXPECT_TRUE(view->faceEditable());
    EXPECT_TRUE(page->faceProfile().animations().isEmpty());
    // The same release with no press before it counts as a click beside the face, and that does
    // end edit mode.
    view->releaseAt(QPointF(300, 20), false);
    EXPECT_FALSE(view->faceEditable());
    EXPECT_FALSE(view->isEditFrameShown());

    // Playing ends edit mode.
    view->releaseAt(QPointF(140, 180), false);
    view->play();
    EXPECT_FALSE(view->faceEditable());
}

// A correction holds from its time onwards, so storing one drops those after it. Each drag here
// starts from the same known placement, which placeFace() restores.
TEST_F(TDPlayerViewTest, DragsBecomeKeyframesThatReplaceLaterCorrections)
{
    auto view = viewWithoutMovie();
    view->setScene(page.get());
    slider.setRange(0, 10000);
    placeFace(*view);
    view->releaseAt(QPointF(140, 180), false);

    // The first correction at 2 s: the automatic placement is put first.
    drag(*view, QPointF(140, 180), QPointF(180, 180), 2);
    EXPECT_EQ(stamps(page->faceProfile().animations()), QList<double>({0, 2}));
    EXPECT_FALSE(view->faceAnimation());
    const TDFaceAnimation moved = page->faceProfile().animations().at(1);
    // The drag went 40 points to the right in a view 400 wide, which is an offset of 0.1.
    EXPECT_NEAR(moved.offset().x(), 0.1, 1e-6);
    EXPECT_EQ(moved.scale(), 1);

    placeFace(*view);
    drag(*view, QPointF(140, 180), QPointF(140, 190), 4);
    placeFace(*view);
    // Stored at 3 s after one at 4 s, so the later one goes while those at 0 and 2 s stay.
    drag(*view, QPointF(140, 180), QPointF(140, 170), 3);
    EXPECT_EQ(stamps(page->faceProfile().animations()), QList<double>({0, 2, 3}));

    // Written at once.
    TDSceneFaceProfile onDisk;
    onDisk.setFilePath(page->faceProfile().filePath());
    onDisk.load();
    EXPECT_EQ(stamps(onDisk.animations()), QList<double>({0, 2, 3}));

    // A corner drag resizes: 30 points up at the top-right corner of a 0.2 high face.
    placeFace(*view);
    // The press is within reach of the corner at (180, 210). 30 points of 300 add 0.1 to a height
    // of 0.2, and 0.3 / 0.2 = 1.5.
    drag(*view, QPointF(175, 205), QPointF(175, 235), 5);
    EXPECT_NEAR(page->faceProfile().animations().last().scale(), 1.5, 1e-6);
}

TEST_F(TDPlayerViewTest, AKeyframeAtThePagesStartRemovesItsThumbnail)
{
    auto view = viewWithoutMovie();
    view->setScene(page.get());
    slider.setRange(0, 10000);
    // The thumbnail shows the page's start, so a change there makes it stale. The limit lies
    // between the two times: a keyframe at 0.05 s counts as the start, one at 0.1 s does not.
    for (const auto &[time, removed] : std::vector<std::pair<double, bool>>{{0.1, false}, {0.05, true}}) {
        touchThumbnail();
        placeFace(*view);
        view->releaseAt(QPointF(140, 180), false);
        drag(*view, QPointF(140, 180), QPointF(150, 180), time);
        EXPECT_EQ(!QFile::exists(thumbnail()), removed) << time;
    }
}

TEST_F(TDPlayerViewTest, AltReleaseCommitsNothingAndAltPressResetsThePlacement)
{
    auto view = viewWithoutMovie();
    view->setScene(page.get());
    slider.setRange(0, 10000);
    placeFace(*view);
    view->releaseAt(QPointF(140, 180), false);
    slider.setValue(1000);
    view->pressAt(QPointF(140, 180), false);
    view->dragTo(QPointF(160, 180));
    // Alt at the release keeps the correction open and stores nothing; the plain release that
    // follows stores it at the slider's 1 s.
    view->releaseAt(QPointF(160, 180), true);
    EXPECT_TRUE(view->faceAnimation());
    EXPECT_TRUE(page->faceProfile().animations().isEmpty());
    view->releaseAt(QPointF(160, 180), false);
    EXPECT_EQ(stamps(page->faceProfile().animations()), QList<double>({0, 1}));

    touchThumbnail();
    view->setMapping(FaceMapping(3, QPointF(0.2, 0.2)));
    // The press is away from the face: the reset does not depend on where the pointer is. It
    // removes the keyframes and the thumbnail and returns to the estimated mapping.
    view->pressAt(QPointF(10, 10), true);
    EXPECT_TRUE(page->faceProfile().animations().isEmpty());
    EXPECT_EQ(view->mapping(), FaceMapping::estimate(*page));
    EXPECT_FALSE(QFile::exists(thumbnail()));
    // A stamp of -1 is further than 0.04 s from every time in a movie, so the next frame is worked
    // on even if the time has not changed.
    EXPECT_EQ(view->lastFrameStamp(), -1);
}

TEST_F(TDPlayerViewTest, OnAPageWithAProcessLayerPressesDoNothing)
{
    auto processPage = folder.load<TDRecordScene>("<layer type=\"face\"/><layer type=\"process\"/>");
    processPage->faceProfile().setFilePath(dir.filePath(QStringLiteral("1.plist")));
    // A keyframe of scale 2 that the page must not use: the mapping stays at 1, and the Alt press
    // below must not delete it either.
    processPage->faceProfile().setAnimations({TDFaceAnimation(0, 2, {0, 0})});
    auto view = viewWithoutMovie();
    view->setScene(processPage.get());
    EXPECT_EQ(view->mapping(), FaceMapping(1, QPointF(0, 0)));
    placeFace(*view);
    view->releaseAt(QPointF(140, 180), false);
    EXPECT_TRUE(view->faceEditable());
    view->pressAt(QPointF(140, 180), false);
    EXPECT_EQ(view->dragOperation(), FacePlacement::None);
    view->pressAt(QPointF(140, 180), true);
    EXPECT_EQ(processPage->faceProfile().animations().size(), 1);
    view->setScene(nullptr);
}

TEST_F(TDPlayerViewTest, MouseEventsReachTheEditorWithYCountedUp)
{
    auto view = viewWithoutMovie();
    view->setScene(page.get());
    placeFace(*view);
    // The face spans y 150 to 210 counted up, so 90 to 150 counted down as Qt does.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(140, 300 - 180));
    EXPECT_TRUE(view->faceEditable());
    slider.setRange(0, 10000);
    slider.setValue(2000);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(140, 120));
    EXPECT_EQ(view->dragOperation(), FacePlacement::Move);
    // The event is built by hand to say that the left button is held during the move; the view
    // gets it as a real drag would deliver it.
    QMouseEvent move(QEvent::MouseMove, QPointF(180, 120), view->mapToGlobal(QPointF(180, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(180, 120));
    EXPECT_EQ(stamps(page->faceProfile().animations()), QList<double>({0, 2}));

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    EXPECT_TRUE(page->faceProfile().animations().isEmpty());
}
