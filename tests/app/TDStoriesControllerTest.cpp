/*
 * Runs the stories window against story files installed in a sandbox folder and a small catalogue
 * whose links lead to a local web server. The catalogue reports to the shell, the shell passes
 * those reports on to the window, and the tests read the result from the window's widgets. Tests
 * that only need the controls call window() without showing it, while those about drawing or the
 * modal projects window show it for real. Story details and packages arrive some time after they
 * are asked for, so the download test waits on a condition before it checks what the window says.
 */
#include "app/TDStoriesController.h"

#include "AppTestSupport.h"
#include "tests/support/LocalWebServer.h"
#include "app/TDFrameWindow.h"
#include "app/TDProjectsController.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/library/TDStoryPreview.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

// The shell the catalogue reports to: the stories window under test, packages only counted.
class Shell : public TDApplicationShell, public TDStoriesControllerCallbacks
{
public:
    // The shell answers as its own callbacks object, so a test can hook in between the catalogue
    // and the window.
    TDStoriesControllerCallbacks *storiesController() override { return this; }
    // Passed on to the window, with the install button's title after each state.
    void refreshCharacterList() override { stories->refreshCharacterList(); }
    void updatePreviewDescription() override { stories->updatePreviewDescription(); }
    void updatePreviewListing() override { stories->updatePreviewListing(); }
    void setButtonState() override
    {
        // The window goes first, so that the hook reads the button's new title and not the
        // previous one.
        stories->setButtonState();
        if (onButtonState)
            onButtonState();
    }
    std::function<void()> onButtonState;
    void displayStories() override {}
    // Nothing is unpacked; the path is only kept, so a test can count the packages handed over.
    void installStory(const QString &path) override { installed << path; }
    Alerts *alerts() override { return &fakeAlerts; }
    // Not owned. The forwarding methods use it unchecked, so it must be set before the catalogue
    // can report anything.
    TDStoriesController *stories = nullptr;
    QStringList installed;
    FakeAlerts fakeAlerts;
};

