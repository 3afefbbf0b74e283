#include "app/TandrelAppDelegate.h"

#include "AppTestSupport.h"
#include "app/TDProjectsController.h"
#include "app/TDStoriesController.h"
#include "story/library/StoryService.h"
#include "platform/Workspace.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "story/library/TDStoryManager.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/support/LocalWebServer.h"
#include "tests/support/TmpfsMount.h"
#include "platform/playback/MoviePlayer.h"
#include "platform/playback/SoundOutput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

class TandrelAppDelegateTest : public ::testing::Test
{
protected:
    TandrelAppDelegate::Services services()
    {
        TandrelAppDelegate::Services s;
        s.alerts = &alerts;
        s.devices = TDRecorder::Devices::fixed({}, {});
        s.storyManager = &library;
        s.projectsManager = &projects;
        s.quit = [this] { ++quits; };
        return s;
    }
    // A saved project "Evening" on `story`, made the open one.
    TDProject &openEvening(TDStory *story)
    {
        std::unique_ptr<TDProject> made = projects.newProject(QStringLiteral("Evening"));
        EXPECT_TRUE(made);
        made->setStory(story);
        EXPECT_TRUE(made->save());
        sandbox.state.setCurrentProject(std::move(made));
        return *sandbox.state.currentProject();
    }
    void TearDown() override
    {
        StoryService::setBaseAddress(QString());
        Workspace::setApplicationFolder(QString());
    }

    AppSandbox sandbox;
    FakeAlerts alerts;
    TDStoryManager library;
    TDProjectsManager projects{sandbox.path(QStringLiteral("Projects")), [](const QString &) { return nullptr; }};
    int quits = 0;
};

// The story list: a good answer and an error status are both data for the reader (no alert);
// a refused connection gives exactly one alert, and the stories window comes up every time.
// Without a service set up nothing is asked and nothing is said, and More Stories says so; Next
// belongs to My Stories whatever the catalogue holds.
TEST_F(TandrelAppDelegateTest, StoryListDownloadEndsInTheStoriesWindow)
{
    LocalWebServer server;
    server.setReply(QStringLiteral("/all_stories.php"), LocalWebServer::Reply::ok(
        "<?xml version=\"1.0\"?><stories><story><id>1</id><name>Owls</name><visible>1</visible></story></stories>"));
    server.setReply(QStringLiteral("/missing/all_stories.php"), LocalWebServer::Reply::error(404));
    // A long list, past what a story description may be, and a broken server's endless page.
    server.setReply(QStringLiteral("/long/all_stories.php"), LocalWebServer::Reply::ok(
        "<?xml version=\"1.0\"?><stories><story><id>1</id><name>Owls</name><visible>1</visible></story>"
        + QByteArray(6 * 1024 * 1024, ' ') + "</stories>"));
    LocalWebServer::Reply endless = LocalWebServer::Reply::error(500);
    endless.endless = true;
    endless.declaredLength = -2;
    endless.pieceSize = 256 * 1024;
    endless.pieceIntervalMs = 0;
    server.setReply(QStringLiteral("/broken/all_stories.php"), endless);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    struct Case {
        QString base; // none: no service set up
        int alerts;
        int previews;
    };
    const Case cases[] = {
        {server.baseAddress(), 0, 1},
        {server.address(QStringLiteral("/missing")), 0, 0},
        {server.address(QStringLiteral("/long")), 0, 1},
        {server.address(QStringLiteral("/broken")), 0, 0},
        {refused, 1, 0},
        {QString(), 0, 0},
    };
    for (const Case &c : cases) {
        alerts.shown.clear();
        sandbox.log.clear();
        const int requests = int(server.requests().size());
        TandrelAppDelegate delegate(services());
        ASSERT_TRUE(delegate.applicationDidFinishLaunching());
        StoryService::setBaseAddress(c.base);
        delegate.downloadStoryData();
        if (!c.base.isEmpty()) {
            EXPECT_EQ(delegate.statusMessage(), QStringLiteral("Downloading story information..."));
        }
        ASSERT_TRUE(waitUntil([&] { return !delegate.isDownloadingStoryData(); }));
        EXPECT_EQ(alerts.shown.size(), c.alerts) << c.base.toStdString();
        if (c.alerts) {
            EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Could not download online story data."));
            EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Please try again later."));
            EXPECT_TRUE(sandbox.log.contains(QStringLiteral("Not using any stories info.")));
        } else if (!c.base.isEmpty()) {
            EXPECT_TRUE(QFile::exists(TDStoryManager::storiesDataPath()));
        } else {
            EXPECT_EQ(int(server.requests().size()), requests);
            EXPECT_FALSE(sandbox.log.contains(QStringLiteral("Not using any stories info.")));
            EXPECT_EQ(delegate.statusPanel(), nullptr) << "no status panel was ever shown";
        }
        ASSERT_NE(library.storyPreviews(), nullptr);
        EXPECT_EQ(int(library.storyPreviews()->size()), c.previews);
        TDStoriesController &stories = *delegate.stories();
        EXPECT_TRUE(stories.window()->isVisible());
        if (delegate.statusPanel()) {
            EXPECT_FALSE(delegate.statusPanel()->isVisible());
        }

        stories.tabClicked(false);
        EXPECT_FALSE(stories.nextButton()->isEnabled()) << c.base.toStdString();
        EXPECT_EQ(stories.catalogueNote()->isVisible(), c.base.isEmpty());
        stories.tabClicked(true);
        EXPECT_TRUE(stories.nextButton()->isEnabled());
        EXPECT_FALSE(stories.catalogueNote()->isVisible());
        stories.closeWindow();
        delegate.projectsController()->closeWindow();
    }
}

