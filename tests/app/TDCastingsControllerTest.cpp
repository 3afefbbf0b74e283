#include "app/TDCastingsController.h"

#include "app/NamedImages.h"
#include "app/TDImagePathTransformer.h"
#include "app/TDThumbPathTransformer.h"
#include "app/TDWindowEvents.h"

#include "AppTestSupport.h"
#include "project/TDProject.h"
#include "project/views/TDCollectionView.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "tests/project/ProjectFixtures.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class TDCastingsControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        story = makeStory(sandbox.path(QStringLiteral("story")), {QStringLiteral("Hazel"), QStringLiteral("Ollie")}, {{}});
        auto project = std::make_unique<TDProject>(sandbox.path(QStringLiteral("Our Movie/")));
        project->setStory(story.get());
        sandbox.state.setCurrentProject(std::move(project));
    }
    TDProject *project() { return sandbox.state.currentProject(); }
    QString photoPath(int index) { return project()->photoPathForCharacter(*story->characters()[size_t(index)]); }

    AppSandbox sandbox;
    FakeAlerts alerts;
    std::unique_ptr<TDStory> story;
};

// Two presses while the camera runs give two stills; Done keeps the second as the photo and
// writes the castings.
TEST_F(TDCastingsControllerTest, CapturingTwiceKeepsTheSecondStill)
{
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({standInCamera()}, {}));
    castings.showWindow();
    castings.showCapturePanelForItemAtIndex(1);
    ASSERT_TRUE(castings.isCameraRunning());
    castings.actorField()->setText(QStringLiteral("Sam"));
    EXPECT_EQ(castings.actorLabel()->text(), QStringLiteral("Sam"));
    castings.inputPanelCapture();
    ASSERT_TRUE(waitUntil([&] { return !castings.capturedImage().isNull(); }));
    const QImage first = castings.capturedImage();
    QTest::qWait(150); // the stand-in's clock moves on
    castings.inputPanelCapture();
    ASSERT_TRUE(waitUntil([&] { return castings.capturedImage() != first; }));
    const QImage second = castings.capturedImage();
    EXPECT_EQ(second.size(), QSize(320, 240));
    castings.inputPanelDone();

    TDCharacter &ollie = *story->characters()[1];
    EXPECT_EQ(ollie.actor(), QStringLiteral("Sam"));
    EXPECT_EQ(ollie.photoPath(), photoPath(1));
    const QImage stored(photoPath(1));
    EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32), second.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(QFile::exists(project()->castingProfilePath()));
    EXPECT_FALSE(castings.isCameraRunning());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// Cancel after a capture stores nothing: the old photo stays byte for byte; Done without a
// capture keeps the placeholder out of the project.
TEST_F(TDCastingsControllerTest, CancelAndPlaceholderLeaveThePhotosAlone)
{
    QImage old(320, 240, QImage::Format_RGB32);
    old.fill(Qt::darkCyan);
    ASSERT_TRUE(old.save(photoPath(0)));
    const QByteArray before = readBytes(photoPath(0));

    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({standInCamera()}, {}));
    castings.showWindow();
    castings.showCapturePanelForItemAtIndex(0);
    castings.inputPanelCapture();
    ASSERT_TRUE(waitUntil([&] { return !castings.capturedImage().isNull(); }));
    castings.inputPanelCancel();
    EXPECT_EQ(readBytes(photoPath(0)), before);
    EXPECT_TRUE(story->characters()[0]->actor().isEmpty());

    castings.showCapturePanelForItemAtIndex(1);
    castings.inputPanelDone();
    EXPECT_FALSE(QFile::exists(photoPath(1)));
    EXPECT_TRUE(story->characters()[1]->photoPath().isEmpty());
}

// Ctrl+Q on the capture panel asks to quit, as in every window, and the panel stays up.
TEST_F(TDCastingsControllerTest, CtrlQOnTheCapturePanelAsksToQuit)
{
    int asked = 0;
    TDTermination::setHandler([&] { ++asked; });
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({standInCamera()}, {}));
    castings.showWindow();
    castings.showCapturePanelForItemAtIndex(0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(castings.inputPanel()));
    QTest::keyClick(castings.inputPanel()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(castings.inputPanel()->isVisible());
    TDTermination::setHandler({});
}

