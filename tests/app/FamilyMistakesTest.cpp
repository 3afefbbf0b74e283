/*
 * Puts the assembled application, and a few of its parts, through everyday mishaps: overlong
 * names, a project already open elsewhere, double clicks, help that cannot be shown, a program
 * without its resources. The fixture's tests each build their own TandrelAppDelegate over shared
 * fakes, let createProject walk it to the castings window, and go on from there through the
 * controllers. The current project is read from sandbox.state, which is where the windows leave
 * it. The click guard, help and bundle tests do without the fixture, and the last one runs the
 * built program as a process of its own.
 */
#include "app/TandrelAppDelegate.h"

#include "AppTestSupport.h"
#include "app/TDCastingsController.h"
#include "app/TDClickGuard.h"
#include "app/TDHelp.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/TDStoriesController.h"
#include "platform/DocumentViewer.h"
#include "project/TDProject.h"
#include "project/TDProjectLock.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDElidedLabel.h"
#include "recording/views/TDRecordController.h"
#include "story/library/TDStoryManager.h"
#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <map>

namespace {

class FamilyMistakesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.enumStoriesAtPath(QDir(AppPaths::resourcesFolder()).filePath(QStringLiteral("Stories")));
        // createProject selects story 0, so at least one must be found. A fatal failure in SetUp
        // keeps the test body from running at all.
        ASSERT_GE(library.storiesCount(), 1u);
    }
    // The result points into the fixture, so a delegate built from it must end before the fixture
    // does; a local in the test body does. There are no cameras or microphones, and quit does
    // nothing, so the application cannot end the test run.
    TandrelAppDelegate::Services services()
    {
        TandrelAppDelegate::Services s;
        s.alerts = &alerts;
        s.devices = TDRecorder::Devices::fixed({}, {});
        s.storyManager = &library;
        s.projectsManager = &projects;
        s.quit = [] {};
        return s;
    }
    // Through the windows as a family does: create, Next on the story, the name, Create.
    void createProject(TandrelAppDelegate &app, const QString &name)
    {
        // A fatal assertion here ends only this helper, not the test that called it, so the first
        // failure reported is the one to read.
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        // Passing no story data plays a download that brought nothing; the bundled stories from
        // SetUp are then all there is. It comes after launching, as a late answer would.
        library.parseStoryData(std::nullopt);
        app.projectsController()->createNewProject();
        app.stories()->collectionView()->setSelectionIndexes({0});
        app.stories()->next();
        app.projectsController()->projectNameTextField()->setText(name);
        app.projectsController()->create();
        ASSERT_NE(sandbox.state.currentProject(), nullptr);
        ASSERT_EQ(sandbox.state.currentProject()->name(), name);
    }

    // Declaration order matters: projects takes its folder from sandbox, so sandbox is constructed
    // first and, being first, also destroyed last.
    AppSandbox sandbox;
    FakeAlerts alerts;
    TDStoryManager library;
    TDProjectsManager projects{sandbox.path(QStringLiteral("Tandrel Projects"))};
};

