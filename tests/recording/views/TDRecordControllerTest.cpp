#include "recording/views/TDRecordController.h"

#include "app/core/TandrelAppState.h"
#include "platform/SystemLog.h"
#include "platform/playback/SoundOutput.h"
#include "project/PageTake.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDCollectionView.h"
#include "recording/WindowBackground.h"
#include "recording/views/TDTextView.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/story/FaceFixtures.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Fixtures.h"
#include "tests/support/KilledProcess.h"
#include "tests/support/MovieProbe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Describes an FFmpeg filter graph as a capture device, so the recorder opens it the way it opens
// hardware.
CaptureDevice lavfi(const char *identifier, const char *graph)
{
    return CaptureDevice{QString::fromLatin1(identifier), QString::fromLatin1(identifier),
                         {QStringLiteral("lavfi"), QString::fromLatin1(graph), {}}};
}

// The realtime filters hold the generators to the clock. Without them frames would come as fast as
// they can be made, and a take's length would say nothing about the time it ran.
const CaptureDevice kCamera = lavfi("camera", "testsrc2=size=320x240:rate=30,realtime");
const CaptureDevice kMicrophone = lavfi("microphone", "sine=frequency=440:sample_rate=44100,arealtime");
// A graph naming a filter that does not exist, so opening this camera fails.
const CaptureDevice kBroken = lavfi("broken", "nosuchfilter");

// Keeps each alert for inspection and returns a fixed answer instead of waiting for a person. The
// default answer stands for the alert's default button, which is Cancel when a project is closed.
class FakeAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override
    {
        shown << alert;
        return answer;
    }
    QList<Alert> shown;
    Answer answer = Answer::Default;
};

// Plays the application around the window: the controller's delegate and also the castings and
// publish windows. It counts what it is asked to do, and its hooks let a test look at the disk at
// the very moment the window hands over.
class FakeShell : public TDRecordControllerDelegate, public TDShellWindow
{
public:
    void closeProject(TDRecordController *) override { ++closed; }
    void requestTermination() override
    {
        if (onTerminate)
            onTerminate();
        ++terminations;
    }
    TDProject *recordedProject() const override { return state ? state->currentProject() : nullptr; }
    bool recordsHighQuality() const override { return false; }
    void showCastings() override { showWindow(); }
    void showPublish() override { showWindow(); }
    void showHelp(const QString &document) override { helps << document; }
    void showWindow() override
    {
        // The hook runs before the count goes up, so it sees the state at the time of the call and
        // not after the controller has carried on.
        if (onShow)
            onShow();
        ++shown;
    }
    TandrelAppState *state = nullptr;
    int closed = 0;
    int terminations = 0;
    int shown = 0;
    QStringList helps;
    std::function<void()> onShow;
    std::function<void()> onTerminate;
};