// Writes folder/file.xml with the given number of characters, numbered from 0: two give C0 and C1.
// The image files they name are not created. It returns void because ASSERT_TRUE leaves the
// function with a plain return.
void writeStory(const QString &folder, const QString &file, const QString &name, int characters)
{
    QDir().mkpath(folder);
    QString cast;
    for (int i = 0; i < characters; ++i)
        cast += QStringLiteral("<character name=\"C%1\" image=\"c%1.png\"/>").arg(i);
    QFile xml(QDir(folder).filePath(file + QStringLiteral(".xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(QStringLiteral("<?xml version=\"1.0\"?><story version=\"1.0\"><name>%1</name><author>A</author>"
                             "<synopsis>S</synopsis><characters>%2</characters></story>")
                  .arg(name, cast)
                  .toUtf8());
}

// Builds the catalogue XML with ids counted from 1 in table order. The id also forms the links, so
// the first item points to /s1.xml and /s1.tdr-s under the base address. Moving an item therefore
// changes which one gets the replies set up for s1.
QByteArray storyList(const QString &base)
{
    struct Item {
        const char *name;
        const char *level;
        const char *author;
        int characters;
        bool visible;
    };
    // The rows sit on the filter's edges: 6 and 7 characters for "six or more", and three rows
    // with exactly 3, of which one is installed and one is not visible. Changing a row changes the
    // expected lists in the filter test.
    const Item items[] = {
        {"The Cat Who Sang", "Grade 1", "Ada", 2, true},
        {"Six Geese", "Grade 2", "Ben", 6, true},
        {"Seven Owls", "Grade 2", "Ada", 7, true},
        {"Bears", "Grade 1", "Ben", 3, true}, // installed as "Bears!"
        {"Catalogue Only", "Grade 3", "Cy", 3, false},
        {"Three Cats", "Grade 3", "Cy", 3, true},
    };
    QByteArray xml = "<?xml version=\"1.0\"?><stories>";
    int id = 0;
    for (const Item &item : items)
        xml += QStringLiteral("<story><id>%1</id><name>%2</name><level>%3</level><author>%4</author>"
                              "<characters>%5</characters><visible>%6</visible><xml>%7/s%1.xml</xml>"
                              "<download>%7/s%1.tdr-s</download></story>")
                   .arg(++id)
                   .arg(QString::fromLatin1(item.name), QString::fromLatin1(item.level), QString::fromLatin1(item.author))
                   .arg(item.characters)
                   .arg(item.visible ? 1 : 0)
                   .arg(base)
                   .toUtf8();
    return xml + "</stories>";
}

class TDStoriesControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString installed = sandbox.path(QStringLiteral("Stories"));
        writeStory(installed, QStringLiteral("bears"), QStringLiteral("Bears!"), 1);
        writeStory(installed, QStringLiteral("seven"), QStringLiteral("Seven Friends"), 7);
        // Only this story gets a cover, a picture with the same base name as its XML file, so the
        // cover test can expect exactly one size.
        QImage cover(800, 600, QImage::Format_RGB32);
        cover.fill(Qt::darkGreen);
        cover.save(installed + QStringLiteral("/bears.png"));
        library.enumStoriesAtPath(installed);
        library.setApplicationShell(&shell);
        // Must come before the catalogue is parsed below, since a report reaching the shell goes
        // straight through this pointer.
        shell.stories = &stories;
        server.setReply(QStringLiteral("/s1.xml"), LocalWebServer::Reply::ok(
            "<?xml version=\"1.0\"?><story><name>The Cat Who Sang</name><synopsis>Songs</synopsis></story>"));
        // The body is 4 + 1572860 = 1572864 bytes, exactly 1.5 × 1048576, which the button shows
        // as 1.50 MB. Sent in pieces of 65536 bytes it takes 24 of them, which leaves room for
        // progress titles before the last one.
        server.setReply(QStringLiteral("/s1.tdr-s"), [] {
            LocalWebServer::Reply reply = LocalWebServer::Reply::ok(QByteArray("PK\x03\x04", 4) + QByteArray(1572860, 'k'));
            reply.pieceSize = 65536;
            return reply;
        }());
        library.parseStoryData(storyList(server.baseAddress()));
    }

    // The order of these members matters: the projects manager's initializer needs the sandbox,
    // and the window holds on to the library and the projects controller. Being last, the window
    // is built after them and destroyed before them.
    AppSandbox sandbox;
    LocalWebServer server;
    Shell shell;
    TDStoryManager library;
    TDProjectsManager projectsManager{sandbox.path(QStringLiteral("Projects")), [](const QString &) { return nullptr; }};
    TDProjectsController projects{&shell.fakeAlerts, TDRecorder::Devices::fixed({}, {}), &projectsManager};
    TDStoriesController stories{library, projects};
};

// A story's cover is read when its item is first drawn, at the size it is shown.
TEST_F(TDStoriesControllerTest, CoversAreReadWhenDrawnAtTheirShownSize)
{
    // Gives the size of each picture currently held by a label in the list; labels without one are
    // skipped.
    auto covers = [&] {
        std::vector<QSize> sizes;
        for (QLabel *label : stories.collectionView()->findChildren<QLabel *>())
            if (!label->pixmap().isNull())
                sizes.push_back(label->pixmap().size());
        return sizes;
    };
    EXPECT_EQ(library.stories().front()->thumbnail().size(), QSize(800, 600)) << "the story still gives its whole cover";
    stories.window();
    EXPECT_TRUE(covers().empty()) << "nothing drawn, nothing read";
    stories.window()->resize(1000, 700);
    stories.window()->show();
    // Grabbing paints the window at once, so the covers are read here without waiting for a paint
    // event.
    stories.window()->grab();
    // The 800 × 600 cover keeps its shape at 130 high: 130 × 800 / 600 = 173.3, so 173 wide.
    EXPECT_EQ(covers(), std::vector<QSize>{QSize(173, 130)});
}

