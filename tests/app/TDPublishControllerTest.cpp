#include "app/TDPublishController.h"

#include "AppTestSupport.h"
#include "app/NamedImages.h"
#include "app/SavePanel.h"
#include "app/TDFrameWindow.h"
#include "app/TDWindowEvents.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDMovieView.h"
#include "project/TDProject.h"
#include "story/library/TDStory.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/support/TmpfsMount.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <future>

namespace {

class FixedSavePanel : public SavePanel
{
public:
    QString run(const Request &request) override
    {
        requests << request;
        return path;
    }
    QString path;
    QList<Request> requests;
};

TEST(TDPublishController, MapsStoredNamesToPopupItems)
{
    struct Case {
        QString layout;
        int layoutItem;
        QString style;
        int styleItem;
    };
    const Case cases[] = {
        {QStringLiteral("t5"), 3, QStringLiteral("walkout"), 4},
        {QString(), 0, QString(), 0},
        {QStringLiteral("subcool"), 6, QStringLiteral("slide"), 0},
        {QStringLiteral("t3"), 0, QStringLiteral("spiral"), 0}, // not in the tables
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TDPublishController::textLayoutItem(c.layout), c.layoutItem) << c.layout.toStdString();
        EXPECT_EQ(TDPublishController::creditStyleItem(c.style), c.styleItem) << c.style.toStdString();
    }
}

class TDPublishControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        story = makeStory(sandbox.path(QStringLiteral("story")), {QStringLiteral("Hazel")}, {{QStringLiteral("Hazel")}});
        auto project = std::make_unique<TDProject>(sandbox.path(QStringLiteral("Movie/")));
        project->setStory(story.get());
        project->setSelectedTextLayout(QStringLiteral("t5"));
        project->setCreditStyle(QStringLiteral("walkout"));
        sandbox.state.setCurrentProject(std::move(project));
    }
    AppSandbox sandbox;
    FakeAlerts alerts;
    FixedSavePanel savePanel;
    std::unique_ptr<TDStory> story;
};