// Whether `window` is no wider for the project's name than it is for the one-letter name of
// `widths`, no wider than the 1280 px of a small laptop, and shows every button inside itself.
::testing::AssertionResult fitsTheScreen(QWidget *window, std::map<QString, int> &widths)
{
    // A window may not have been resized yet although its content already asks for more room.
    // Taking the larger value catches that: 900 px wide with a minimum hint of 1100 counts as
    // 1100.
    const int width = std::max(window->width(), window->minimumSizeHint().width());
    const auto known = widths.find(window->objectName());
    // The first call for an object name only records the width, and later calls compare with it
    // without updating it. If 900 was recorded, 900 passes and 901 fails. The shortest name must
    // therefore be measured first, and the windows need distinct object names.
    if (known == widths.end())
        widths[window->objectName()] = width;
    else if (width > known->second)
        return ::testing::AssertionFailure() << window->objectName().toStdString() << " grew from " << known->second
                                             << " to " << width << " px for the name";
    if (width > 1280)
        return ::testing::AssertionFailure() << window->objectName().toStdString() << " is " << width << " px wide";
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // Hidden buttons may have no sensible place in the layout, so only those that would show
        // with the window are judged.
        if (!button->isVisibleTo(window))
            continue;
        // A button's own position is relative to its parent, which may be nested deep in the
        // window; mapTo brings it to window coordinates before the comparison.
        const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
        if (!window->rect().contains(place))
            return ::testing::AssertionFailure() << "\"" << button->text().toStdString() << "\" is cut off in "
                                                 << window->objectName().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Long names (a realistic 48 characters, the longest a folder takes, wide letters and emoji)
// never make a window wider: they are cut with "…" and Quit, Next and Publish stay in it.
TEST_F(FamilyMistakesTest, LongNamesKeepEveryWindowOnTheScreen)
{
    // "A" stays first because it sets the widths the others are held to. W takes one byte in
    // UTF-8, so the third name is exactly kMaxNameBytes long. The last takes 40 × 3 + 11 + 4 = 135
    // bytes, and createProject checks that each name is kept unshortened.
    const QString names[] = {
        QStringLiteral("A"),
        QStringLiteral("Grandma and the Moon Bears: our summer of 2026!"),
        QString(TDProjectsManager::kMaxNameBytes, QLatin1Char('W')),
        QString(40, QChar(0x263E)) + QStringLiteral(" Our movie ") + QString::fromUtf8("\xF0\x9F\x8C\x99"),
    };
    // Lives outside the loop, since the delegate and its windows are built anew for each name and
    // only the widths carry over.
    std::map<QString, int> widths;
    for (const QString &name : names) {
        TandrelAppDelegate app(services());
        createProject(app, name);
        QWidget *castings = app.castingsController()->window();
        ASSERT_TRUE(castings->isVisible());
        // Layout and resize requests are posted as events; the short wait lets them run before the
        // window is measured.
        QTest::qWait(20);
        EXPECT_TRUE(fitsTheScreen(castings, widths));
        app.castingsController()->next();
        TDRecordController *record = app.recordController();
        ASSERT_TRUE(record->isVisible());
        QTest::qWait(20);
        EXPECT_TRUE(fitsTheScreen(record, widths));
        record->next();
        QWidget *publish = app.publishController()->window();
        ASSERT_TRUE(publish->isVisible());
        QTest::qWait(20);
        EXPECT_TRUE(fitsTheScreen(publish, widths));
        // Only the drawn text may be cut. The label's text() still holds the full name.
        EXPECT_TRUE(app.publishController()->projectLabel()->text().endsWith(name)) << "the label keeps the name";
        app.publishController()->back();
        record->back();
        QTest::qWait(20);
        // Measured a second time because coming back shows the window again, which can lay it out
        // anew.
        EXPECT_TRUE(fitsTheScreen(castings, widths));
    }
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.messages().join(", ").toStdString();
}

// On a 1024 px screen a short name is shown whole beside the story's picture, not cut.
TEST_F(FamilyMistakesTest, AShortNameIsShownWholeOnASmallScreen)
{
    TandrelAppDelegate app(services());
    createProject(app, QStringLiteral("Small screen"));
    // Walking on to the publish window brings the project into it, so that both windows checked
    // below have a name to show.
    app.castingsController()->next();
    app.recordController()->next();
    for (QWidget *window : {app.castingsController()->window(), app.publishController()->window()}) {
        window->setGeometry(0, 0, 1024, 768);
        window->show();
        QTest::qWait(20);
        const auto labels = window->findChildren<TDElidedLabel *>();
        // A window can hold several elided labels; the prefix and the visibility pick the one with
        // the project's name.
        const auto name = std::find_if(labels.begin(), labels.end(), [](TDElidedLabel *l) {
            return l->isVisibleTo(l->window()) && l->text().startsWith(QStringLiteral("Project name: "));
        });
        ASSERT_NE(name, labels.end()) << window->objectName().toStdString();
        // Equal texts mean that nothing was replaced by an ellipsis at this width.
        EXPECT_EQ((*name)->shownText().toStdString(), (*name)->text().toStdString()) << window->objectName().toStdString();
    }
}

// A project open in one Tandrel is refused by another with an alert that says so; the projects
// window stays as it was. Closing it there lets it open here.
TEST_F(FamilyMistakesTest, AProjectOpenInAnotherTandrelIsNotOpenedAgain)
{
    const QString name = QStringLiteral("Our movie");
    QString folder;
    {
        // This block is the whole life of the first program. The path is copied out because the
        // project is taken from the state before the delegate ends at the brace.
        TandrelAppDelegate first(services());
        createProject(first, name);
        folder = sandbox.state.currentProject()->path();
        EXPECT_TRUE(QFile::exists(folder + TDProjectLock::fileName()));
        sandbox.state.takeCurrentProject();
    }
    EXPECT_FALSE(QFile::exists(folder + TDProjectLock::fileName())) << "released when the program ends";

    // The second program is played by a lock in this same process, so the test relies on
    // TDProjectLock refusing a second holder even within one process.
    TDProjectLock elsewhere; // the other Tandrel, still running
    ASSERT_TRUE(elsewhere.lock(folder));
    TandrelAppDelegate app(services());
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    library.parseStoryData(std::nullopt);
    TDProjectsController &projectsWindow = *app.projectsController();
    // The list may fill only after launching returns, and item 0 must be there before it is
    // selected.
    ASSERT_TRUE(waitUntil([&] { return projectsWindow.collectionView()->content().size() == 1; }));
    projectsWindow.collectionView()->setSelectionIndexes({0});
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The project \"Our movie\" is open in another Tandrel."));
    EXPECT_EQ(sandbox.state.currentProject(), nullptr);
    EXPECT_TRUE(projectsWindow.window()->isVisible());
    EXPECT_NE(projectsWindow.modalSession(), nullptr) << "the projects window still runs over the stories";
    // With the refused item no longer selected, choosing it again below counts as a new selection
    // and makes a second attempt.
    EXPECT_TRUE(projectsWindow.collectionView()->selectionIndexes().empty());

    elsewhere.unlock();
    projectsWindow.collectionView()->setSelectionIndexes({0});
    ASSERT_NE(sandbox.state.currentProject(), nullptr);
    EXPECT_EQ(sandbox.state.currentProject()->name(), name);
    EXPECT_TRUE(app.castingsController()->window()->isVisible());
    // The same object that was refused here must succeed after closeProject, which shows that the
    // lock followed the project and not the delegate, still alive at that point.
    EXPECT_FALSE(elsewhere.lock(folder)) << "now this Tandrel holds it";
    app.closeProject(static_cast<TDShellWindow *>(app.castingsController()));
    EXPECT_TRUE(elsewhere.lock(folder)) << "closing the project releases it";
}