// Sets up a project with a three-page story in a temporary folder and offers the steps of a take.
// The helpers work on the current window, so open() comes first.
class TDRecordControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path is changed before clear(), so that where Qt keeps native settings in files, it
        // is the test's own folder that is emptied.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings().clear();
        TandrelAppState::setShared(&state);
        state.setCastingsController(&shell);
        state.setPublishController(&shell);
        shell.state = &state;
        auto story = makeStory(folder(QStringLiteral("stories")), {QStringLiteral("Hazel")},
                               {{QStringLiteral("Hazel")}, {QStringLiteral("Hazel")}, {QStringLiteral("Hazel")}});
        // The three pages share one script with a face layer, which is where the recorded face
        // goes.
        const QString script = folder(QStringLiteral("page.xml"));
        writeBytes(script, "<scene><layer type=\"face\"/></scene>");
        for (const auto &page : story->scenes())
            page->setScriptPath(script);
        m_story = std::move(story);
        auto project = std::make_unique<TDProject>(folder(QStringLiteral("Our Play")) + QLatin1Char('/'));
        // The project gets a plain pointer, so the fixture keeps the story itself.
        project->setStory(m_story.get());
        state.setCurrentProject(std::move(project));
        SystemLog::setSink([this](const QString &line) { log << line; });
    }

    void TearDown() override
    {
        // The order matters: the window may still log and use the shared state while it is
        // destroyed, so it goes before either is taken away. The sink refers to this fixture and
        // must not stay behind for the next test.
        window.reset();
        SystemLog::setSink({});
        TandrelAppState::setShared(nullptr);
    }

    // The test's files; a program the test starts and kills works in its parent's.
    QString folder(const QString &name) const
    {
        // The variable wins over the fixture's own folder. It is set for the child program, which
        // therefore records into the project its parent inspects later.
        return QDir(qEnvironmentVariable(kFolderVariable, dir.path())).filePath(name);
    }
    static constexpr const char *kFolderVariable = "TANDREL_TAKE_FOLDER";

    TDProject &project() { return *state.currentProject(); }
    TDRecordScene &page(int i) { return *m_story->scenes()[size_t(i)]; }

    // The window with the stand-in camera and microphone (or the given ones), opened.
    TDRecordController &open(std::vector<CaptureDevice> cameras = {kCamera})
    {
        auto devices = TDRecorder::Devices::fixed(std::move(cameras), {kMicrophone});
        // The window gets factories, not objects, because it makes a recorder whenever it enters
        // record mode and drops it when it leaves. The devices are captured by value, so later
        // recorders find them after this call has returned.
        window = std::make_unique<TDRecordController>(
            alerts, &shell, [devices] { return std::make_unique<TDRecorder>(false, devices); },
            [](const QString &path) {
                return MoviePlayer::open(path, nullptr, [] { return std::unique_ptr<SoundOutput>(); });
            });
        window->resize(1280, 800);
        // Called directly, as activation would do it, so most tests need no window on the screen.
        window->windowDidBecomeKey();
        return *window;
    }

    // Makes a page count as recorded by putting a movie where the project looks for one. No face
    // track is written with it.
    void recordPage(int i)
    {
        MovieFixtures::Recipe recipe;
        recipe.soundSeconds = 0;
        ASSERT_EQ(MovieFixtures::write(project().recordPathForScene(page(i)), recipe), QString());
    }

    // Needs a selection: with none there would be no first index to read.
    int selected() const { return *window->scenesView()->selectionIndexes().begin(); }

    // Record mode, also on a recorded page, with the recorder streaming.
    bool streaming() const
    {
        // A page with a take opens in play mode, where there is no recorder to wait for, so the
        // mode is switched first.
        if (window->mode() != TDRecordController::RecordMode)
            window->recordModeButton()->click();
        return QTest::qWaitFor(
            [&] {
                // Looked up anew at each try, since the view may have no recorder yet.
                const TDRecorder *recorder = window->recordView()->recorder();
                return recorder && recorder->state() == TDRecorder::Streaming;
            },
            10000);
    }
    // A take as a person makes one, without the countdown: record, wait, stop.
    void take(int ms)
    {
        window->record();
        window->countDownView()->hide(); // as at the end of its count
        window->startRecord();
        ASSERT_TRUE(window->isRecording());
        // The wait runs the event loop, which lets pictures and sound arrive while the take is on.
        QTest::qWait(ms);
        window->record();
        ASSERT_FALSE(window->isRecording());
    }

    // The first page's take as it lies on disk.
    struct TakeOnDisk {
        QString movie; // the name of the take the movie carries
        QString track; // the name of the take the track carries
        int frames = 0;
        int faces = 0;
        bool partials = false; // anything of an unfinished take beside them
    };
    // Reads through a fresh profile, because the page's own profile may hold faces in memory that
    // were never written.
    TakeOnDisk onDisk()
    {
        const PageTake files(project().recordPathForScene(page(0)));
        TDSceneFaceProfile track;
        track.setFilePath(files.trackPath());
        track.load();
        return {PageTake::movieName(files.moviePath()), track.take(),
                int(MovieProbe::of(files.moviePath()).frameTimes.size()), int(track.faceCount()),
                QFile::exists(files.partialMoviePath()) || QFile::exists(files.partialTrackPath())};
    }
    // Counts lines equal to the whole text, so a start logged twice shows up as 2.
    int logged(const QString &line) const { return int(log.count(line)); }

    QTemporaryDir settings;
    QTemporaryDir dir;
    int quits = 0;
    std::function<void()> onQuit;
    TandrelAppState state;
    FakeShell shell;
    FakeAlerts alerts;
    std::unique_ptr<TDStory> m_story;
    std::unique_ptr<TDRecordController> window;
    QStringList log;
};

}