// Opening reads the project's choices into the pop-ups; an export's progress fills the bar,
// the last values above 1 fill it exactly; a cancel gives the window back without an alert,
// a failure part-way says so.
TEST_F(TDPublishControllerTest, FollowsAnExportAndGivesTheWindowBack)
{
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    EXPECT_EQ(publish.textLayoutPopup()->currentIndex(), 3);
    EXPECT_EQ(publish.creditStylePopup()->currentIndex(), 4);

    publish.movieExportingStarted();
    EXPECT_TRUE(publish.progressWindow()->isVisible());
    EXPECT_TRUE(publish.frameWindow()->isDisabled());
    publish.movieExportingProgressed(0.5);
    EXPECT_DOUBLE_EQ(publish.progressValue(), 0.5);
    publish.movieExportingProgressed(1.02);
    EXPECT_DOUBLE_EQ(publish.progressValue(), 1.0);
    publish.movieExportingCompleted(QStringLiteral("canceled"));
    EXPECT_FALSE(publish.progressWindow()->isVisible());
    EXPECT_FALSE(publish.frameWindow()->isDisabled());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(sandbox.log.contains(QStringLiteral("Publish failed: canceled")));

    // Escape on the progress window is its Cancel.
    publish.movieExportingStarted();
    QPushButton *cancel = nullptr;
    for (QPushButton *b : publish.progressWindow()->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Cancel"))
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    QSignalSpy cancelled(cancel, &QPushButton::clicked);
    ASSERT_TRUE(QTest::qWaitForWindowActive(publish.progressWindow()));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : publish.progressWindow(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    publish.movieExportingCompleted(QStringLiteral("canceled"));

    publish.movieExportingStarted();
    publish.movieExportingCompleted(QStringLiteral("The disk is full."));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Failed to publish"));
    EXPECT_EQ(alerts.shown[0].defaultButton, QStringLiteral("Ok"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Please try again later, probably the movie file is in use."));
    EXPECT_FALSE(publish.frameWindow()->isDisabled());
}

// During an export Ctrl+Q on the progress window asks to quit; the quit then ends the export
// as the progress window's Cancel does, keeping the movie already at the path, before it goes on.
TEST_F(TDPublishControllerTest, QuittingDuringAnExportCancelsItFirst)
{
    int asked = 0;
    TDTermination::setHandler([&] { ++asked; });
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    savePanel.path = sandbox.path(QStringLiteral("Movie.mov"));
    ASSERT_TRUE(writeBytes(savePanel.path, "last week's movie"));
    publish.publish();
    ASSERT_TRUE(publish.progressWindow()->isVisible()) << alerts.messages().join('/').toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowActive(publish.progressWindow()));
    QTest::keyClick(publish.progressWindow()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    TDTermination::setHandler({});

    publish.applicationWillTerminate();
    EXPECT_FALSE(publish.progressWindow()->isVisible());
    EXPECT_FALSE(publish.frameWindow()->isDisabled());
    EXPECT_TRUE(sandbox.log.contains(QStringLiteral("Publish failed: canceled")));
    EXPECT_EQ(readBytes(savePanel.path), "last week's movie");
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// The save panel asks for a "mov" named after the project; an export that cannot start shows
// the failure alert and no progress; a cancelled panel does nothing.
TEST_F(TDPublishControllerTest, PublishAsksWhereAndReportsAnExportThatCannotStart)
{
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    publish.publish();
    ASSERT_EQ(savePanel.requests.size(), 1);
    EXPECT_EQ(savePanel.requests[0].fileType, QStringLiteral("mov"));
    EXPECT_EQ(savePanel.requests[0].fileName, QStringLiteral("Movie"));
    EXPECT_EQ(savePanel.requests[0].prompt, QStringLiteral("Publish"));
    EXPECT_TRUE(alerts.shown.isEmpty());

    savePanel.path = sandbox.path(QStringLiteral("no such folder/movie.mov"));
    publish.publish();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Failed to publish"));
    EXPECT_FALSE(publish.progressWindow()->isVisible());

    // What the disk said follows the alert's own words.
    const TmpfsMount disk(sandbox.path(QStringLiteral("disk")), "size=1m");
    REQUIRE_MOUNT(disk);
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(sandbox.path(QStringLiteral("disk"))).constData(), nullptr,
                      MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    alerts.shown.clear();
    savePanel.path = sandbox.path(QStringLiteral("disk/movie.mov"));
    publish.publish();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("Please try again later, probably the movie file is in use. The disk is read-only."));
}

}

// Each scene in the list shows its own picture: the trailer and the story's movies the one
// beside their movie, not the placeholder that stands in for a missing one.
TEST_F(TDPublishControllerTest, SceneListShowsEachScenesOwnPicture)
{
    sandbox.state.currentProject()->updateThumbnails(); // as opening a project does
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing() && !publish.scenePicturesLoading(); }));
    const QImage placeholder = NamedImages::image(QStringLiteral("splash.png"))
                                   .scaled(112, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int pictures = 0;
    for (QLabel *label : publish.collectionView()->findChildren<QLabel *>()) {
        if (label->pixmap().isNull())
            continue;
        ++pictures;
        EXPECT_NE(label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), placeholder)
            << "picture " << pictures << " is the placeholder";
    }
    EXPECT_GE(pictures, 1);
}

// The movie is composed while the window answers: a choice clicked meanwhile is the one the
// movie is made with; closing the window meanwhile drops the movie.
TEST_F(TDPublishControllerTest, AnswersWhileTheMovieIsComposed)
{
    TDPublishController publish(&alerts, &savePanel);
    publish.window();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    publish.movieView()->setCompositionGate([released] { released.wait(); });
    publish.showWindow();
    EXPECT_TRUE(publish.isPreparing());
    EXPECT_TRUE(publish.frameWindow()->isVisible());
    QTest::mouseClick(publish.dedicationSwitch(), Qt::LeftButton);
    QTest::qWait(50);
    TDProject *project = sandbox.state.currentProject();
    EXPECT_TRUE(project->dedicationEnabled());
    EXPECT_FALSE(publish.dedicationView()->isReadOnly());
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    ASSERT_FALSE(project->scenes().empty());
    EXPECT_EQ(project->scenes().front(), project->dedicationScene());
    EXPECT_TRUE(publish.movieView()->isPlaybackEnabled());

    std::promise<void> again;
    std::shared_future<void> releasedAgain = again.get_future().share();
    publish.movieView()->setCompositionGate([releasedAgain] { releasedAgain.wait(); });
    publish.closeWindow();
    publish.showWindow();
    ASSERT_TRUE(publish.isPreparing());
    publish.closeWindow();
    again.set_value();
    QTest::qWait(200);
    EXPECT_FALSE(project->movie());
    EXPECT_FALSE(publish.isPreparing());
}