// The rest of a double click never reaches the window that the first click brought up in the
// place of another; a click of its own on that window, or two on one window, go through.
TEST(ClickGuard, ADoubleClickOnNextPressesNothingOnTheNextWindow)
{
    // Nothing calls the guard afterwards; it works by existing, so it must be created before the
    // first click and live until the last.
    TDClickGuard guard;
    QWidget castings, record;
    auto *next = new QPushButton(QStringLiteral("Next"), &castings);
    auto *recordNext = new QPushButton(QStringLiteral("Next"), &record);
    for (QWidget *w : {&castings, &record}) {
        w->setGeometry(100, 100, 400, 300);
    }
    // Both Next buttons cover x 300 to 389 and y 250 to 289 of windows at the same place, so the
    // point (345, 270) hits either one, as a resting mouse would.
    next->setGeometry(300, 250, 90, 40);
    recordNext->setGeometry(300, 250, 90, 40);
    int recordPresses = 0;
    QObject::connect(next, &QPushButton::clicked, [&] {
        record.show();
        castings.hide();
    });
    QObject::connect(recordNext, &QPushButton::clicked, [&] { ++recordPresses; });
    castings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&castings));
    const QPoint onNext(345, 270);

    // The click is sent to the native window and not to the button, so Qt finds the widget under
    // the point itself, as with a real mouse.
    QTest::mouseClick(castings.windowHandle(), Qt::LeftButton, {}, onNext);
    ASSERT_TRUE(record.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&record));
    // Both forms the rest of a double click can take are tried: a plain second click and a double
    // click event. Neither may reach the button.
    QTest::mouseClick(record.windowHandle(), Qt::LeftButton, {}, onNext);
    QTest::mouseDClick(record.windowHandle(), Qt::LeftButton, {}, onNext);
    EXPECT_EQ(recordPresses, 0);

    // Quick, but aimed at something else of the new window: the user's own click.
    auto *other = new QPushButton(QStringLiteral("Back"), &record);
    other->setGeometry(10, 250, 90, 40);
    other->show();
    int otherPresses = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherPresses; });
    record.hide();
    castings.show();
    // Waiting past the double click interval makes the next click a first one again, unconnected
    // to those above.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(castings.windowHandle(), Qt::LeftButton, {}, onNext);
    ASSERT_TRUE(record.isVisible());
    // This is the middle of Back: 10 + 45 = 55 and 250 + 20 = 270. It comes just as soon after the
    // swap, so only its place tells it from a leftover click.
    QTest::mouseClick(record.windowHandle(), Qt::LeftButton, {}, QPoint(55, 270));
    EXPECT_EQ(otherPresses, 1);

    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(record.windowHandle(), Qt::LeftButton, {}, onNext);
    EXPECT_EQ(recordPresses, 1);
    QTest::mouseClick(record.windowHandle(), Qt::LeftButton, {}, onNext);
    EXPECT_EQ(recordPresses, 2) << "quick clicks on one window are the user's";
}