TEST_F(TDRecordControllerTest, ModesFollowTheSelectedPageAndTheModeButtons)
{
    // Page 1 is recorded before the window opens; page 0, which is selected at first, is not. So
    // the window starts in record mode with one mark in the list.
    recordPage(1);
    TDRecordController &w = open();
    EXPECT_EQ(w.mode(), TDRecordController::RecordMode);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(w.recordView()->scene(), &page(0));
    EXPECT_TRUE(w.recordView()->recorder());
    EXPECT_FALSE(w.recordView()->isHidden());
    EXPECT_TRUE(w.playerView()->isHidden());
    EXPECT_FALSE(w.recordControls()->isHidden());
    EXPECT_EQ(w.modeButtonImages(), std::make_pair(QStringLiteral("recordmodeon"), QStringLiteral("playbackmodeoff")));
    EXPECT_EQ(w.projectLabel()->text(), QStringLiteral("Project name: Our Play"));
    // The window is not shown, so plain visibility would be false for both marks. isVisibleTo()
    // asks whether the mark would show if the list did.
    EXPECT_FALSE(TDRecordController::viewWithTag(w.scenesView()->itemViewAtIndex(0), TDRecordController::kRecordedMarkTag)->isVisibleTo(w.scenesView()));
    EXPECT_TRUE(TDRecordController::viewWithTag(w.scenesView()->itemViewAtIndex(1), TDRecordController::kRecordedMarkTag)->isVisibleTo(w.scenesView()));

    // A recorded page switches to play mode, which ends the recorder.
    w.scenesView()->setSelectionIndexes({1});
    EXPECT_EQ(w.mode(), TDRecordController::PlayMode);
    EXPECT_FALSE(w.recordView()->recorder());
    EXPECT_EQ(w.playerView()->scene(), &page(1));
    EXPECT_TRUE(w.playerView()->movie());
    // The page is with one view at a time: the record view lets it go when the player takes it,
    // and the other way round below.
    EXPECT_EQ(w.recordView()->scene(), nullptr);
    EXPECT_FALSE(w.playControls()->isHidden());
    EXPECT_EQ(w.modeButtonImages(), std::make_pair(QStringLiteral("recordmodeoff"), QStringLiteral("playbackmodeon")));
    EXPECT_EQ(page(1).faceProfile().filePath(), project().faceProfilePathForScene(page(1)));

    // The record-mode button shows the same page live, ready to be recorded again.
    w.recordModeButton()->click();
    EXPECT_EQ(w.mode(), TDRecordController::RecordMode);
    EXPECT_EQ(w.recordView()->scene(), &page(1));
    EXPECT_TRUE(w.recordView()->recorder());
    EXPECT_EQ(w.playerView()->scene(), nullptr);

    // Play mode only for a recorded page.
    w.scenesView()->setSelectionIndexes({2});
    EXPECT_EQ(w.mode(), TDRecordController::RecordMode);
    // Page 2 has no movie, so the button must change nothing.
    w.playModeButton()->click();
    EXPECT_EQ(w.mode(), TDRecordController::RecordMode);
    EXPECT_EQ(w.recordView()->scene(), &page(2));
}

TEST_F(TDRecordControllerTest, OpeningSelectsThePageToRestore)
{
    // The story has pages 0 to 2. Index 2 is restored, while 7 and -1 are outside it and fall back
    // to the first page.
    for (const auto &[restore, expected] : std::vector<std::pair<int, int>>{{2, 2}, {7, 0}, {-1, 0}}) {
        TDRecordController &w = open();
        // The window is closed first so that the next activation counts as an opening and reads
        // the index; activating an open window would not select a page anew.
        w.windowWillClose();
        w.setRestoreSceneIndex(restore);
        w.windowDidBecomeKey();
        EXPECT_EQ(selected(), expected) << restore;
        EXPECT_EQ(w.recordView()->scene(), &page(expected)) << restore;
    }
}

