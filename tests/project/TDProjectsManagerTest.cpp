/*
 * Exercises the manager that lists, makes and opens project folders under one root, and the
 * listing that runs it in the background. The fixture writes project folders directly to disk and
 * provides the lookup that turns a story name into an installed story. enumerateProjects fills the
 * list that recentProjects then hands out, so it has to run first. newProject and openProject
 * return an owned project, or null with the reason kept in the manager's last error.
 * TDProjectsListing does its work off the main thread and reports through the main event loop, so
 * a waiting test must process events.
 */
#include "project/TDProjectsManager.h"

#include "platform/PathComponent.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "project/TDProject.h"
#include "project/TDProjectsListing.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/BinaryPlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

namespace {

// The managers made here call back into this fixture through a captured pointer, so they must not
// outlive it. As locals of a test body they do not.
class TDProjectsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        withPicture.setName("With Picture");
        // Only this story gets a picture, which lets the listing test tell a story's own thumbnail
        // from the folder picture used in its place.
        withPicture.setThumbnail(QImage(8, 6, QImage::Format_RGB32));
        withoutPicture.setName("Without Picture");
    }
    QString root() const { return dir.filePath("Tandrel Projects"); }
    TDProjectsManager makeManager()
    {
        return TDProjectsManager(root(), [this](const QString &name) -> TDStory * {
            // Counted before the pause, so a waiting test sees that a listing has begun while its
            // first lookup is still going on.
            lookups++;
            // With six projects, 50 ms each make one listing last at least 300 ms, long enough to
            // be caught running.
            if (slowLookups)
                QThread::msleep(50);
            // find leaves the map unchanged, where indexing would add an entry for each unknown
            // name, possibly from a listing's thread. A null result means that the story is not
            // installed.
            const auto it = installed.find(name);
            return it == installed.end() ? nullptr : it->second;
        });
    }
    void makeProject(const QString &name, const QVariant &profile)
    {
        QDir().mkpath(root() + "/" + name);
        // An invalid QVariant makes a folder without a project.plist. A failing assertion here
        // returns from this helper only, though the test still counts as failed.
        if (profile.isValid()) {
            ASSERT_TRUE(PropertyList::writeFile(root() + "/" + name + "/project.plist", profile));
        }
    }
    static QStringList names(const TDProjectsManager::Projects &projects)
    {
        QStringList result;
        for (const auto &project : projects)
            result << project->name();
        // Sorted so that the expectations do not depend on the order in which folders are found.
        result.sort();
        return result;
    }

    QTemporaryDir dir;
    TDStory withPicture, withoutPicture;
    // Declared after the two stories because it stores their addresses.
    std::map<QString, TDStory *> installed{{"With Picture", &withPicture}, {"Without Picture", &withoutPicture}};
    // Atomic because lookups may run on a listing's thread while the main thread reads the count
    // or switches the pause.
    std::atomic<int> lookups{0};
    std::atomic<bool> slowLookups{false};
};

