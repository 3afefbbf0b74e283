#include "app/TDProjectsController.h"

#include "AppTestSupport.h"
#include "app/TDProjectsControllerDelegate.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "story/library/TDStory.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

class RecordingDelegate : public TDProjectsControllerDelegate
{
public:
    void projectCreated(std::unique_ptr<TDProject> project) override { created.push_back(std::move(project)); }
    void openProject(const TDProject &entry) override { opened << entry.name(); }
    std::vector<std::unique_ptr<TDProject>> created;
    QStringList opened;
};

class TDProjectsControllerTest : public ::testing::Test
{
protected:
    AppSandbox sandbox;
    FakeAlerts alerts;
    TDProjectsManager manager{sandbox.path(QStringLiteral("Tandrel Projects")), [](const QString &) { return nullptr; }};
    RecordingDelegate delegate;
};

TEST(TDProjectsControllerMeter, ShowsTwentyTimesTheMeanLevelAsAmplitude)
{
    struct Case {
        std::vector<float> levels;
        double meter;
    };
    const Case cases[] = {
        {{-6.0f, -14.0f}, 6.3246}, // mean -10 dB
        {{0.0f}, 20.0},
        {{-20.0f, -20.0f}, 2.0},
        {{-120.0f}, 0.00002},
        {{}, 0.0}, // no microphone session
    };
    for (const Case &c : cases)
        EXPECT_NEAR(TDProjectsController::meterValue(c.levels), c.meter, 1e-4) << c.levels.size();
}

// The identity of the camera picked in the popup and its title are what the recorder and the
// castings camera read back; untouched popups leave no identity, only the default's titles.
TEST_F(TDProjectsControllerTest, StoresTheDevicesPickedByIdentityAndTheDefaultsByTitleOnly)
{
    TDProjectsController untouched(&alerts, TDRecorder::Devices::fixed(
        {standInCamera(QStringLiteral("cam-a"), QStringLiteral("Front Camera")),
         standInCamera(QStringLiteral("cam-b"), QStringLiteral("Desk Camera"))},
        {standInMicrophone()}), &manager);
    untouched.window();
    QSettings().setValue(QStringLiteral("selectedVideo"), QStringLiteral("stale"));
    untouched.saveDevicesPreferences();
    {
        QSettings settings;
        EXPECT_FALSE(settings.contains(QStringLiteral("selectedVideo")));
        EXPECT_FALSE(settings.contains(QStringLiteral("selectedAudio")));
        EXPECT_EQ(settings.value(QStringLiteral("selectedVideoName")).toString(), QStringLiteral("Front Camera"));
        EXPECT_EQ(settings.value(QStringLiteral("selectedAudioName")).toString(), QStringLiteral("Stand-in Microphone"));
        EXPECT_FALSE(settings.value(QStringLiteral("highQuality")).toBool());
    }
    EXPECT_TRUE(untouched.videoInUse());

    untouched.videoDevicesPopup()->setCurrentIndex(1);
    untouched.videoDeviceChanged(1);
    EXPECT_TRUE(untouched.videoInUse());
    // A refill of an unchanged list keeps the pick.
    emit untouched.deviceWatcher().devicesChanged();
    EXPECT_EQ(untouched.videoDevicesPopup()->currentText(), QStringLiteral("Desk Camera"));
    sandbox.state.setHighVideoQualityEnabled(true);
    untouched.saveDevicesPreferences();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("selectedVideo")).toString(), QStringLiteral("cam-b"));
    EXPECT_EQ(settings.value(QStringLiteral("selectedVideoName")).toString(), QStringLiteral("Desk Camera"));
    EXPECT_TRUE(settings.value(QStringLiteral("highQuality")).toBool());
}

// No devices at all: crosses, empty popups, the meter at 0, and nothing but titles removed.
TEST_F(TDProjectsControllerTest, WithoutDevicesShowsCrossesAndStillCreatesProjects)
{
    TDProjectsController controller(&alerts, TDRecorder::Devices::fixed({}, {}), &manager);
    controller.setDelegate(&delegate);
    controller.window();
    EXPECT_FALSE(controller.videoInUse());
    EXPECT_FALSE(controller.audioInUse());
    EXPECT_EQ(controller.videoDevicesPopup()->count(), 0);
    QTest::qWait(100);
    EXPECT_EQ(controller.audioLevel(), 0.0);
    controller.createNewProject();
    ASSERT_EQ(delegate.created.size(), 1u);
    EXPECT_TRUE(delegate.created[0]->name().isEmpty());
    controller.saveDevicesPreferences();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("selectedVideoName")));
}