// Packages handed over at launch: only the first goes to the installer, and the program ends
// without asking. A missing installer is said once, never handed to the desktop.
TEST_F(TandrelAppDelegateTest, HandsTheFirstPackageToTheInstallerAndQuitsWithoutAsking)
{
    const QString folder = sandbox.path(QStringLiteral("bin"));
    QDir().mkpath(folder);
    const QString record = sandbox.path(QStringLiteral("handed.txt"));
    const QString installer = QDir(folder).filePath(QString::fromLatin1(TDApplicationShell::kInstallerProgram));
    ASSERT_TRUE(writeBytes(installer, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8()));
    QFile::setPermissions(installer, QFile::permissions(installer) | QFileDevice::ExeOwner);
    Workspace::setApplicationFolder(folder);

    TandrelAppDelegate delegate(services());
    delegate.openFiles({QStringLiteral("/tmp/a.tdr-s"), QStringLiteral("/tmp/b.tdr-s"), QStringLiteral("/tmp/c.tdr-s")});
    EXPECT_FALSE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(alerts.shown.isEmpty());
    // The installer's whole line: its shell makes the file before it writes to it.
    ASSERT_TRUE(waitUntil([&] { return readBytes(record).endsWith('\n'); }));
    QTest::qWait(100);
    EXPECT_EQ(readBytes(record), QByteArray("/tmp/a.tdr-s\n"));

    Workspace::setApplicationFolder(sandbox.path(QStringLiteral("empty")));
    delegate.installStory(QStringLiteral("/tmp/d.tdr-s"));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The story could not be installed."));
}