TEST_F(TDProjectsManagerTest, ListsOnlyVisibleProjectsWhoseStoryIsInstalled)
{
    TDProjectsManager manager = makeManager();
    EXPECT_TRUE(QFileInfo(root()).isDir());
    // Of the seven folders below only Alpha and Gamma should be listed. The others name an absent
    // story, are hidden, lack the story key, lack the file, or have a damaged one.
    makeProject("Alpha", QVariantMap{{"story", "With Picture"}});
    makeProject("Gamma", QVariantMap{{"story", "Without Picture"}, {"dedicationEnabled", true}});
    makeProject("Beta", QVariantMap{{"story", "Not Installed"}});
    makeProject(".hidden", QVariantMap{{"story", "With Picture"}});
    makeProject("No Story Key", QVariantMap{{"dedicationEnabled", true}});
    makeProject("No Plist", QVariant());
    makeProject("Damaged", QVariant());
    ASSERT_TRUE(writeBytes(root() + "/Damaged/project.plist", "<plist><dict><key>story"));
    ASSERT_TRUE(writeBytes(root() + "/notes.txt", "not a project"));

    // The list can be asked for before the first listing: it is there, and empty.
    EXPECT_TRUE(manager.recentProjects()->empty());
    manager.enumerateProjects();
    const auto listed = manager.recentProjects();
    ASSERT_EQ(names(*listed), (QStringList{"Alpha", "Gamma"}));
    for (const auto &project : *listed) {
        EXPECT_EQ(project->path(), root() + "/" + project->name() + "/");
        const QImage expected = project->name() == "Alpha" ? withPicture.thumbnail()
                                                           : TDProjectsManager::folderThumbnail();
        EXPECT_EQ(project->thumbnail(), expected) << project->name().toStdString();
        // Although the lookup found the story, a listed project carries only the picture and has
        // no story set.
        EXPECT_EQ(project->story(), nullptr);
    }
    // Without this, two null images would compare equal above and prove nothing.
    EXPECT_FALSE(TDProjectsManager::folderThumbnail().isNull());
}