TEST_F(TDRecordControllerTest, RecordTwiceWhileCountingDownThenStopGivesOneCompleteTakeInPlayMode)
{
    TDRecordController &w = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000));
    // A correction left from before. It must not survive into the new take's track, which the last
    // check reads from disk.
    page(0).faceProfile().setAnimations({TDFaceAnimation(0, 2, {0, 0})});
    w.recordButton()->click();
    EXPECT_TRUE(w.isCountingDown());
    // The second press falls into the countdown and neither cancels it nor starts another, so the
    // log has one start.
    w.recordButton()->click();
    EXPECT_TRUE(w.isCountingDown());
    EXPECT_FALSE(w.isRecording());

    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isRecording(); }, 30000));
    EXPECT_FALSE(w.countDownView()->isVisible());
    EXPECT_FALSE(w.scenesView()->isEnabled());
    EXPECT_EQ(w.recordButtonImages(), std::make_pair(QStringLiteral("stopoff"), QStringLiteral("stopon")));
    // While it records, another page cannot be chosen, also after the window is activated again.
    w.windowDidBecomeKey();
    // The list is disabled for the user, but this sets the selection from code, which must be
    // refused as well.
    w.scenesView()->setSelectionIndexes({2});
    EXPECT_EQ(selected(), 0);
    // A take of 1.5 s on the capture clock, however long a busy machine takes to bring it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TDFace> faces = page(0).faceProfile().faces();
            return !faces.isEmpty() && faces.back().stamp() >= 1.5;
        },
        30000));

    w.recordButton()->click();
    EXPECT_EQ(logged(QStringLiteral("Recording Started")), 1);
    EXPECT_EQ(w.mode(), TDRecordController::PlayMode);
    EXPECT_TRUE(w.scenesView()->isEnabled());
    EXPECT_EQ(w.recordButtonImages(), std::make_pair(QStringLiteral("recordoff"), QStringLiteral("recordon")));
    EXPECT_TRUE(TDRecordController::viewWithTag(w.scenesView()->itemViewAtIndex(0), TDRecordController::kRecordedMarkTag)->isVisibleTo(w.scenesView()));
    EXPECT_EQ(w.playerView()->scene(), &page(0));
    ASSERT_TRUE(w.playerView()->movie());

    const MovieProbe movie = MovieProbe::of(project().recordPathForScene(page(0)));
    ASSERT_TRUE(movie.opened);
    // 1.5 s would be about 45 frames at the full rate. The limit is far lower because a busy
    // machine may drop many of them.
    EXPECT_GT(movie.frameTimes.size(), 10u);
    EXPECT_GT(movie.soundDuration, 0.5);
    TDSceneFaceProfile onDisk;
    onDisk.setFilePath(project().faceProfilePathForScene(page(0)));
    onDisk.load();
    EXPECT_GT(onDisk.faceCount(), 10);
    // Face times count from the start of the take, not from when the camera began to stream.
    EXPECT_EQ(onDisk.faces().first().stamp(), 0);
    EXPECT_TRUE(onDisk.animations().isEmpty());
}

// A page is recorded with the keys alone: they start on the pages, Tab reaches the record
// button, Space starts and stops the take, and then the keys are back on the pages.
TEST_F(TDRecordControllerTest, TheKeysAloneRecordAPage)
{
    TDRecordController &w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.scenesView());
    // Bounded, so a focus chain that never reaches the button fails the check below instead of
    // looping for ever.
    for (int i = 0; i < 20 && QApplication::focusWidget() != w.recordButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.recordButton()) << "Tab reaches the record button";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000));
    QTest::keyClick(w.recordButton(), Qt::Key_Space);
    EXPECT_TRUE(w.isCountingDown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isRecording(); }, 30000));
    // Waits for a first face before stopping, because a take that ends without a picture fails and
    // would leave the window in record mode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page(0).faceProfile().faces().isEmpty(); }, 30000));
    ASSERT_EQ(QApplication::focusWidget(), w.recordButton());
    QTest::keyClick(w.recordButton(), Qt::Key_Space);
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(w.mode(), TDRecordController::PlayMode);
    // Stopping enters play mode, where the focus must not stay on the record button; the Down key
    // then shows that the list really takes keys.
    EXPECT_EQ(QApplication::focusWidget(), w.scenesView());
    QTest::keyClick(w.scenesView(), Qt::Key_Down);
    EXPECT_EQ(selected(), 1);
}

TEST_F(TDRecordControllerTest, ARefusedRecordingRestoresTheWindowAndKeepsThePreviousTake)
{
    TDRecordController &w = open({kBroken});
    // A camera that does not open: the recorder streams the microphone alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() >= TDRecorder::Streaming; }, 10000));
    TDSceneFaceProfile &profile = page(0).faceProfile();
    TDFace face;
    face.setHasFace(true);
    // An earlier take of two faces and one correction, saved to disk. A refusal must leave it
    // alone both in memory and in the file, so both are compared below.
    profile.setFaces({face, face});
    profile.setAnimations({TDFaceAnimation(1, 2, {0, 0})});
    ASSERT_TRUE(profile.save());
    const QByteArray before = readBytes(profile.filePath());

    w.record();
    ASSERT_TRUE(w.isCountingDown());
    w.startRecord(); // the countdown's end
    EXPECT_FALSE(w.isRecording());
    EXPECT_TRUE(w.scenesView()->isEnabled());
    EXPECT_EQ(w.recordButtonImages(), std::make_pair(QStringLiteral("recordoff"), QStringLiteral("recordon")));
    // Exactly one alert, and it must carry a reason as well as the headline.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The page could not be recorded."));
    EXPECT_FALSE(alerts.shown[0].informativeText.isEmpty());
    EXPECT_EQ(profile.faceCount(), 2);
    EXPECT_EQ(profile.animations().size(), 1);
    EXPECT_EQ(readBytes(profile.filePath()), before);
}

