/*
 * Takes the running application from window to window with clicks and keys, and checks along the
 * way that the window on screen can really be used: no unexpected modal window holds the input,
 * and the keyboard focus is where it should be. Each test launches its own LaunchedShell and
 * follows one long route from the projects window through stories, the name panel and castings, so
 * every step depends on the one before. Input goes to widgets and not to controller methods,
 * because only then do modality and focus count. Waits between steps let the event loop finish
 * showing and activating windows.
 */
#include "app/TandrelAppDelegate.h"

#include "AppTestSupport.h"
#include "app/SavePanel.h"
#include "app/TDCastingsController.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/TDStoriesController.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "recording/views/TDRecordController.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Clicks go through the window system's path, where a window left modal blocks them.
void click(QWidget *widget, QPoint at = QPoint())
{
    // button returns null when it finds nothing, and this turns that into a test failure instead
    // of a crash.
    ASSERT_NE(widget, nullptr);
    // A point left out means the middle: a button of 80 by 30 is clicked at (39, 14). QPoint(0, 0)
    // counts as null too, so the exact corner cannot be asked for.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

void clickItem(TDCollectionView *list, int index)
{
    // The frame is in the list's own coordinates, so the click goes to the list, which works out
    // the item. The item must already be laid out.
    click(list, list->frameForItemAtIndex(index).center());
}

// Finds a button by its exact text. Hidden ones are passed over, so a panel or page that is not
// showing cannot supply a "Cancel" no user could press.
QPushButton *button(QWidget *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// After a step: a modal window is one on screen, and nothing else.
::testing::AssertionResult nothingHiddenBlocks(QWidget *expectedModal)
{
    // Qt keeps input from other windows while this one is set, even if it has been hidden. Only
    // its identity is judged, with null for no modal window; being hidden is just added to the
    // message, as it explains why clicks would go nowhere.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal != expectedModal)
        return ::testing::AssertionFailure() << "modal: " << (modal ? qPrintable(modal->objectName()) : "none")
                                             << (modal && !modal->isVisible() ? " (hidden)" : "");
    return ::testing::AssertionSuccess();
}

// The program launched over the bundled stories, with stand-in devices and alerts answered here.
struct LaunchedShell
{
    // The delegate is declared after everything its services point to, so it is destroyed before
    // them. The sandbox comes first because projects takes its folder from it.
    AppSandbox sandbox;
    FakeAlerts alerts;
    TDStoryManager library;
    TDProjectsManager projects{sandbox.path(QStringLiteral("Tandrel Projects"))};
    std::unique_ptr<TandrelAppDelegate> app;
    // A constructor cannot use fatal assertions, so the result of launching is kept here for each
    // test to assert.
    bool launched = false;

    // The save panel stays owned by the caller and must outlive the shell. It may be null in tests
    // that never publish.
    explicit LaunchedShell(SavePanel *savePanel = nullptr)
    {
        library.enumStoriesAtPath(QDir(AppPaths::resourcesFolder()).filePath(QStringLiteral("Stories")));
        TandrelAppDelegate::Services services;
        services.alerts = &alerts;
        services.devices = TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()});
        services.storyManager = &library;
        services.projectsManager = &projects;
        services.quit = [] {};
        services.savePanel = savePanel;
        app = std::make_unique<TandrelAppDelegate>(services);
        launched = app->applicationDidFinishLaunching();
        // Comes after launching, like the answer of a download that brought nothing, and leaves
        // the bundled stories as the library.
        library.parseStoryData(std::nullopt);
    }
};