TEST_F(TandrelAppDelegateTest, QuitAsksAndOnlyQuitEnds)
{
    TandrelAppDelegate delegate(services());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    alerts.answers = {Alerts::Answer::Default};
    delegate.terminate();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Quit"));
    EXPECT_EQ(alerts.shown[0].defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(alerts.shown[0].alternateButton, QStringLiteral("Quit"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Are you sure you want to quit Tandrel?"));
    EXPECT_EQ(quits, 0);
    alerts.answers = {Alerts::Answer::Alternate};
    delegate.terminate();
    EXPECT_EQ(quits, 1);
    // "Create a new project" and then Quit, before a story is chosen: there is nothing to
    // save, and no failure to log.
    delegate.projectsController()->createNewProject();
    ASSERT_NE(sandbox.state.currentProject(), nullptr);
    alerts.answers = {Alerts::Answer::Alternate};
    delegate.terminate();
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(sandbox.log.join('\n').contains(QStringLiteral("Could not save"))) << sandbox.log.join('\n').toStdString();

    // Ctrl+Q and the window manager's close ask the same question.
    delegate.projectsController()->showWindow();
    QWidget *window = delegate.projectsController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    alerts.answers = {Alerts::Answer::Default};
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(alerts.shown.size(), 4);
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close); // not spontaneous: the program's own close
    EXPECT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(quits, 2);
}

// A choice not yet saved (a dedication typed, then Ctrl+Q) is kept when the user quits, and
// only then.
TEST_F(TandrelAppDelegateTest, QuittingSavesTheOpenProject)
{
    TandrelAppDelegate delegate(services());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    const std::unique_ptr<TDStory> story = makeStory(sandbox.path(QStringLiteral("story")), {QStringLiteral("Owl")}, {});
    openEvening(story.get()).setDedication(QStringLiteral("For Grandpa"));
    const auto stored = [&] {
        std::unique_ptr<TDProject> project = projects.openProject(QStringLiteral("Evening"));
        project->load();
        return project->dedication();
    };
    alerts.answers = {Alerts::Answer::Default};
    delegate.terminate();
    EXPECT_EQ(stored(), QString());
    alerts.answers = {Alerts::Answer::Alternate};
    delegate.terminate();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(stored(), QStringLiteral("For Grandpa"));
    sandbox.state.takeCurrentProject();
}

// The quit a Quit answer starts closes every window, as Qt's quit does: the record window lets
// that close through instead of asking again, so the question comes once and the program ends.
// Cancel keeps the window.
TEST_F(TandrelAppDelegateTest, QuitFromTheRecordWindowAsksOnceAndEnds)
{
    TandrelAppDelegate::Services s = services();
    s.quit = [this] {
        QApplication::closeAllWindows();
        ++quits;
    };
    s.recorderFactory = [] {
        return std::make_unique<TDRecorder>(false, TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()}));
    };
    s.playerFactory = [](const QString &path) {
        return MoviePlayer::open(path, nullptr, [] { return std::unique_ptr<SoundOutput>(); });
    };
    TandrelAppDelegate delegate(s);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    const std::unique_ptr<TDStory> story = makeStory(sandbox.path(QStringLiteral("story")), {QStringLiteral("Owl")},
                                                     {{QStringLiteral("Owl")}});
    openEvening(story.get());
    TDRecordController *record = delegate.recordController();
    record->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(record));

    alerts.answers = {Alerts::Answer::Default};
    record->close();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(quits, 0);

    alerts.answers = {Alerts::Answer::Alternate};
    record->close();
    EXPECT_EQ(alerts.messages(), (QStringList{QStringLiteral("Quit"), QStringLiteral("Quit")}));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(record->isVisible());
    sandbox.state.takeCurrentProject();
}

// A save that fails at Quit is told, also when it was told before, and Cancel stays with the
// project as it is; Quit there ends the program all the same.
TEST_F(TandrelAppDelegateTest, ASaveThatFailsAtQuitIsToldAndTheFamilyMayStay)
{
    const QString folder = sandbox.path(QStringLiteral("Projects"));
    const TmpfsMount disk(folder, "size=1m");
    REQUIRE_MOUNT(disk);
    TandrelAppDelegate delegate(services());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    const std::unique_ptr<TDStory> story = makeStory(sandbox.path(QStringLiteral("story")), {QStringLiteral("Owl")}, {});
    openEvening(story.get());
    const QByteArray mountPoint = QFile::encodeName(folder);
    ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    alerts.answers = {Alerts::Answer::Alternate, Alerts::Answer::Default};
    delegate.terminate();
    ASSERT_EQ(alerts.shown.size(), 2);
    const Alerts::Alert &told = alerts.shown[1];
    EXPECT_EQ(told.messageText, QStringLiteral("The project “Evening” could not be saved."));
    EXPECT_TRUE(told.informativeText.startsWith(QStringLiteral("The disk is read-only."))) << told.informativeText.toStdString();
    EXPECT_EQ(told.defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(told.alternateButton, QStringLiteral("Quit"));
    EXPECT_EQ(quits, 0);

    alerts.answers = {Alerts::Answer::Alternate, Alerts::Answer::Alternate};
    delegate.terminate();
    EXPECT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT, nullptr), 0);
    sandbox.state.takeCurrentProject();
}