TEST_F(TDRecordControllerTest, ATakeThatCannotBeSavedKeepsThePreviousProfile)
{
    TDRecordController &w = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000));
    TDSceneFaceProfile &profile = page(0).faceProfile();
    profile.setFaces({faceIn(QRectF(0.4, 0.4, 0.2, 0.2)), faceIn(QRectF(0.4, 0.4, 0.2, 0.2), 0.1)});
    profile.setAnimations({TDFaceAnimation(1, 2, {0, 0})});
    ASSERT_TRUE(profile.save());
    const QByteArray before = readBytes(profile.filePath());
    // A folder where the movie should go: the take cannot be put in place.
    ASSERT_TRUE(QDir().mkpath(project().recordPathForScene(page(0))));

    w.record();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isRecording(); }, 30000));
    QTest::qWait(800);
    w.record();
    EXPECT_FALSE(w.isRecording());
    // The take failed, so the window must not switch to playback; the list is usable again all the
    // same.
    EXPECT_EQ(w.mode(), TDRecordController::RecordMode);
    EXPECT_TRUE(w.scenesView()->isEnabled());
    EXPECT_EQ(readBytes(profile.filePath()), before);
    EXPECT_EQ(profile.faceCount(), 2);
    EXPECT_EQ(profile.animations().size(), 1);
}

// Back finishes a take before the castings show; a quit the family confirmed finishes it before
// the program ends. Asking to quit alone leaves it running: the answer may be Cancel.
TEST_F(TDRecordControllerTest, LeavingOrQuittingDuringARecordingFinishesItFirst)
{
    // Each case leaves in its own way and names the counter that goes up once leaving has got
    // through.
    struct Case {
        const char *name;
        std::function<void(TDRecordController &)> leave;
        int *reached;
    };
    const std::vector<Case> cases = {
        {"back", [](TDRecordController &w) { w.back(); }, &shell.shown},
        {"quit", [this](TDRecordController &w) {
             // Closing the window only asks the shell to quit, and the take goes on. The call that
             // follows stands for the confirmed quit; it must finish the take before the check
             // reads the disk.
             const int asked = shell.terminations;
             w.close();
             EXPECT_EQ(shell.terminations, asked + 1);
             EXPECT_TRUE(w.isRecording());
             w.applicationWillTerminate();
             onQuit();
             ++quits;
         }, &quits},
    };
    for (const Case &c : cases) {
        // Removes the movie of the case before. Otherwise the page would open in play mode, and
        // the check could take the old movie for the new one.
        QFile::remove(project().recordPathForScene(page(0)));
        TDRecordController &w = open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000));
        w.record();
        // Ends the countdown at once instead of waiting three seconds for it.
        w.startRecord();
        ASSERT_TRUE(w.isRecording()) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return page(0).faceProfile().faceCount() > 5; }, 30000)) << c.name;
        MovieProbe whenLeft;
        int facesWhenLeft = 0;
        // Reads the files at the moment of leaving. Reading them after leave() would also accept a
        // take that was finished too late.
        const auto check = [&] {
            whenLeft = MovieProbe::of(project().recordPathForScene(page(0)));
            TDSceneFaceProfile onDisk;
            onDisk.setFilePath(project().faceProfilePathForScene(page(0)));
            onDisk.load();
            facesWhenLeft = int(onDisk.faceCount());
        };
        shell.onShow = check;
        onQuit = check;
        const int before = *c.reached;
        c.leave(w);
        EXPECT_EQ(*c.reached, before + 1) << c.name;
        EXPECT_TRUE(whenLeft.opened) << c.name;
        EXPECT_GT(whenLeft.frameTimes.size(), 5u) << c.name;
        EXPECT_GT(facesWhenLeft, 5) << c.name;
        EXPECT_FALSE(w.isRecording()) << c.name;
    }
    EXPECT_FALSE(window->recordView()->isCapturing());
}

// Back empties both views and ends the recorder, but keeps the selected page as the one to restore
// when the window opens again.
TEST_F(TDRecordControllerTest, BackTakesThePagesDownAndRemembersTheSelection)
{
    TDRecordController &w = open();
    w.scenesView()->setSelectionIndexes({2});
    w.back();
    EXPECT_EQ(shell.shown, 1);
    EXPECT_FALSE(w.recordView()->recorder());
    EXPECT_EQ(w.recordView()->scene(), nullptr);
    EXPECT_EQ(w.playerView()->scene(), nullptr);
    EXPECT_EQ(w.restoreSceneIndex(), 2);
}