// Publish pressed while the movie is composed again waits for it and then publishes it, never
// the movie it replaces; closing the window meanwhile drops the waiting Publish.
TEST_F(TDPublishControllerTest, PublishPressedWhileTheMovieIsComposedWaitsForIt)
{
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    TDProject *project = sandbox.state.currentProject();
    const double before = project->movie()->durationSeconds();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    publish.movieView()->setCompositionGate([released] { released.wait(); });
    QTest::mouseClick(publish.dedicationSwitch(), Qt::LeftButton);
    ASSERT_TRUE(publish.isPreparing());
    savePanel.path = sandbox.path(QStringLiteral("Movie.mov"));
    QTest::mouseClick(publish.publishButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(savePanel.requests.isEmpty());
    EXPECT_TRUE(publish.isPublishWaiting());
    EXPECT_FALSE(publish.publishButton()->isEnabled()) << "pressed once is enough";
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !savePanel.requests.isEmpty(); }));
    EXPECT_EQ(savePanel.requests.size(), 1);
    ASSERT_TRUE(publish.movieExporter() && publish.movieExporter()->isExporting());
    EXPECT_NEAR(publish.movieExporter()->totalDuration(), before + 3.0, 0.01) << "with the dedication page";
    EXPECT_EQ(project->scenes().front(), project->dedicationScene());
    publish.cancel();
    ASSERT_TRUE(waitUntil([&] { return !publish.movieExporter()->isExporting(); }));
    EXPECT_TRUE(publish.publishButton()->isEnabled());

    std::promise<void> again;
    std::shared_future<void> releasedAgain = again.get_future().share();
    publish.movieView()->setCompositionGate([releasedAgain] { releasedAgain.wait(); });
    QTest::mouseClick(publish.dedicationSwitch(), Qt::LeftButton);
    QTest::mouseClick(publish.publishButton(), Qt::LeftButton);
    ASSERT_TRUE(publish.isPublishWaiting());
    publish.closeWindow();
    EXPECT_FALSE(publish.isPublishWaiting());
    again.set_value();
    QTest::qWait(200);
    EXPECT_EQ(savePanel.requests.size(), 1);
    EXPECT_FALSE(publish.movieExporter()->isExporting());
}

// Quitting while the movie is composed drops it and a waiting Publish; the window goes with the
// program while the composing thread still works.
TEST_F(TDPublishControllerTest, QuittingWhileTheMovieIsComposedDropsIt)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        TDPublishController publish(&alerts, &savePanel);
        // The composing thread goes on as the window goes.
        const auto goOn = qScopeGuard([&] { release.set_value(); });
        publish.window();
        publish.movieView()->setCompositionGate([released] { released.wait(); });
        publish.showWindow();
        savePanel.path = sandbox.path(QStringLiteral("Movie.mov"));
        publish.publish();
        ASSERT_TRUE(publish.isPublishWaiting());
        publish.applicationWillTerminate();
        EXPECT_FALSE(publish.isPreparing());
        EXPECT_FALSE(publish.isPublishWaiting());
    }
    QTest::qWait(100);
    EXPECT_TRUE(savePanel.requests.isEmpty());
    EXPECT_FALSE(sandbox.state.currentProject()->movie());
}