// Project folders the listing meets on a family's disk: a damaged, endless, blocking or huge
// "project.plist" is passed over at once and never ends the program; a folder whose name the
// program cannot open (not UTF-8, or refused by the name rule) is listed, marked, not lost.
TEST_F(TDProjectsManagerTest, HostileProjectFoldersAreListedOrPassedOverQuickly)
{
    SystemLog::setSink([](const QString &) {});
    TDProjectsManager manager = makeManager();
    makeProject("Good", QVariantMap{{"story", "With Picture"}});
    makeProject("Damaged", QVariant());
    QByteArray damaged = binaryPlistFromXml("<plist><dict><key>story</key><string>With Picture</string></dict></plist>");
    // Five bytes replace five, so the offsets stored in the binary list still fit. The explicit
    // length keeps the NUL, which would otherwise end the string.
    damaged.replace(damaged.indexOf("story"), 5, QByteArray("st\0ry", 5));
    ASSERT_TRUE(writeBytes(root() + "/Damaged/project.plist", damaged));
    makeProject("Fifo", QVariant());
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does, so a
    // plain open would hang the listing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root() + "/Fifo/project.plist").constData(), 0600), 0);
    makeProject("Zero", QVariant());
    // This device never reports an end, so reading the file whole would not finish.
    ASSERT_TRUE(QFile::link("/dev/zero", root() + "/Zero/project.plist"));
    makeProject("Huge", QVariant());
    {
        // A 300 MB dedication, sparse on the disk: the listing must not read it.
        QFile file(root() + "/Huge/project.plist");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file begins with the name of an installed story, so a missing story is not the
        // reason it is passed over.
        file.write("<plist><dict><key>story</key><string>With Picture</string><key>dedicationContent</key><string>");
        ASSERT_TRUE(file.resize(300 * 1024 * 1024));
    }
    // A backslash is an ordinary character in a Linux file name but is refused by the program's
    // name rule. The settings are valid, so only the name can cause the mark.
    makeProject("Back\\slash", QVariantMap{{"story", "With Picture"}});
    // The byte E9 followed by "t" is not valid UTF-8, and a QString could not carry it to the
    // disk, so folder and file are made with system calls. The hex escape ends by itself, since
    // "t" is no hex digit.
    const QByteArray latin1 = QFile::encodeName(root()) + "/F\xe9te";
    ASSERT_EQ(::mkdir(latin1.constData(), 0755), 0);
    {
        // The file stays empty: this folder is listed because of its name, although no story can
        // be read from it.
        const int fd = ::open((latin1 + "/project.plist").constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    QElapsedTimer timer;
    timer.start();
    manager.enumerateProjects();
    EXPECT_LT(timer.elapsed(), 5000);
    const auto listed = manager.recentProjects();
    std::map<QString, QString> problems;
    for (const auto &project : *listed)
        problems[project->name()] = project->listingProblem();
    // Must hold before the lookups by name below, since at() throws for a missing key. The
    // unreadable byte appears as U+FFFD in the shown name.
    ASSERT_EQ(problems.size(), 3u) << names(*listed).join(", ").toStdString();
    EXPECT_TRUE(problems.at("Good").isEmpty());
    EXPECT_FALSE(problems.at("Back\\slash").isEmpty());
    EXPECT_TRUE(problems.count(QStringLiteral("F\ufffdte")));
    EXPECT_TRUE(problems[QStringLiteral("F\ufffdte")].contains("not readable text"));
    // What the listing offers, opening accepts, and the other way round.
    for (const auto &project : *listed)
        EXPECT_EQ(project->listingProblem().isEmpty(),
                  TDProjectsManager::nameProblem(project->name(), PathComponent::kMaximumBytes) == 0
                      && QFileInfo::exists(project->path()))
            << project->name().toStdString();
    SystemLog::setSink({});
}

// A project folder, or its photos, recordings or thumbnails folder, that is a link leading
// outside is refused with the reason, and nothing is made out there; links inside are fine.
TEST_F(TDProjectsManagerTest, FoldersLeadingOutsideAreRefused)
{
    TDProjectsManager manager = makeManager();
    const QString outside = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, root() + "/Linked"));
    for (const QString &inner : {QStringLiteral("photos"), QStringLiteral("recordings")}) {
        makeProject("Out " + inner, QVariantMap{{"story", "With Picture"}});
        ASSERT_TRUE(QFile::link(outside, root() + "/Out " + inner + "/" + inner));
    }
    makeProject("Inside", QVariantMap{{"story", "With Picture"}});
    ASSERT_TRUE(QDir().mkpath(root() + "/Inside/takes"));
    // This link stays within its own project, so opening must accept it, unlike the two above.
    ASSERT_TRUE(QFile::link(root() + "/Inside/takes", root() + "/Inside/recordings"));

    EXPECT_EQ(manager.openProject("Linked"), nullptr);
    // A project folder that is itself a link gives this code; a linked subfolder gives a text
    // naming that subfolder, checked below.
    EXPECT_EQ(manager.lastError(), TDProjectsManager::FolderLeadsOutside);
    EXPECT_TRUE(manager.lastErrorText().contains("outside “Tandrel Projects”")) << manager.lastErrorText().toStdString();
    for (const QString &inner : {QStringLiteral("photos"), QStringLiteral("recordings")}) {
        EXPECT_EQ(manager.openProject("Out " + inner), nullptr);
        EXPECT_EQ(manager.lastErrorText(),
                  "Its “" + inner + "” folder is a link that leads outside the project, where Tandrel does not write.");
    }
    // A project makes its missing subfolders when it is constructed, so the link check has to come
    // first, or they would appear here.
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing is made outside";
    EXPECT_NE(manager.openProject("Inside"), nullptr);
    // The listing marks what opening refuses.
    manager.enumerateProjects();
    const auto listed = manager.recentProjects();
    // The two refused projects are still listed, with their problem. Linked does not appear; the
    // folder it leads to holds no project.plist.
    ASSERT_EQ(names(*listed), (QStringList{"Inside", "Out photos", "Out recordings"}));
    for (const auto &project : *listed)
        EXPECT_EQ(project->listingProblem(), manager.folderProblem(project->name())) << project->name().toStdString();
    EXPECT_TRUE(manager.folderProblem("Inside").isEmpty());
}