// The program killed (SIGKILL) during a take: when the project opens next, a take of a second
// or more is the page's take, with its own track; a shorter one, or one whose track is missing,
// is dropped and the take before it stays with its track. The log says which.
TEST_F(TDRecordControllerTest, KilledTakesAreSettledWithTheirOwnTrackWhenTheProjectOpens)
{
    open();
    ASSERT_TRUE(streaming());
    take(1200);
    // Closes this window before the child program starts to record into the same project.
    window.reset();
    const TakeOnDisk first = onDisk();
    ASSERT_FALSE(first.movie.isEmpty());
    // The movie and the track each carry the name of their take; equal names show that they belong
    // together.
    EXPECT_EQ(first.track, first.movie);
    EXPECT_FALSE(first.partials);

    // The program recording the take is this test program again, running the take below.
    // A take of `ms` on the capture clock holding at least `frames` frames.
    const auto killedAfter = [&](int ms, int frames) {
        // The child learns through its environment where to record and how long, since its command
        // line only selects the test to run.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kFolderVariable, dir.path());
        environment.insert(QStringLiteral("TANDREL_TAKE_MS"), QString::number(ms));
        environment.insert(QStringLiteral("TANDREL_TAKE_FRAMES"), QString::number(frames));
        return runProgramUntilKilled(QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--gtest_filter=TDRecordControllerTest.DISABLED_TakeUntilKilled"),
                                      QStringLiteral("--gtest_also_run_disabled_tests")},
                                     environment, folder(QStringLiteral("ready")), 60000);
    };
    const auto reopen = [&] {
        // Drops the lines of earlier openings, so the checks see what this one logged.
        log.clear();
        TDProjectsManager(dir.path()).openProject(QStringLiteral("Our Play"));
    };
    // Hides the fixture's counter of the same name: this one looks for words inside a line,
    // because the full line holds details that vary.
    const auto logged = [&](const char *words) {
        return std::any_of(log.begin(), log.end(), [&](const QString &line) { return line.contains(QLatin1String(words)); });
    };

    // Asks for 32 frames although 30 are checked below, so the last frames may be lost in the
    // kill.
    ASSERT_TRUE(killedAfter(1800, 32));
    EXPECT_EQ(onDisk().movie, first.movie) << "until the project opens again";
    reopen();
    const TakeOnDisk killed = onDisk();
    EXPECT_NE(killed.movie, first.movie);
    EXPECT_EQ(killed.track, killed.movie);
    EXPECT_GE(killed.frames, 30);
    // The track is saved about once a second, the movie at every frame.
    EXPECT_LE(killed.faces, killed.frames + 3);
    // At 30 frames a second, 40 frames are about 1.3 s: one interval between two saves of the
    // track and some delay.
    EXPECT_GE(killed.faces, killed.frames - 40);
    EXPECT_FALSE(killed.partials);
    EXPECT_TRUE(logged("recovered as the newer take")) << log.join('\n').toStdString();
    EXPECT_TRUE(logged("keeps its own face track"));

    struct Case {
        const char *name;
        int ms;
        bool dropTrack;
    };
    // The first take is dropped for its length of 400 ms. The second is long enough, at 1800 ms,
    // but loses its track before the project opens.
    for (const Case &c : {Case{"shorter than a second", 400, false}, Case{"without its track", 1800, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(killedAfter(c.ms, 0));
        if (c.dropTrack) {
            ASSERT_TRUE(QFile::remove(PageTake(project().recordPathForScene(page(0))).partialTrackPath()));
        }
        reopen();
        const TakeOnDisk after = onDisk();
        // The recovered take is now the page's take, so it, and not the first one, must survive
        // both cases.
        EXPECT_EQ(after.movie, killed.movie);
        EXPECT_EQ(after.track, killed.movie);
        EXPECT_EQ(after.faces, killed.faces);
        EXPECT_FALSE(after.partials);
        EXPECT_TRUE(logged("was removed")) << log.join('\n').toStdString();
    }
}

// The program's side of a killed take: a take runs for TANDREL_TAKE_MS, then the file "ready"
// says so and the program waits to be killed.
TEST_F(TDRecordControllerTest, DISABLED_TakeUntilKilled)
{
    // Stops here unless a parent program has given the folder, so running the disabled tests by
    // hand records nothing.
    ASSERT_TRUE(qEnvironmentVariableIsSet(kFolderVariable));
    open();
    ASSERT_TRUE(streaming());
    // The same steps as take() without the stop, since the take must still be running when the
    // program is killed.
    window->record();
    window->countDownView()->hide();
    window->startRecord();
    ASSERT_TRUE(window->isRecording());
    // The take's length on the capture clock and its frames, however long a busy machine takes
    // to bring them.
    const int ms = qEnvironmentVariableIntValue("TANDREL_TAKE_MS");
    const int frames = qEnvironmentVariableIntValue("TANDREL_TAKE_FRAMES");
    QTest::qWait(ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TDFace> faces = page(0).faceProfile().faces();
            return !faces.isEmpty() && faces.back().stamp() >= ms / 1000.0 && faces.size() >= frames;
        },
        30000));
    // Written last: once the file exists, the take has the length and the frames that were asked
    // for.
    writeBytes(folder(QStringLiteral("ready")), "ready");
    // Keeps the event loop and so the take going. If no kill comes, the program ends by itself
    // after a minute.
    QTest::qWait(60000);
}