// The routes between the windows, taken with clicks: creating a project, cancelling and then
// naming it, a capture panel cancelled, closing the project, and opening it from the recent
// list. After each, the window shown takes the next click.
TEST(ModalRouting, EveryStepLeavesTheShownWindowTakingClicks)
{
    LaunchedShell shell;
    ASSERT_GE(shell.library.storiesCount(), 1u);
    ASSERT_TRUE(shell.launched);
    TandrelAppDelegate &app = *shell.app;
    FakeAlerts &alerts = shell.alerts;
    AppSandbox &sandbox = shell.sandbox;

    TDProjectsController &projectsWindow = *app.projectsController();
    TDStoriesController &stories = *app.stories();
    TDCastingsController &castings = *app.castingsController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(projectsWindow.window()));
    // At launch the projects window is itself modal over the stories, so it is the expected modal
    // window here, not null.
    EXPECT_TRUE(nothingHiddenBlocks(projectsWindow.window()));

    click(projectsWindow.createProjectButton());
    // Both conditions are needed: the stories window may already be visible behind the projects
    // window, so its visibility alone would not show that the step is over.
    ASSERT_TRUE(waitUntil([&] { return !projectsWindow.window()->isVisible() && stories.window()->isVisible(); }));
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));

    // Cancel on the name panel: the stories window's Next opens it again.
    clickItem(stories.collectionView(), 0);
    click(stories.nextButton());
    // The same panel widget is used each time, so this pointer also serves after Cancel, when Next
    // opens it again.
    QWidget *panel = projectsWindow.newProjectPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(nothingHiddenBlocks(panel));
    click(button(panel, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    // Hiding the panel is not enough. If its modality lasted, the next click on the stories window
    // would be swallowed.
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));
    click(stories.nextButton());
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(nothingHiddenBlocks(panel));

    // The text is set directly because this route is about clicks; the next test types it.
    projectsWindow.projectNameTextField()->setText(QStringLiteral("Our evening"));
    click(button(panel, QStringLiteral("Create")));
    ASSERT_TRUE(waitUntil([&] { return castings.window()->isVisible(); }));
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));

    clickItem(castings.collectionView(), 0);
    ASSERT_TRUE(castings.inputPanel()->isVisible());
    EXPECT_TRUE(nothingHiddenBlocks(castings.inputPanel()));
    click(button(castings.inputPanel(), QStringLiteral("Cancel")));
    EXPECT_FALSE(castings.inputPanel()->isVisible());
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));

    // Close Project ("Close" in the alert) brings back the projects window over the stories.
    alerts.answers = {Alerts::Answer::Alternate};
    click(button(castings.window(), QStringLiteral("Close Project")));
    // The list of alerts covers the whole test so far, so a count of one also shows that no
    // earlier step raised any.
    ASSERT_EQ(alerts.shown.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return projectsWindow.window()->isVisible(); }));
    EXPECT_TRUE(nothingHiddenBlocks(projectsWindow.window()));

    // The window can be visible before its list has been filled; until then item 0 has no valid
    // frame to click.
    ASSERT_TRUE(waitUntil([&] { return projectsWindow.collectionView()->frameForItemAtIndex(0).isValid(); }));
    clickItem(projectsWindow.collectionView(), 0);
    ASSERT_TRUE(waitUntil([&] { return castings.window()->isVisible(); }));
    // Opening from the list must both hide the projects window and end its modality, or castings
    // would be visible but deaf to clicks.
    EXPECT_FALSE(projectsWindow.window()->isVisible());
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));
    ASSERT_NE(sandbox.state.currentProject(), nullptr);
    EXPECT_EQ(sandbox.state.currentProject()->name(), QStringLiteral("Our evening"));
    // And the castings window answers again.
    clickItem(castings.collectionView(), 0);
    EXPECT_TRUE(castings.inputPanel()->isVisible());
    click(button(castings.inputPanel(), QStringLiteral("Cancel")));
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));
}


// A key goes where the window system sends it: to the widget with the focus.
void key(Qt::Key k)
{
    // There is a focus widget only while one of the application's windows is active, which is why
    // the tests wait for activation before pressing keys.
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k);
}

// The same routes with the keyboard alone: Return presses the focused button or the panel's
// default one (once), Escape cancels a panel and keeps nothing typed into it.
TEST(ModalRouting, TheKeyboardAloneNamesAProjectAndCastsACharacter)
{
    LaunchedShell shell;
    ASSERT_GE(shell.library.storiesCount(), 1u);
    ASSERT_TRUE(shell.launched);
    TandrelAppDelegate &app = *shell.app;
    FakeAlerts &alerts = shell.alerts;
    AppSandbox &sandbox = shell.sandbox;
    TDProjectsController &projectsWindow = *app.projectsController();
    TDStoriesController &stories = *app.stories();
    TDCastingsController &castings = *app.castingsController();
    ASSERT_TRUE(QTest::qWaitForWindowActive(projectsWindow.window()));

    click(projectsWindow.createProjectButton());
    ASSERT_TRUE(waitUntil([&] { return stories.window()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(stories.window()));
    clickItem(stories.collectionView(), 0);
    QWidget *panel = projectsWindow.newProjectPanel();
    // Clicking the list may have moved the focus there. Setting it on Next tests Return on the
    // focused button; the last test covers Return pressed from the list.
    stories.nextButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), stories.nextButton());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); })) << "Return on the focused Next";
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed away"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); })) << "Escape on the name panel";
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));
    // Nothing may be written for a cancelled name. This also holds if the folder has not been
    // created yet.
    EXPECT_TRUE(QDir(sandbox.path(QStringLiteral("Tandrel Projects"))).isEmpty());

    // Asks for activation instead of counting on it to return by itself when the panel closes;
    // without an active window, key would find no target.
    stories.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(stories.window()));
    stories.nextButton()->setFocus();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QLineEdit *name = projectsWindow.projectNameTextField();
    // The name field must have the focus as soon as the panel opens, so that typing needs no click
    // first.
    ASSERT_EQ(QApplication::focusWidget(), name);
    QTest::keyClicks(name, QStringLiteral("Keys only"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return castings.window()->isVisible(); }));
    // If both the field and the default button took the same Return, creation would run twice; the
    // absence of an alert speaks against a second attempt.
    EXPECT_TRUE(alerts.shown.isEmpty()) << "one Return made one project";
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));

    QWidget *capture = castings.inputPanel();
    // The story owns the character, and the project stays current for the whole loop, so the plain
    // pointer remains valid.
    TDCharacter *character = sandbox.state.currentProject()->story()->characters().front().get();
    // Escape goes first, while the character has no actor yet: after it the actor must still be
    // empty, and after Return it must be "Mum". In the opposite order, a name already stored would
    // hide whether Escape keeps anything.
    for (const Qt::Key answer : {Qt::Key_Escape, Qt::Key_Return}) {
        clickItem(castings.collectionView(), 0);
        ASSERT_TRUE(capture->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(capture));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mum"));
        key(answer);
        ASSERT_TRUE(waitUntil([&] { return !capture->isVisible(); })) << "key " << answer;
        EXPECT_TRUE(nothingHiddenBlocks(nullptr));
        EXPECT_EQ(character->actor(), answer == Qt::Key_Return ? QStringLiteral("Mum") : QString());
    }

    // The record window's buttons are in the Tab chain: Tab to Back, and Return goes back.
    castings.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(castings.window()));
    button(castings.window(), QStringLiteral("Next"))->setFocus();
    key(Qt::Key_Return);
    QWidget *record = app.recordController();
    ASSERT_TRUE(waitUntil([&] { return record->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(record));
    QPushButton *back = button(record, QStringLiteral("Back"));
    // The limit of 20 turns a button outside the Tab chain into a failed assertion below instead
    // of an endless loop.
    for (int i = 0; i < 20 && QApplication::focusWidget() != back; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), back);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return castings.window()->isVisible() && !record->isVisible(); }));
    EXPECT_TRUE(nothingHiddenBlocks(nullptr));
}