// Keeps the order of the previews, so comparing the names also checks that filtering leaves the
// catalogue's order alone.
QStringList names(const std::vector<TDStoryPreview *> &previews)
{
    QStringList result;
    for (TDStoryPreview *preview : previews)
        result << preview->name();
    return result;
}

// Visible items not installed, narrowed by a trimmed, case-blind title and exact pop-up picks;
// the character item 6 means six or more.
TEST_F(TDStoriesControllerTest, FiltersTheCatalogue)
{
    // The window is built but never shown here, so isVisible() would be false throughout; the
    // check in the loop uses isHidden(), which tells whether the view itself was hidden.
    stories.window();
    struct Case {
        QString title;
        int level;
        int author;
        int characters;
        QStringList expected;
    };
    const auto levelItem = [&](const char *title) { return stories.gradeComboBox()->findText(QString::fromLatin1(title)); };
    const auto authorItem = [&](const char *title) { return stories.authorComboBox()->findText(QString::fromLatin1(title)); };
    // "Bears" and "Catalogue Only" are missing from each expected list, even for 3 characters,
    // which both have: the first counts as installed despite the "!" in the installed name, the
    // second is not visible. The empty "zebra" result is followed by an unfiltered case on
    // purpose, to see the list return.
    const Case cases[] = {
        {QString(), 0, 0, 0, {"The Cat Who Sang", "Six Geese", "Seven Owls", "Three Cats"}},
        {QStringLiteral("  CAT "), 0, 0, 0, {"The Cat Who Sang", "Three Cats"}},
        {QString(), 0, 0, 6, {"Six Geese", "Seven Owls"}},
        {QString(), 0, 0, 3, {"Three Cats"}},
        {QString(), levelItem("Grade 2"), 0, 0, {"Six Geese", "Seven Owls"}},
        {QString(), 0, authorItem("Ada"), 0, {"The Cat Who Sang", "Seven Owls"}},
        {QStringLiteral("zebra"), 0, 0, 0, {}},
        {QString(), 0, 0, 0, {"The Cat Who Sang", "Six Geese", "Seven Owls", "Three Cats"}},
    };
    for (const Case &c : cases) {
        stories.titleField()->setText(c.title);
        stories.gradeComboBox()->setCurrentIndex(c.level);
        stories.authorComboBox()->setCurrentIndex(c.author);
        stories.characterComboBox()->setCurrentIndex(c.characters);
        stories.filterChanged();
        EXPECT_EQ(names(stories.filteredStoryPreview()), c.expected) << c.title.toStdString() << " " << c.characters;
        // An empty list hides the view; the next wider filter brings it back.
        EXPECT_EQ(stories.collectionViewAlt()->isHidden(), c.expected.isEmpty());
    }
    // findText() gives -1 for a missing title and index 0 is the unfiltered entry, so a value
    // above 0 means the level is really offered.
    EXPECT_GT(levelItem("Grade 3"), 0);
}

// Seven characters in a pane 300 wide: 3 columns of 90, 3 rows, a list 270 high.
TEST_F(TDStoriesControllerTest, LaysOutSevenCharactersInThreeRowsOfThree)
{
    stories.window();
    stories.charactersScroll()->setFixedWidth(300);
    TDStory *seven = library.storyWithName(QStringLiteral("Seven Friends"));
    ASSERT_NE(seven, nullptr);
    stories.updateStoryDetailWithStory(seven);
    EXPECT_EQ(stories.characterColumns(), 3);
    EXPECT_EQ(stories.charactersScroll()->height(), 270);
    // Narrower than one 90-wide column, yet one column remains: seven rows of 90 make 630. The
    // layout is worked out again by the update call, so the width is set before it.
    stories.charactersScroll()->setFixedWidth(60);
    stories.updateStoryDetailWithStory(seven);
    EXPECT_EQ(stories.characterColumns(), 1);
    EXPECT_EQ(stories.charactersScroll()->height(), 630);
    stories.updateStoryDetailWithStory(nullptr);
    EXPECT_TRUE(stories.storyDetailView()->isHidden());
}