TEST_F(TDProjectsManagerTest, NewProjectRefusesTakenAndUnsafeNames)
{
    TDProjectsManager manager = makeManager();
    // A folder without settings is not listed as a project, yet its name is taken. The plain file
    // below shows that anything at the path counts.
    makeProject("Taken", QVariant());
    EXPECT_EQ(manager.newProject("Taken"), nullptr);
    EXPECT_EQ(manager.lastError(), TDProjectsManager::NameInUse);
    ASSERT_TRUE(writeBytes(root() + "/loose file", ""));
    EXPECT_EQ(manager.newProject("loose file"), nullptr);

    std::unique_ptr<TDProject> fresh = manager.newProject("Summer Play");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(manager.lastError(), TDProjectsManager::NameInUse) << "a success leaves the last error";
    EXPECT_EQ(fresh->name(), "Summer Play");
    for (const char *sub : {"photos", "recordings", "thumbnails"})
        EXPECT_TRUE(QFileInfo(root() + "/Summer Play/" + sub).isDir()) << sub;

    // Names no folder of the projects folder can have are refused before anything is made;
    // the limit counts UTF-8 bytes, not characters.
    const QString moons = QString(83, QChar(0x263E)); // 83 characters, 249 bytes
    // An empty name and "." lead to the projects folder itself and ".." to its parent, so they
    // count as in use. The last row has 249 + 3 = 252 bytes and is refused, while the 251 bytes of
    // moons + "ab" pass further down, which puts the limit at 251 bytes.
    const struct {
        QString name;
        int error;
    } refused[] = {
        {"", TDProjectsManager::NameInUse},
        {".", TDProjectsManager::NameInUse},
        {"..", TDProjectsManager::NameInUse},
        {".secret", TDProjectsManager::NameNotAllowed},
        {"../outside", TDProjectsManager::NameHasSeparator},
        {"a/b", TDProjectsManager::NameHasSeparator},
        {"a\\b", TDProjectsManager::NameHasSeparator},
        {QString(300, 'x'), TDProjectsManager::NameTooLong},
        {QString(TDProjectsManager::kMaxNameBytes + 1, 'x'), TDProjectsManager::NameTooLong},
        {moons + "abc", TDProjectsManager::NameTooLong},
    };
    for (const auto &c : refused) {
        // A success leaves the earlier code standing, so it is cleared here; otherwise the last
        // round's error could pass for this one's.
        manager.setLastError(0);
        EXPECT_EQ(manager.newProject(c.name), nullptr) << c.name.toStdString();
        EXPECT_EQ(manager.lastError(), c.error) << c.name.toStdString();
        // A name too long for a new project but not for a folder opens (earlier builds made them).
        if (c.error != TDProjectsManager::NameTooLong || c.name.toUtf8().size() > PathComponent::kMaximumBytes) {
            // The 252-byte names are left out because opening one would succeed and make its
            // folder, which would then show up in the listing below.
            EXPECT_EQ(manager.openProject(c.name), nullptr) << c.name.toStdString();
        }
    }
    // These are the places the names would reach if simply joined to the root: "../outside" lands
    // beside it, and "a/b" would need a folder "a".
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("outside")));
    EXPECT_FALSE(QFileInfo::exists(root() + "/a"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/.secret"));
    // Hidden entries are included so that a leftover starting with a dot would be noticed too.
    const QStringList left = QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, QStringList({"Summer Play", "Taken", "loose file"})) << "only what was made before";

    // The longest names that fit are projects like any other.
    for (const QString &name : {QString(TDProjectsManager::kMaxNameBytes, 'y'), moons + "ab"}) {
        std::unique_ptr<TDProject> longest = manager.newProject(name);
        ASSERT_NE(longest, nullptr) << name.size();
        EXPECT_TRUE(QFileInfo(root() + "/" + name + "/photos").isDir());
    }
}

