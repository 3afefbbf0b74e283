#include "app/TandrelAppDelegate.h"

#include "AppTestSupport.h"
#include "app/SavePanel.h"
#include "app/TDCastingsController.h"
#include "app/TDFrameWindow.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/TDStoriesController.h"
#include "platform/movie/VideoFrameReader.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieProbe.h"

#include <QDir>

#include <algorithm>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class FixedSavePanel : public SavePanel
{
public:
    QString run(const Request &) override { return path; }
    QString path;
};

// A new user's first evening: an empty home, a new project on the bundled story, a photo for
// every character, every page recorded from a stand-in camera playing a real webcam clip and a
// stand-in microphone, then the movie published and read back.
TEST(FirstEvening, FromAnEmptyHomeToAPublishedMovie)
{
    TANDREL_CACHED_FIXTURE(clip, "cap13_edit2.mp4");
    AppSandbox sandbox;
    FakeAlerts alerts;
    alerts.onAlert = [](const Alerts::Alert &alert) {
        ADD_FAILURE() << "alert: " << alert.messageText.toStdString() << " / " << alert.informativeText.toStdString();
    };
    FixedSavePanel savePanel;
    savePanel.path = sandbox.path(QStringLiteral("Our evening.mov"));
    TDStoryManager library;
    library.enumStoriesAtPath(QDir(AppPaths::resourcesFolder()).filePath(QStringLiteral("Stories")));
    ASSERT_EQ(library.storiesCount(), 1u);
    TDProjectsManager projects(sandbox.path(QStringLiteral("Tandrel Projects")));

    const QString escaped = QString(clip).replace(QLatin1Char(':'), QStringLiteral("\\\\:"));
    const CaptureDevice camera = lavfiDevice(QStringLiteral("webcam"), QStringLiteral("Webcam"),
                                             QStringLiteral("movie=%1:loop=0,realtime").arg(escaped));
    TandrelAppDelegate::Services services;
    services.alerts = &alerts;
    services.savePanel = &savePanel;
    services.devices = TDRecorder::Devices::fixed({camera}, {standInMicrophone()});
    services.storyManager = &library;
    services.projectsManager = &projects;
    services.quit = [] {};
    TandrelAppDelegate app(services);
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    library.parseStoryData(std::nullopt); // no network tonight: the stories window shows

    // Equipment check and a new project on the story.
    TDProjectsController &projectsWindow = *app.projectsController();
    ASSERT_TRUE(waitUntil([&] { return projectsWindow.videoInUse() && projectsWindow.audioInUse(); }));
    projectsWindow.createNewProject();
    ASSERT_NE(sandbox.state.currentProject(), nullptr);
    app.stories()->collectionView()->setSelectionIndexes({0});
    app.stories()->next();
    projectsWindow.projectNameTextField()->setText(QStringLiteral("Our evening"));
    projectsWindow.create();
    TDProject *project = sandbox.state.currentProject();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->name(), QStringLiteral("Our evening"));
    TDStory *story = project->story();
    ASSERT_NE(story, nullptr);

    // A photo for every character.
    TDCastingsController &castings = *app.castingsController();
    for (int i = 0; i < int(story->characters().size()); ++i) {
        castings.collectionView()->setSelectionIndexes({i});
        ASSERT_TRUE(waitUntil([&] { return castings.isCameraRunning(); }));
        castings.actorField()->setText(QStringLiteral("Actor %1").arg(i + 1));
        castings.inputPanelCapture();
        ASSERT_TRUE(waitUntil([&] { return !castings.capturedImage().isNull(); }));
        castings.inputPanelDone();
        EXPECT_TRUE(QFile::exists(story->characters()[size_t(i)]->photoPath()));
    }

    // Every page, two seconds each after its countdown.
    castings.next();
    TDRecordController &record = *app.recordController();
    ASSERT_TRUE(record.isVisible());
    for (int i = 0; i < int(story->scenes().size()); ++i) {
        record.scenesView()->setSelectionIndexes({i});
        if (record.mode() != TDRecordController::RecordMode)
            record.recordMode();
        ASSERT_TRUE(waitUntil([&] { return record.recordView()->recorder() &&
                                           record.recordView()->recorder()->state() == TDRecorder::Streaming; }, 15000));
        record.record(); // the countdown, then the take
        ASSERT_TRUE(waitUntil([&] { return record.isRecording(); }, 8000));
        QTest::qWait(2000);
        record.record();
        ASSERT_TRUE(waitUntil([&] { return project->isSceneRecorded(*story->scenes()[size_t(i)]); }, 10000))
            << i << sandbox.log.join(QLatin1Char('\n')).toStdString();
    }
    int pagesWithFace = 0;
    for (const auto &page : story->scenes()) {
        const QList<TDFace> faces = page->faceProfile().faces();
        pagesWithFace += std::any_of(faces.begin(), faces.end(), [](const TDFace &f) { return f.hasFace(); });
    }
    EXPECT_EQ(pagesWithFace, int(story->scenes().size()));

    // Publish.
    record.next();
    TDPublishController &publish = *app.publishController();
    ASSERT_TRUE(publish.frameWindow()->isVisible());
    ASSERT_TRUE(project->movie());
    const double expected = project->movie()->durationSeconds();
    publish.publish();
    ASSERT_TRUE(waitUntil([&] { return sandbox.log.contains(QStringLiteral("published")); }, 280000));

    const MovieProbe movie = MovieProbe::of(savePanel.path);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(movie.soundCodec, QStringLiteral("aac"));
    EXPECT_NEAR(movie.videoDuration, expected, 0.2);
    EXPECT_NEAR(movie.soundDuration, expected, 0.3);
    // It plays to its end.
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(savePanel.path);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->frameAt(expected - 0.1).isNull());
}

}