// A take that fails leaves the page's take and its track as they were, and nothing beside them.
TEST_F(TDRecordControllerTest, AFailedTakeLeavesThePreviousTakeAndItsTrack)
{
    open();
    ASSERT_TRUE(streaming());
    take(1000);
    window.reset();
    const QByteArray movie = readBytes(project().recordPathForScene(page(0)));
    const QByteArray track = readBytes(project().faceProfilePathForScene(page(0)));
    // Both files must hold something, or the comparisons after the failures would pass on two
    // empty results.
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_FALSE(track.isEmpty());

    struct Case {
        const char *name;
        CaptureDevice camera;
        size_t fileSizeLimit; // 0: none
        const char *logged;
    };
    // The realtime filter treats a pause above its limit as a jump and does not wait it out, so
    // the limit of 10 s is needed for the 5 s between pictures. In the second case no file may
    // grow past 65536 bytes, which stops the writing as a full disk would.
    const std::vector<Case> cases = {
        // One frame every five seconds: the take falls between two.
        {"the camera delivers no picture", lavfi("slow", "testsrc2=size=320x240:rate=0.2,realtime=limit=10"), 0,
         "The camera delivered no picture"},
        {"the disk fills up", kCamera, 64 * 1024, "The recording could not be saved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDRecordController &w = open({c.camera});
        ASSERT_TRUE(streaming());
        // The slow camera's take must begin just after a picture: it lasts one second and the next
        // picture is five seconds away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.recordView()->cameraImage().isNull(); }, 10000));
        log.clear();
        {
            // Lives in this block so that the limit is lifted before the log and the files are
            // read; in the case without one it stays empty.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(c.fileSizeLimit);
            take(1000);
        }
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.contains(c.logged); }))
            << log.join('\n').toStdString();
        window.reset();
        EXPECT_EQ(readBytes(project().recordPathForScene(page(0))), movie);
        EXPECT_EQ(readBytes(project().faceProfilePathForScene(page(0))), track);
        EXPECT_FALSE(onDisk().partials);
    }
}

// On every screen from 1024x768 up the controls keep apart, the page is as large as fits beside
// them and never smaller than the camera's preview, and the bundled story's pages read in three
// lines of 15-point type, so a child reading along does not meet the smallest type.
TEST_F(TDRecordControllerTest, AtEveryScreenSizeThePageIsLargeAndItsTextReadsInThreeLines)
{
    TDStoryManager library;
    library.enumStoriesAtPath(Fixtures::resourcesDir() + QStringLiteral("/Stories"));
    TDStory *bundled = library.storyWithName(QStringLiteral("The Moonlit Acorn"));
    ASSERT_NE(bundled, nullptr);
    ASSERT_FALSE(bundled->scenes().empty());
    TDRecordController &w = open();
    const QWidget *preview = w.findChild<QWidget *>(QStringLiteral("CameraPreview"));
    ASSERT_NE(preview, nullptr);
    // Lets show() lay the window out without putting it on the screen, so sizes larger than the
    // real display can be tried.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show(); // a hidden window is laid out only once shown
    // The smallest page each size gives: at 1024x768 the text goes under the page.
    const struct {
        QSize screen;
        int pageWidth;
    } sizes[] = {{{1024, 768}, 470}, {{1280, 800}, 510}, {{1366, 768}, 560}, {{1920, 1080}, 1000}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.screen.width()).arg(size.screen.height()).toStdString());
        w.resize(size.screen);
        // Resizing may take effect later, so the geometry is read once the background has
        // followed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.backgroundView()->size() == size.screen; }, 30000));
        const QRect page = w.recordView()->geometry();
        EXPECT_EQ(w.playerView()->geometry(), page);
        // Compares 3 * width with 4 * height, which are equal at four to three; the 4 allows for a
        // side rounded to a whole pixel.
        EXPECT_NEAR(page.width() * 3, page.height() * 4, 4);
        EXPECT_GE(page.width(), size.pageWidth);
        EXPECT_GE(page.height(), preview->height());

        std::vector<const QWidget *> controls;
        // Takes the window's direct children that are not hidden. The background is left out
        // because it lies under everything and would overlap each of them.
        for (const QWidget *child : w.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden() && child != w.backgroundView())
                controls.push_back(child);
        for (size_t i = 0; i < controls.size(); ++i) {
            const QRect a = controls[i]->geometry();
            EXPECT_TRUE(w.rect().contains(a)) << controls[i]->metaObject()->className();
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const QRect b = controls[j]->geometry();
                // Two controls may be apart or one may lie wholly inside the other; a partial
                // overlap is the failure.
                EXPECT_TRUE(!a.intersects(b) || a.contains(b) || b.contains(a))
                    << controls[i]->metaObject()->className() << " and " << controls[j]->metaObject()->className();
            }
        }

        TDTextView &text = *w.textView();
        for (const auto &bundledPage : bundled->scenes()) {
            SCOPED_TRACE(bundledPage->name().toStdString());
            text.setText(bundledPage->content());
            // Breaks the new text into lines at the current size, and must follow setText() for
            // the checks below to see this page's lines.
            text.measureWordBounds();
            EXPECT_LE(text.lines().size(), 3u);
            EXPECT_GE(text.textFont().pixelSize(), 15);
            // Three lines or fewer are not enough by themselves: together they must also fit into
            // the view's height.
            EXPECT_LE(text.lines().size() * size_t(text.lineHeight()), size_t(text.height()));
        }
    }
}