// "highQuality" read at launch: absent, false and true.
TEST_F(TandrelAppDelegateTest, ReadsTheQualityPreferenceAtLaunch)
{
    for (const QVariant &stored : {QVariant(), QVariant(false), QVariant(true)}) {
        sandbox.state.setHighVideoQualityEnabled(false);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("highQuality"), stored);
        TandrelAppDelegate delegate(services());
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(sandbox.state.highVideoQualityEnabled(), stored.isValid() && stored.toBool());
    }
}

}

namespace {

// A listed project that cannot be opened (a name the program cannot use, a folder leading
// outside) says why in an alert and opens nothing, instead of a click that does nothing.
TEST_F(TandrelAppDelegateTest, AProjectThatCannotBeOpenedSaysWhy)
{
    TandrelAppDelegate delegate(services());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    alerts.shown.clear();
    TDProject unreadable;
    unreadable.setPath(projects.projectsPath() + QStringLiteral("/F\ufffdte/"));
    unreadable.setListingProblem(QStringLiteral("Its folder's name is not readable text."));
    QDir().mkpath(sandbox.path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(sandbox.path(QStringLiteral("elsewhere")), projects.projectsPath() + QStringLiteral("/Linked")));
    TDProject linked;
    linked.setPath(projects.projectsPath() + QStringLiteral("/Linked/"));

    for (const TDProject *entry : {&unreadable, &linked})
        delegate.openProject(*entry);
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The project “F\ufffdte” cannot be opened."));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Its folder's name is not readable text."));
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("The project “Linked” cannot be opened."));
    EXPECT_TRUE(alerts.shown[1].informativeText.contains(QStringLiteral("leads outside"))) << alerts.shown[1].informativeText.toStdString();
    EXPECT_EQ(sandbox.state.currentProject(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(projects.projectsPath() + QStringLiteral("/F\ufffdte")));
    EXPECT_TRUE(QDir(sandbox.path(QStringLiteral("elsewhere"))).isEmpty());
}

}

namespace {

// What opening a project found damaged is told once, in one alert, and opening it again says
// nothing more.
TEST_F(TandrelAppDelegateTest, OpeningAProjectTellsWhatWasDamagedOnce)
{
    TandrelAppDelegate delegate(services());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    const QString folder = projects.projectsPath() + QStringLiteral("/Evening/");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("recordings")));
    {
        QFile garbled(folder + QStringLiteral("recordings/0.mov"));
        ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
        garbled.write(QByteArray(512, '\x07'));
    }
    TDProject entry;
    entry.setPath(folder);
    for (int time = 0; time < 2; ++time) {
        alerts.shown.clear();
        delegate.openProject(entry);
        ASSERT_NE(sandbox.state.currentProject(), nullptr);
        if (time == 0) {
            ASSERT_EQ(alerts.shown.size(), 1);
            EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Some of the project's files are damaged."));
            EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("Page 1 cannot be played")))
                << alerts.shown[0].informativeText.toStdString();
        } else {
            EXPECT_TRUE(alerts.shown.isEmpty());
        }
        delegate.closeProject(static_cast<TDShellWindow *>(nullptr));
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("recordings/0.damaged.mov")));
}

}