// Every refused name gets an alert that says why, and the panel comes back with the text kept.
// A name in use and the empty name (the projects folder itself) are in use; a name no folder
// can hold says what of it cannot be held, and a long one is shown cut.
TEST_F(TDProjectsControllerTest, RefusesNamesNoFolderCanHoldWithAnAlertThatSaysWhy)
{
    TDProjectsController controller(&alerts, TDRecorder::Devices::fixed({}, {}), &manager);
    controller.setDelegate(&delegate);
    ASSERT_TRUE(manager.newProject(QStringLiteral("Taken")));
    const QString longName(300, QLatin1Char('x'));
    const struct {
        QString name;
        QString message;
        QString because;
    } cases[] = {
        {"Taken", "Project name \"Taken\" is already in use.", "Please choose another name."},
        {"", "Project name \"\" is already in use.", "Please choose another name."},
        {"..", "Project name \"..\" is already in use.", "Please choose another name."},
        {"Mum/Dad", "Project name \"Mum/Dad\" cannot be used.", "cannot contain \"/\""},
        {".hidden", "Project name \".hidden\" cannot be used.", "begins with \".\" is hidden"},
        {longName, "Project name \"" + QString(47, 'x') + QChar(0x2026) + "\" is too long.",
         "takes 300 bytes where a project's name can hold 251"},
    };
    for (const auto &c : cases) {
        alerts.shown.clear();
        controller.promptNewProject(nullptr);
        controller.projectNameTextField()->setText(c.name);
        controller.create();
        ASSERT_EQ(alerts.shown.size(), 1) << c.name.toStdString();
        EXPECT_EQ(alerts.shown[0].messageText, c.message);
        EXPECT_TRUE(alerts.shown[0].informativeText.contains(c.because)) << alerts.shown[0].informativeText.toStdString();
        EXPECT_TRUE(waitUntil([&] { return controller.newProjectPanel()->isVisible(); }));
        EXPECT_EQ(controller.projectNameTextField()->text(), c.name);
    }
    EXPECT_EQ(QDir(manager.projectsPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Taken"});
    EXPECT_TRUE(delegate.created.empty());

    controller.projectNameTextField()->setText(QStringLiteral("Fresh"));
    controller.create();
    ASSERT_EQ(delegate.created.size(), 1u);
    EXPECT_EQ(delegate.created[0]->name(), QStringLiteral("Fresh"));
    EXPECT_EQ(controller.modalSession(), nullptr);
}

// Closing while a listing runs waits for it to end; its completion then fills the list once the
// window shows again, and the listing timer of a window closed within its second never fires.
TEST_F(TDProjectsControllerTest, ClosingWaitsForARunningListingAndCancelsAPendingOne)
{
    std::atomic<bool> release{false};
    std::atomic<int> lookups{0};
    TDStory story;
    story.setName(QStringLiteral("Slow"));
    TDProjectsManager slow(sandbox.path(QStringLiteral("Slow Projects")), [&](const QString &) -> TDStory * {
        ++lookups;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return &story;
    });
    {
        auto project = slow.newProject(QStringLiteral("One"));
        project->setStory(&story);
        ASSERT_TRUE(project->save());
    }
    TDProjectsController controller(&alerts, TDRecorder::Devices::fixed({}, {}), &slow);
    controller.window();

    controller.windowDidBecomeKey();
    controller.windowWillClose();
    QTest::qWait(1200);
    EXPECT_EQ(lookups.load(), 0);

    controller.windowDidBecomeKey();
    controller.enumerateProjects();
    ASSERT_TRUE(waitUntil([&] { return lookups.load() > 0; }));
    // Timed from before the releaser starts, so that a thread started at once cannot shorten it.
    QElapsedTimer timer;
    timer.start();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    controller.windowWillClose();
    EXPECT_GE(timer.elapsed(), 250);
    releaser.join();
    EXPECT_FALSE(controller.isListing());
    EXPECT_TRUE(waitUntil([&] { return controller.collectionView()->content().size() == 1; }));
    EXPECT_EQ(controller.collectionView()->content().value(0).toString(), QStringLiteral("One"));
}

// Devices are listed again when the device folders change, not on a clock: a microphone
// plugged in shows in its popup within a second, and nothing is listed while nothing changes.
// The meter's clock runs only while there is a microphone to show.
TEST_F(TDProjectsControllerTest, ListsDevicesWhenTheyComeAndGo)
{
    QTemporaryDir devices;
    std::vector<CaptureDevice> microphones;
    int listings = 0;
    TDRecorder::Devices fake = TDRecorder::Devices::fixed({}, {});
    fake.microphones = [&] {
        ++listings;
        return microphones;
    };
    TDProjectsController controller(&alerts, fake, &manager);
    controller.deviceWatcher().setFolders({devices.path()});
    controller.window();
    ASSERT_TRUE(controller.audioLevelTimer());
    EXPECT_FALSE(controller.audioLevelTimer()->isActive()) << "no microphone, no meter clock";
    EXPECT_EQ(controller.audioDevicesPopup()->count(), 0);

    const int before = listings;
    QTest::qWait(1200);
    EXPECT_EQ(listings, before) << "nothing changed, nothing listed";

    microphones.push_back(standInMicrophone());
    QFile node(devices.filePath(QStringLiteral("pcmC1D0c")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.audioDevicesPopup()->count() == 1; }, 1000));
    controller.audioDeviceChanged(0);
    EXPECT_TRUE(controller.audioLevelTimer()->isActive());
}

}