TEST_F(TDProjectsManagerTest, OpenProjectLoadsOrMakesTheFolder)
{
    TDProjectsManager manager = makeManager();
    makeProject("Kept", QVariantMap{{"story", "With Picture"}, {"dedicationEnabled", true},
                                    {"dedicationContent", "For Ada"}, {"creditStyle", "slide"}});
    std::unique_ptr<TDProject> kept = manager.openProject("Kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->dedicationEnabled());
    EXPECT_EQ(kept->dedication(), "For Ada");
    EXPECT_EQ(kept->creditStyle(), "slide");

    // Unlike newProject, opening takes a name either way: an existing folder has its settings
    // loaded, and an unknown one is made with the defaults.
    std::unique_ptr<TDProject> fresh = manager.openProject("Fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(QFileInfo(root() + "/Fresh/thumbnails").isDir());
    EXPECT_FALSE(fresh->dedicationEnabled());
    EXPECT_TRUE(fresh->dedication().isNull());
    EXPECT_TRUE(fresh->selectedTextLayout().isNull());
    EXPECT_TRUE(fresh->creditStyle().isNull());
}

// Names that earlier builds made, up to what any folder name may hold, are listed and open;
// only a new project keeps to the shorter limit that leaves room for its movie's ".mov".
TEST_F(TDProjectsManagerTest, ProjectsNamedUpToAFolderNamesLimitOpen)
{
    TDProjectsManager manager = makeManager();
    const QString moons(85, QChar(0x263E)); // 255 bytes
    // That is 252 bytes, 255 bytes, and 85 characters of three bytes each, again 255: past the
    // limit for new projects, within that of a folder name.
    for (const QString &name : {QString(TDProjectsManager::kMaxNameBytes + 1, 'o'), QString(255, 'o'), moons}) {
        SCOPED_TRACE(name.toUtf8().size());
        makeProject(name, QVariantMap{{"story", "With Picture"}, {"dedicationContent", "For Ada"}});
        std::unique_ptr<TDProject> opened = manager.openProject(name);
        ASSERT_NE(opened, nullptr) << manager.lastErrorText().toStdString();
        EXPECT_EQ(opened->dedication(), "For Ada");
        // One more byte makes 253 or 256. No such folder exists, so length is the only ground for
        // refusal.
        EXPECT_EQ(manager.newProject(name + "x"), nullptr);
        EXPECT_EQ(manager.lastError(), TDProjectsManager::NameTooLong);
    }
    manager.enumerateProjects();
    for (const auto &project : *manager.recentProjects())
        EXPECT_TRUE(project->listingProblem().isEmpty()) << project->name().size();
    EXPECT_EQ(manager.recentProjects()->size(), 3u);
}

// Opening a project clears what saves killed before their rename left, and keeps everything
// else; a take that cannot be played is set aside and told.
TEST_F(TDProjectsManagerTest, OpeningClearsDeadTemporariesAndSetsDamagedTakesAside)
{
    TDProjectsManager manager = makeManager();
    makeProject("Kept", QVariantMap{{"story", "With Picture"}});
    const QString folder = root() + "/Kept/";
    QDir().mkpath(folder + "recordings");
    // Each of these is a dot, the name of the file being saved, another dot and six letters or
    // digits.
    const QStringList dead = {".castings.plist.Ab12Cd", ".project.plist.x9Y8z7", "recordings/.0.plist.partial.QwErTy",
                              "recordings/.3.plist.a1B2c3"};
    // Each lacks part of that pattern: no file name inside, no leading dot, or "partial" with its
    // seven letters as the ending. The last is a take already set aside, which must stay as it is.
    const QStringList kept = {".hidden notes", "castings.plist.Ab12Cd", "recordings/.0.plist.partial",
                              "recordings/1.damaged.mov"};
    for (const QString &name : dead + kept)
        ASSERT_TRUE(writeBytes(folder + name, "x"));
    // 2,048 zero bytes hold no movie, so this take exists but cannot be played.
    ASSERT_TRUE(writeBytes(folder + "recordings/2.mov", QByteArray(2048, '\0')));

    std::unique_ptr<TDProject> project = manager.openProject("Kept");
    ASSERT_NE(project, nullptr);
    for (const QString &name : dead)
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "recordings/2.mov"));
    EXPECT_TRUE(QFileInfo::exists(folder + "recordings/2.damaged.mov"));
    const QStringList notices = project->takeNotices();
    // One notice for the take; clearing the temporaries is not told.
    ASSERT_EQ(notices.size(), 1);
    // Files count pages from zero and notices from one, so 2.mov is page 3.
    EXPECT_TRUE(notices[0].startsWith("Page 3 cannot be played")) << notices[0].toStdString();
}