// Each window's keys start on what the window is for, not on the header's Help, and Return
// goes forward where nothing else takes it: Next, then Publish.
TEST(ModalRouting, TheKeysStartOnEachWindowsListAndReturnGoesForward)
{
    // Counts the requests and opens no dialog, so the test can tell that Publish was pressed
    // without making a movie.
    struct AskedOnly : SavePanel {
        QString run(const Request &) override
        {
            ++asked;
            return QString();
        }
        int asked = 0;
    } savePanel;
    LaunchedShell shell(&savePanel);
    ASSERT_TRUE(shell.launched);
    TandrelAppDelegate &app = *shell.app;
    TDProjectsController &projectsWindow = *app.projectsController();
    TDStoriesController &stories = *app.stories();
    TDCastingsController &castings = *app.castingsController();
    ASSERT_TRUE(QTest::qWaitForWindowActive(projectsWindow.window()));

    // The test has set no focus by itself, so this checks the window's own choice. Return is then
    // not used by the list and goes on to the default button.
    ASSERT_EQ(QApplication::focusWidget(), projectsWindow.collectionView());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stories.window()->isVisible(); })) << "Return pressed Create";
    ASSERT_TRUE(QTest::qWaitForWindowActive(stories.window()));
    // No story is clicked here either: Return from the untouched list must be enough to reach the
    // name panel.
    ASSERT_EQ(QApplication::focusWidget(), stories.collectionView());
    key(Qt::Key_Return);
    QWidget *panel = projectsWindow.newProjectPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); })) << "Return pressed Next";
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Forward"));
    key(Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return castings.window()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(castings.window()));
    ASSERT_EQ(QApplication::focusWidget(), castings.collectionView());
    // With no character chosen, Return must pass through the list to Next. The check after the
    // wait makes sure it did not open the capture panel on the way.
    key(Qt::Key_Return);
    QWidget *record = app.recordController();
    ASSERT_TRUE(waitUntil([&] { return record->isVisible(); })) << "Return on no character pressed Next";
    EXPECT_FALSE(castings.inputPanel()->isVisible());

    ASSERT_TRUE(QTest::qWaitForWindowActive(record));
    ASSERT_EQ(QApplication::focusWidget(), app.recordController()->scenesView());
    key(Qt::Key_Return);
    TDPublishController &publish = *app.publishController();
    ASSERT_TRUE(waitUntil([&] { return publish.window()->isVisible(); })) << "Return pressed Next";

    ASSERT_TRUE(QTest::qWaitForWindowActive(publish.window()));
    // This window starts on the layout popup, not on a list; while closed, it must let Return
    // through to Publish.
    ASSERT_EQ(QApplication::focusWidget(), publish.textLayoutPopup());
    // The movie is prepared after the window appears, and Return is pressed only once that is
    // over, so that Publish is ready for it.
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }, 60000));
    key(Qt::Key_Return);
    // Exactly one request shows that Return arrived and was not handled twice.
    EXPECT_EQ(savePanel.asked, 1) << "Return pressed Publish";
}

}