// A photo that cannot be written is told, and the character is left without one.
TEST_F(TDCastingsControllerTest, APhotoThatCannotBeWrittenIsReported)
{
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({standInCamera()}, {}));
    castings.showWindow();
    castings.showCapturePanelForItemAtIndex(0);
    castings.inputPanelCapture();
    ASSERT_TRUE(waitUntil([&] { return !castings.capturedImage().isNull(); }));
    ASSERT_TRUE(QDir(project()->photoesPath()).removeRecursively());
    ASSERT_TRUE(writeBytes(project()->photoesPath().chopped(1), "a file where the folder was"));
    castings.inputPanelDone();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The photo could not be saved."));
    EXPECT_TRUE(story->characters()[0]->photoPath().isEmpty());
}

// Without a camera the set-up is retried every 0.5 s while the window is open, at most a
// bounded number of times, and not at all once it has closed.
TEST_F(TDCastingsControllerTest, WithoutACameraRetriesStopWhenTheWindowCloses)
{
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({}, {}));
    castings.showWindow();
    EXPECT_FALSE(castings.hasCamera());
    EXPECT_TRUE(castings.isRetryingCamera());
    ASSERT_TRUE(waitUntil([&] { return castings.cameraAttempts() >= 2; })) << "the set-up is retried";
    const int attempts = castings.cameraAttempts();
    castings.closeWindow();
    EXPECT_FALSE(castings.isRetryingCamera());
    QTest::qWait(700);
    EXPECT_EQ(castings.cameraAttempts(), attempts);
    EXPECT_EQ(sandbox.log.count(QStringLiteral("Init camera!")), attempts);
}


// "Take photo" is there to press only while a camera picture shows: not without a camera, not
// before the camera's first frame, and not once the panel has closed.
TEST_F(TDCastingsControllerTest, TakePhotoWaitsForACameraPicture)
{
    const struct {
        std::vector<CaptureDevice> cameras;
        bool enabled;
    } cases[] = {{{}, false}, {{standInCamera()}, true}};
    for (const auto &c : cases) {
        TDCastingsController castings(&alerts, TDRecorder::Devices::fixed(c.cameras, {}));
        castings.showWindow();
        castings.showCapturePanelForItemAtIndex(0);
        EXPECT_FALSE(castings.captureButton()->isEnabled()) << "no picture yet";
        // A camera's first picture may be slow to come; without one the button stays off.
        EXPECT_EQ(waitUntil([&] { return castings.captureButton()->isEnabled(); }, c.enabled ? 30000 : 1500), c.enabled);
        castings.inputPanelCapture();
        // The still is the camera's next frame, however late a busy machine brings it.
        EXPECT_EQ(waitUntil([&] { return !castings.capturedImage().isNull(); }, c.enabled ? 30000 : 100), c.enabled);
        castings.inputPanelCancel();
        castings.closeWindow();
        EXPECT_FALSE(castings.captureButton()->isEnabled());
    }
}

// The keys pass characters by without opening them; Space or Return opens the one the frame is
// on, and the Space does not land in the actor's name.
TEST_F(TDCastingsControllerTest, TheKeysChooseACharacterWithoutTypingIntoIt)
{
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({}, {}));
    castings.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(castings.window()));
    TDCollectionView *list = castings.collectionView();
    ASSERT_EQ(QApplication::focusWidget(), list) << "the keys start on the characters";
    QWidget *panel = castings.inputPanel();
    auto shownName = [&] {
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Hazel") || label->text() == QStringLiteral("Ollie"))
                return label->text();
        return QString();
    };

    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_FALSE(panel->isVisible()) << "Home only moves";
    EXPECT_EQ(list->focusFrameRect(), list->frameForItemAtIndex(0));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(shownName(), QStringLiteral("Hazel"));
    EXPECT_EQ(castings.actorField()->text(), QString());
    castings.inputPanelCancel();

    ASSERT_TRUE(QTest::qWaitForWindowActive(castings.window()));
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(list->focusFrameRect(), list->frameForItemAtIndex(1)) << "the frame survives the panel";
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(shownName(), QStringLiteral("Ollie"));
    castings.inputPanelCancel();
}