TEST_F(TDProjectsManagerTest, ListingReportsOnTheMainThreadAndSwapsTheWholeList)
{
    TDProjectsManager manager = makeManager();
    makeProject("Alpha", QVariantMap{{"story", "With Picture"}});
    // Declared after the manager it points to, so it is destroyed before it.
    TDProjectsListing listing(&manager);
    std::vector<bool> onMainThread;
    // Each report adds one entry, so the vector's size counts the reports and its values tell
    // which thread they came on.
    listing.setCompletion([&] { onMainThread.push_back(QThread::currentThread() == qApp->thread()); });

    listing.start();
    QElapsedTimer clock;
    clock.start();
    // The report arrives through the main event loop, so sleeping here would hold it back. Ten
    // seconds bound the wait if none comes; the clock is not restarted and also covers the second
    // listing.
    while (onMainThread.empty() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(onMainThread, std::vector<bool>{true});
    // Keeps the first list in hand across the second listing, to show that a new list is put in
    // its place and the old one is not changed.
    const auto first = manager.recentProjects();
    ASSERT_EQ(names(*first), QStringList{"Alpha"});

    makeProject("Beta", QVariantMap{{"story", "Without Picture"}});
    listing.start();
    while (onMainThread.size() < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(names(*manager.recentProjects()), (QStringList{"Alpha", "Beta"}));
    // A reader's list outlives the swap.
    EXPECT_EQ(names(*first), QStringList{"Alpha"});
}

TEST_F(TDProjectsManagerTest, CleanUpWaitsForASlowListingAndDropsItsReport)
{
    TDProjectsManager manager = makeManager();
    // Every project has an installed story, so one complete listing makes exactly six lookups; the
    // counts below rest on this.
    for (int i = 0; i < 6; ++i)
        makeProject(QString("Project %1").arg(i), QVariantMap{{"story", "With Picture"}});
    slowLookups = true;
    int reports = 0;
    {
        TDProjectsListing listing(&manager);
        listing.setCompletion([&] { ++reports; });
        // More starts than can run at the same time, so some are still queued when cleanUp is
        // called.
        for (int i = 0; i < 5; ++i)
            listing.start();
        // Without this wait cleanUp might drop all five starts, and a count of zero would pass the
        // checks below. No events are processed here, so no report can get through early.
        while (lookups == 0)
            QThread::msleep(1);
        // The main thread waits here while the running listings post their reports.
        listing.cleanUp();
        // A listing stopped halfway would leave a remainder, such as 4 or 10.
        EXPECT_EQ(lookups % 6, 0) << "running listings ran to their end";
        EXPECT_LE(lookups, 12) << "at most two listings were running; the queued ones were dropped";
        // Any report still waiting in the event queue would be delivered now, so the zero that
        // follows shows that cleanUp dropped it.
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 0);
        // Only the report is dropped; the list that the finished listing built is still in the
        // manager.
        EXPECT_EQ(manager.recentProjects()->size(), 6u);

        // The listing can be started again afterwards.
        slowLookups = false;
        listing.start();
        QElapsedTimer clock;
        clock.start();
        while (reports == 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(reports, 1);
    }
}

TEST(TDProjectsManagerDefault, LivesInTheHomeFolder)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("HOME");
    // The default manager takes its folder from HOME when it is first asked for, so the change has
    // to come before that call.
    qputenv("HOME", home.path().toUtf8());
    TDProjectsManager &manager = TDProjectsManager::defaultProjectsManager();
    // Restored at once, before any check can fail. The expectations below then also show that the
    // manager keeps its path and does not follow HOME afterwards.
    qputenv("HOME", saved);
    EXPECT_EQ(&manager, &TDProjectsManager::defaultProjectsManager());
    EXPECT_EQ(manager.projectsPath(), home.path() + "/Tandrel Projects");
    EXPECT_TRUE(QFileInfo(manager.projectsPath()).isDir());
}

}