// Install on the selected catalogue story: the button follows the download and ends on
// "Downloaded", the package handed to the installer.
TEST_F(TDStoriesControllerTest, InstallShowsTheDownloadUntilDownloaded)
{
    sandbox.state.setCurrentProject(std::make_unique<TDProject>());
    stories.window();
    // Switches to the catalogue, where the first visible story not installed becomes the selected
    // one.
    stories.tabClicked(false);
    ASSERT_EQ(stories.selectedPreview()->name(), QStringLiteral("The Cat Who Sang"));
    // The story's details come from /s1.xml over the network, so the button is checked only once
    // they have arrived.
    ASSERT_TRUE(waitUntil([&] { return stories.selectedPreview()->story() != nullptr; }));
    EXPECT_EQ(stories.installButton()->text(), QStringLiteral("Install"));
    EXPECT_TRUE(stories.installButton()->isEnabled());
    EXPECT_FALSE(stories.nextButton()->isEnabled());

    QStringList titles;
    // Records a title only when it differs from the last, so repeated reports of the same state do
    // not add entries.
    shell.onButtonState = [&] {
        const QString text = stories.installButton()->text();
        if (titles.isEmpty() || titles.last() != text)
            titles << text;
    };
    stories.installClicked();
    ASSERT_TRUE(waitUntil([&] { return stories.installButton()->text() == QLatin1String("Downloaded"); }, 10000));
    // An assertion rather than an expectation, because the check of the last title but one indexes
    // into this list.
    ASSERT_GE(titles.size(), 3) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(titles.first().startsWith(QStringLiteral("Downloading... (")));
    EXPECT_EQ(titles[titles.size() - 2], QStringLiteral("Downloading... (1.50 MB)"));
    EXPECT_EQ(titles.last(), QStringLiteral("Downloaded"));
    EXPECT_FALSE(stories.installButton()->isEnabled());
    EXPECT_EQ(stories.installButton()->size(), QSize(102, 47));
    EXPECT_EQ(shell.installed.size(), 1);
    // Clicking again does nothing: only "Install" starts a download.
    stories.installClicked();
    EXPECT_EQ(server.hits(QStringLiteral("/s1.tdr-s")), 1);
}

// No project: the overlay is up and the projects window runs modally; becoming key again only
// brings the projects window forward.
TEST_F(TDStoriesControllerTest, WithoutAProjectShowsTheProjectsWindowOverTheOverlay)
{
    stories.showWindow();
    EXPECT_TRUE(stories.activityView()->isVisible());
    ASSERT_NE(projects.modalSession(), nullptr);
    EXPECT_EQ(projects.modalSession(), projects.window());
    // Kept to show that becoming key again leaves the same session running instead of starting
    // another.
    QWidget *session = projects.modalSession();
    stories.windowDidBecomeKey();
    EXPECT_EQ(projects.modalSession(), session);

    projects.createNewProject();
    EXPECT_EQ(projects.modalSession(), nullptr);
    // The current project is set by hand; the overlay goes only when the window next becomes key
    // and looks again.
    sandbox.state.setCurrentProject(std::make_unique<TDProject>());
    stories.windowDidBecomeKey();
    EXPECT_FALSE(stories.activityView()->isVisible());
    EXPECT_EQ(stories.projectLabel()->text(), QStringLiteral("New Project"));

    // Next on the unnamed project asks for its name over the window, which takes no input
    // until the panel's run ends, however it ends.
    stories.next();
    EXPECT_TRUE(stories.frameWindow()->isDisabled());
    EXPECT_EQ(projects.modalSession(), projects.newProjectPanel());
    // Cancelling is the path tried here: it must end the panel's session and also give the stories
    // window its input back.
    projects.cancel();
    EXPECT_EQ(projects.modalSession(), nullptr);
    EXPECT_FALSE(stories.frameWindow()->isDisabled());
}

}