// A choice changed once the movie is ready composes it again off the main thread: the window
// shows it is preparing and takes clicks meanwhile, and the preview comes back where it was.
TEST_F(TDPublishControllerTest, RecomposesAChangedChoiceWhileTheWindowAnswers)
{
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    TDProject *project = sandbox.state.currentProject();
    const std::shared_ptr<const EditedMovie> before = project->movie();
    ASSERT_TRUE(before);
    ASSERT_GE(project->scenes().size(), 2u);
    const double at = project->scenes()[1]->startStamp() + 0.05;
    publish.movieView()->seek(at);
    ASSERT_NEAR(publish.movieView()->currentTime(), at, 0.05);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    publish.movieView()->setCompositionGate([released] { released.wait(); });
    publish.textLayoutPopup()->setCurrentIndex(1);
    publish.textLayoutChanged();
    EXPECT_TRUE(publish.isPreparing());
    EXPECT_FALSE(publish.collectionView()->isEnabled()) << "its scenes are being made again";
    EXPECT_EQ(project->selectedTextLayout(), QStringLiteral("t1"));
    publish.creditStylePopup()->setCurrentIndex(0);
    publish.creditStyleChanged();
    EXPECT_EQ(project->creditStyle(), QStringLiteral("slide"));
    QTest::qWait(50);
    EXPECT_EQ(project->movie(), before); // the old movie stays until the new one is ready
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    EXPECT_TRUE(publish.publishButton()->isEnabled());
    EXPECT_NE(project->movie(), before);
    EXPECT_NEAR(publish.movieView()->currentTime(), at, 0.05);

    // The dedication page moves every later time: the preview starts over, with it first.
    std::promise<void> again;
    std::shared_future<void> releasedAgain = again.get_future().share();
    publish.movieView()->setCompositionGate([releasedAgain] { releasedAgain.wait(); });
    QTest::mouseClick(publish.dedicationSwitch(), Qt::LeftButton);
    EXPECT_TRUE(publish.isPreparing());
    EXPECT_TRUE(project->dedicationEnabled());
    again.set_value();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    EXPECT_EQ(project->scenes().front(), project->dedicationScene());
    EXPECT_NEAR(publish.movieView()->currentTime(), 0.0, 0.05);
}

// A page whose take cannot be read is never left out of the movie unsaid: Publish says which
// and why before it asks where.
TEST_F(TDPublishControllerTest, PublishSaysWhichPagesTheMovieLeavesOut)
{
    TDProject *project = sandbox.state.currentProject();
    ASSERT_TRUE(QDir().mkpath(project->recordingsPath()));
    QFile damaged(project->recordPathForIndex(0));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, '\0'));
    damaged.close();
    TDPublishController publish(&alerts, &savePanel);
    publish.showWindow();
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
    publish.publish();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Some recorded pages are left out of the movie."));
    EXPECT_TRUE(alerts.shown[0].informativeText.startsWith("Page 1: its recording cannot be read"))
        << alerts.shown[0].informativeText.toStdString();
    EXPECT_EQ(savePanel.requests.size(), 1) << "then it asks where, as ever";
}

// A project named as long as a folder name may be gets a suggested movie name that leaves
// room for ".mov" and the unfinished file's ".partial"; the dedication takes no more than the
// project keeps.
TEST_F(TDPublishControllerTest, NamesAndTextsFitWhereTheyAreKept)
{
    for (const QString &name : {QString(255, QLatin1Char('n')), QString(85, QChar(0x263E))}) {
        SCOPED_TRACE(name.toUtf8().size());
        auto project = std::make_unique<TDProject>(sandbox.path(name + QLatin1Char('/')));
        project->setStory(story.get());
        sandbox.state.setCurrentProject(std::move(project));
        savePanel.requests.clear();
        TDPublishController publish(&alerts, &savePanel);
        publish.showWindow();
        ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }));
        publish.publish();
        ASSERT_EQ(savePanel.requests.size(), 1);
        const QString suggested = savePanel.requests[0].fileName;
        EXPECT_FALSE(suggested.isEmpty());
        EXPECT_TRUE(name.startsWith(suggested));
        EXPECT_LE((suggested + ".mov.partial").toUtf8().size(), 255);
        EXPECT_GT((suggested + ".mov.partial").toUtf8().size(), 252);

        publish.dedicationView()->setReadOnly(false);
        publish.dedicationView()->setPlainText(QString(TDProject::kMaximumDedicationLength + 500, QLatin1Char('d')));
        EXPECT_EQ(sandbox.state.currentProject()->dedication().size(), TDProject::kMaximumDedicationLength);
        EXPECT_EQ(publish.dedicationView()->toPlainText().size(), TDProject::kMaximumDedicationLength);
        publish.closeWindow();
    }
}