// Spaces around a name are not kept, and spaces alone are no name: the character stays uncast
// in the window and in the castings file.
TEST_F(TDCastingsControllerTest, ANameOfSpacesIsNoName)
{
    const struct {
        QString typed;
        QString stored;
    } cases[] = {{QStringLiteral("   "), QString()}, {QStringLiteral(" Mia  "), QStringLiteral("Mia")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({}, {}));
        castings.showWindow();
        castings.showCapturePanelForItemAtIndex(0);
        castings.actorField()->setText(c.typed);
        castings.inputPanelDone();
        EXPECT_EQ(story->characters()[0]->actor(), c.stored);
        const QByteArray file = readBytes(project()->castingProfilePath());
        EXPECT_FALSE(file.contains(c.typed.toUtf8())) << file.constData();
        QStringList shown;
        for (QLabel *label : castings.collectionView()->findChildren<QLabel *>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(c.stored.isEmpty() ? QStringLiteral("Not cast yet") : QStringLiteral("played by Mia")))
            << shown.join(QLatin1Char('|')).toStdString();
    }

    // One kept in the castings file from before is read as no name.
    story->characters()[1]->setActor(QStringLiteral("  "));
    ASSERT_TRUE(project()->saveCastings());
    story->characters()[1]->setActor(QStringLiteral("Sam")); // until the file is read
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({}, {}));
    castings.showWindow();
    EXPECT_EQ(story->characters()[1]->actor(), QString());
}

// "Take photo", type, Return: the name goes into the field and Return casts with the photo,
// even when it comes before the camera's next frame.
TEST_F(TDCastingsControllerTest, TypingRightAfterTakePhotoNamesTheActor)
{
    TDCastingsController castings(&alerts, TDRecorder::Devices::fixed({standInCamera()}, {}));
    castings.showWindow();
    castings.showCapturePanelForItemAtIndex(0);
    QWidget *panel = castings.inputPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    ASSERT_TRUE(waitUntil([&] { return castings.captureButton()->isEnabled(); }, 30000));
    QTest::mouseClick(castings.captureButton(), Qt::LeftButton);
    // As the window system sends keys: to the panel's focus.
    for (const char letter : {'M', 'i', 'a'})
        QTest::keyClick(panel->windowHandle(), letter);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); })) << "Return pressed Done";
    TDCharacter &hazel = *story->characters()[0];
    EXPECT_EQ(hazel.actor(), QStringLiteral("Mia"));
    EXPECT_EQ(hazel.photoPath(), photoPath(0));
    EXPECT_EQ(QImage(photoPath(0)).size(), QSize(320, 240));
}
}

namespace {

// A readable picture is itself; a missing path or file gives the placeholder of its kind.
TEST(PathTransformers, ReadTheFileOrFallBackToTheirPlaceholder)
{
    QTemporaryDir folder;
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = folder.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(path));
    const QImage portrait = NamedImages::image(QStringLiteral("NSUser"));
    const QImage splash = NamedImages::image(QStringLiteral("splash"));
    ASSERT_FALSE(portrait.isNull());
    ASSERT_FALSE(splash.isNull());
    for (const QString &missing : {QString(), folder.filePath(QStringLiteral("none.png"))}) {
        EXPECT_EQ(TDImagePathTransformer::transformedValue(missing), portrait);
        EXPECT_EQ(TDThumbPathTransformer::transformedValue(missing), splash);
    }
    EXPECT_EQ(TDImagePathTransformer::transformedValue(path).size(), QSize(8, 6));
    EXPECT_EQ(TDThumbPathTransformer::transformedValue(path).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(TDImagePathTransformer::allowsReverseTransformation());
}

}