// Help: an alert names the document when no program can show it or the bundle lacks it; a
// viewer that shows it is left to itself.
TEST(Help, AnAlertNamesTheDocumentNothingCouldOpen)
{
    AppSandbox sandbox;
    const QString script = sandbox.path(QStringLiteral("opener"));
    // An empty opener stands for a program that does not exist, and an empty message means that no
    // alert is expected.
    const struct {
        QString opener; // exit code of the stand-in opener, or a program that is not there
        QString document;
        QString message;
    } cases[] = {
        {QStringLiteral("exit 0"), QStringLiteral("Publish"), QString()},
        {QStringLiteral("exit 3"), QStringLiteral("Publish"), QStringLiteral("No program could open the help document.")},
        {QString(), QStringLiteral("Record"), QStringLiteral("No program could open the help document.")},
        {QStringLiteral("exit 0"), QStringLiteral("No such page"), QStringLiteral("The help document is missing.")},
    };
    for (const auto &c : cases) {
        if (c.opener.isEmpty()) {
            DocumentViewer::setOpener(sandbox.path(QStringLiteral("no-such-opener")));
        } else {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("#!/bin/sh\n" + c.opener.toUtf8() + "\n");
            // The script must be closed before it is run, so that its text is on disk and no
            // writer holds the file; it also needs the execute permission set next.
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            DocumentViewer::setOpener(script);
        }
        FakeAlerts alerts;
        TDHelp::open(c.document, &alerts);
        // The opener's failure can arrive after open has returned. A failing case ends as soon as
        // its alert appears, within 5 seconds; the successful one has nothing to wait for, so it
        // allows half a second for an unwanted alert. The checks below decide, not the result of
        // the wait.
        waitUntil([&] { return !alerts.shown.isEmpty(); }, c.message.isEmpty() ? 500 : 5000);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(alerts.shown.isEmpty()) << c.opener.toStdString();
            continue;
        }
        ASSERT_EQ(alerts.shown.size(), 1) << c.opener.toStdString();
        EXPECT_EQ(alerts.shown[0].messageText, c.message);
        EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("Help/%1.pdf").arg(c.document)))
            << alerts.shown[0].informativeText.toStdString();
    }
    // The opener is set for the whole process, so the script from this sandbox must not stay in
    // use for later tests.
    DocumentViewer::setOpener(QString());
}

// A program that cannot find its bundle says where it looked and ends, instead of starting
// with blank windows.
TEST(Bundle, WithoutItsResourcesTandrelSaysWhereItLookedAndEnds)
{
    QTemporaryDir empty;
    // The program lies beside the resources folder: for /build/resources, dir() gives /build and
    // the program is /build/tandrel.
    const QString program = QFileInfo(QStringLiteral(TANDREL_BUILD_RESOURCES)).dir().filePath(QStringLiteral("tandrel"));
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QProcess tandrel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable points the program at an empty folder. The offscreen platform lets it run
    // without a display, and the borrowed home keeps it away from the user's own files.
    env.insert(QStringLiteral("TANDREL_RESOURCES"), empty.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), empty.path());
    tandrel.setProcessEnvironment(env);
    tandrel.start(program, {});
    // Ending at all is part of the check: a program that went on to open its windows would still
    // be running after 20 seconds.
    ASSERT_TRUE(tandrel.waitForFinished(20000));
    EXPECT_EQ(tandrel.exitCode(), 1);
    const QString said = QString::fromUtf8(tandrel.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("cannot find its resources"))) << said.toStdString();
    EXPECT_TRUE(said.contains(empty.path())) << said.toStdString();
}

}