TEST_F(TDRecordControllerTest, CleaningUpCallsOffTheCountdown)
{
    TDRecordController &w = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recordView()->recorder()->state() == TDRecorder::Streaming; }, 10000));
    w.record();
    w.cleanUp();
    EXPECT_FALSE(w.countDownView()->isVisible());
    // Calling the countdown's end by hand shows that cleanUp() withdrew the take itself and did
    // not just hide the numbers.
    w.startRecord(); // a timer still running would end here
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(logged(QStringLiteral("Recording Started")), 0);
}

TEST_F(TDRecordControllerTest, CloseProjectAsksFirst)
{
    TDRecordController &w = open();
    w.setRestoreSceneIndex(2);
    w.closeProject();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Close Project"));
    EXPECT_EQ(alerts.shown[0].defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(alerts.shown[0].alternateButton, QStringLiteral("Close"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Do you want to close current project?"));
    EXPECT_EQ(shell.closed, 0);
    EXPECT_TRUE(w.recordView()->recorder());

    alerts.answer = Alerts::Answer::Alternate;
    w.closeProject();
    EXPECT_EQ(shell.closed, 1);
    // The index to restore goes from 2 back to 0: it belongs to the closed project and may not
    // exist in the next one.
    EXPECT_EQ(w.restoreSceneIndex(), 0);
    EXPECT_FALSE(w.recordView()->recorder());
}

TEST_F(TDRecordControllerTest, FillsTheScreensAvailableAreaAndHasItsHelp)
{
    // The factory gives no recorder and the window is never opened, so geometry and help can be
    // checked without any capture.
    TDRecordController w(alerts, &shell, [] { return std::unique_ptr<TDRecorder>(); });
    EXPECT_EQ(w.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(w.backgroundView()->size(), w.size());
    EXPECT_TRUE(readBytes(TDRecordController::helpDocument()).startsWith("%PDF"));
    w.help();
    EXPECT_EQ(shell.helps, QStringList{QStringLiteral("Record")}) << "the application opens it";
}

TEST(WindowBackgroundTest, BandsAlongTheTopAndBottomWithTheTopOneDrawnLast)
{
    // 150 high: the bands overlap between 50 and 100 from the top, where the top band shows.
    const QImage image = WindowBackground::paint(QSize(1000, 150));
    ASSERT_EQ(image.size(), QSize(1000, 150));
    // Sampled at the middle of the width, away from the corner pictures.
    const auto red = [&](int y) { return image.pixelColor(500, y).red(); };
    EXPECT_NEAR(red(0), 155, 3);
    // The top band lightens from 155 at the edge to 255 at 100 down, so at 60 it still lacks 40
    // and gives 215. The bottom band starts at 50 and would have darkened by just 10 there.
    EXPECT_NEAR(red(60), 255 - 0.4 * 100, 4);  // the top band, not the bottom one (245)
    // 120 is 70 into the bottom band, which gives 255 - 70 = 185; the top band has ended at 100.
    EXPECT_NEAR(red(120), 255 - 0.7 * 100, 4); // the bottom band alone
    EXPECT_NEAR(red(149), 155, 3);
    // The corner pictures along the bottom edge.
    EXPECT_NE(image.pixel(2, 148), image.pixel(500, 148));
    EXPECT_NE(image.pixel(997, 148), image.pixel(500, 148));
    // A size without width gives a null image and not a painting on nothing.
    EXPECT_TRUE(WindowBackground::paint(QSize(0, 150)).isNull());
}
