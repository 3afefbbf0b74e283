#include "InstallerFixture.h"
#include "tests/support/TmpfsMount.h"
#include "ZipFixture.h"
#include "installer/ShelverAppDelegate.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "tests/support/KilledProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// An installed Owls story with a file of the user's beside the story's own.
void installOldOwls(const QString &stories)
{
    QDir().mkpath(stories + "/Owls");
    writeFile(stories + "/Owls.xml", "<story old/>");
    writeFile(stories + "/Owls.png", "old thumbnail");
    writeFile(stories + "/Owls/page1.xml", "<scene old/>");
    writeFile(stories + "/Owls/notes.txt", "the user's");
}

// Runs body in a child process and answers its wait status; the child never returns here.
template<typename Body>
int inChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 2;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

// The stories folder as a link to another disk: the story arrives whole, and links lying in the
// stories folder are replaced, never written through.
TEST_F(InstallerTest, AStoriesFolderOnAnotherDiskGetsWholeStoriesAndNothingOutside)
{
    const TmpfsMount disk(root.path() + "/disk");
    REQUIRE_MOUNT(disk);
    QDir().mkpath(tandrel());
    ASSERT_TRUE(QFile::link(root.path() + "/disk", stories()));
    installOldOwls(stories());
    writeFile(outside() + "/victim.xml", "victim");
    ASSERT_TRUE(QFile::link(outside() + "/victim.xml", stories() + "/Bears.xml"));
    ASSERT_TRUE(QFile::link(outside(), stories() + "/Bears"));

    const QString path = package(downloads(), QStringLiteral("Bears.tdr-s"),
                                 makeZip(storyEntries("Bears") + storyEntries("Owls")));
    EXPECT_EQ(run(path).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(entriesOf(outside()), QStringList{"victim.xml"});
    EXPECT_EQ(readFile(outside() + "/victim.xml"), QByteArray("victim"));
    EXPECT_FALSE(QFileInfo(stories() + "/Bears.xml").isSymLink());
    EXPECT_EQ(readFile(stories() + "/Bears.xml"), QByteArray("<story name=\"Bears\"/>"));
    EXPECT_EQ(readFile(stories() + "/Bears/page1.xml"), QByteArray("<scene/>"));
    EXPECT_EQ(readFile(stories() + "/Owls/page1.xml"), QByteArray("<scene/>"));
    EXPECT_EQ(readFile(stories() + "/Owls/notes.txt"), QByteArray("the user's"));
    EXPECT_EQ(entriesOf(stories()), (QStringList{"Bears", "Bears.png", "Bears.xml", "Owls", "Owls.png", "Owls.xml"}));
    EXPECT_TRUE(staging().isEmpty()) << staging().join(' ').toStdString();
}

// Whatever stops an install on the way, the installed story stays byte for byte and the alert
// says what happened.
TEST_F(InstallerTest, AFullDiskOrAFailedStepLeavesTheInstalledStoryAsItWas)
{
    struct Case
    {
        const char *what;
        QByteArray options;   // of the disk the stories folder links to
        const char *inUse;    // an installed folder made busy by a mount over it, or nothing
        const char *cause;    // part of the alert's informative text
    };
    const Case cases[] = {
        // The package's 4 MiB do not fit beside the installed story.
        {"full disk", "size=1m", nullptr, "the disk is full"},
        // Owls and Owls.png are swapped in before Zebra cannot be moved: both must go back.
        {"part-way failure", "size=16m", "Zebra", "in use"},
    };
    QList<ZipEntry> entries = storyEntries("Owls");
    entries.append(ZipEntry{"Owls/big.bin", QByteArray(4 << 20, 'x')});
    entries.append(ZipEntry{"Zebra/", {}, ZipEntry::Folder});
    entries.append(ZipEntry{"Zebra/page1.xml", "<scene/>"});
    const QByteArray zip = makeZip(entries);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        const QString diskFolder = root.path() + "/" + row.what;
        const TmpfsMount disk(diskFolder, row.options);
        REQUIRE_MOUNT(disk);
        QDir().mkpath(tandrel());
        QFile::remove(stories());
        ASSERT_TRUE(QFile::link(diskFolder, stories()));
        installOldOwls(stories());
        std::unique_ptr<TmpfsMount> busy;
        if (row.inUse) {
            busy = std::make_unique<TmpfsMount>(stories() + "/" + row.inUse, "size=1m");
            REQUIRE_MOUNT(*busy);
            writeFile(stories() + "/" + row.inUse + "/notes.txt", "on the mount");
        }
        const QString path = package(downloads(), QStringLiteral("Owls.tdr-s"), zip);
        const auto before = snapshot();
        const ShelverAlerts::Alert alert = run(path);
        EXPECT_EQ(alert.messageText, QString::fromLatin1(noNewStoriesText));
        EXPECT_TRUE(alert.informativeText.contains(QLatin1String(row.cause))) << alert.informativeText.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
}

// A Shelver killed half-way leaves its staging folder; the next one puts back what it had
// begun to replace, removes it (and earlier versions' staging beside the stories folder), and
// installs its own package normally.
TEST_F(InstallerTest, AKilledInstallIsUndoneAndCleanedUpByTheNextOne)
{
    const struct {
        const char *what;
        const char *killAt; // the run is killed on the log line with both
        const char *naming;
    } cases[] = {
        // The package is staged; the one it carries is about to be.
        {"while unpacking", "install Tandrel story:", ".shelver-staging-"},
        // The new Owls folder is in place, the old one aside; Owls.png is next.
        {"among the renames", "Moving ", "/Owls.png"},
    };
    QList<ZipEntry> entries = storyEntries("Owls");
    entries.append(ZipEntry{"Extra.tdr-s", makeZip(storyEntries("Extra"))});
    const QString owls = package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(entries));
    const QString bears = package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(storyEntries("Bears")));
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        QDir(stories()).removeRecursively();
        installOldOwls(stories());
        const auto before = snapshot();

        const int status = inChild([&] {
            SystemLog::setSink([&](const QString &line) {
                if (line.startsWith(QLatin1String(row.killAt)) && line.contains(QLatin1String(row.naming)))
                    ::raise(SIGKILL);
            });
            TDInstaller::install(owls, false);
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        ASSERT_EQ(staging().size(), 1) << "the killed run's staging is left";

        QDir().mkpath(tandrel() + "/.staging-AbC123/deep");
        writeFile(tandrel() + "/.staging-AbC123/deep/part.bin", "left by an earlier version");
        log.clear();
        EXPECT_EQ(run(bears).messageText, QString::fromLatin1(successText));
        EXPECT_TRUE(staging().isEmpty()) << staging().join(' ').toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("Removed staging left by an earlier run")).size(), 2) << log.join('\n').toStdString();
        auto after = snapshot();
        std::erase_if(after, [](const auto &entry) { return entry.first.starts_with("Tandrel/Stories/Bears"); });
        EXPECT_EQ(after, before);
    }
}

// A Shelver killed before each of its renames: Tandrel, reading its library, first takes the
// installer's hold and puts back what the dead run began, so it reads the old story whole, never
// an old XML beside new pages or a story without its XML.
TEST_F(InstallerTest, TandrelReadsNoStoryHalfInstalledByAKilledShelver)
{
    QList<ZipEntry> entries = storyEntries("Owls");
    entries[0].data = "<story version=\"new\"/>";
    entries[3].data = "<scene new/>";
    const QString owls = package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(entries));
    QDir(stories()).removeRecursively();
    installOldOwls(stories());
    const auto before = snapshot();
    ASSERT_EQ(TDInstaller::install(owls, false), TDInstaller::Result::Unpacked);
    const auto installed = snapshot();
    ASSERT_NE(installed, before);

    const char *const renames[] = {"/Owls into place", "/Owls.png into place", "/Owls.xml into place"};
    for (const char *rename : renames) {
        SCOPED_TRACE(rename);
        QDir(stories()).removeRecursively();
        installOldOwls(stories());
        ASSERT_TRUE(runUntilKilled([&](const std::function<void()> &ready) {
            SystemLog::setSink([&](const QString &line) {
                if (line.startsWith(QLatin1String("Moving ")) && line.endsWith(QLatin1String(rename))) {
                    ready();
                    for (;;)
                        ::pause();
                }
            });
            TDInstaller::install(owls, false);
        }));
        ASSERT_EQ(staging().size(), 1) << "the killed run's staging is left";

        TDStoryManager library;
        library.enumStories();
        EXPECT_TRUE(staging().isEmpty()) << staging().join(' ').toStdString();
        EXPECT_EQ(snapshot(), before);
        const TDStory *story = library.storyAtIndex(0);
        ASSERT_NE(story, nullptr);
        EXPECT_TRUE(story->path().startsWith(stories())) << story->path().toStdString();
    }

    // A Shelver still at work among its renames is waited for, and its story read whole.
    QDir(stories()).removeRecursively();
    installOldOwls(stories());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t shelver = ::fork();
    if (shelver == 0) {
        ::close(ready[0]);
        SystemLog::setSink([&](const QString &line) {
            if (line.startsWith(QLatin1String("Moving ")) && line.endsWith(QLatin1String(renames[2]))) {
                (void)!::write(ready[1], "r", 1);
                ::usleep(300 * 1000);
            }
        });
        ::_exit(TDInstaller::install(owls, false) == TDInstaller::Result::Unpacked ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    TDStoryManager library;
    library.enumStories();
    int status = 0;
    ::waitpid(shelver, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(library.storyAtIndex(0), nullptr);
    EXPECT_EQ(library.storyAtIndex(0)->version(), "new");
    EXPECT_EQ(snapshot(), installed);
}

// Two first installs at once, as when two packages are opened together: both succeed, into a
// stories folder neither found.
TEST_F(InstallerTest, TwoShelversAtOnceBothInstall)
{
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        const QString support = root.path() + "/trial" + QString::number(trial) + "/Tandrel";
        AppPaths::setApplicationSupport(support);
        const QString a = package(downloads(), QStringLiteral("A.tdr-s"), makeZip(storyEntries("A")));
        const QString b = package(downloads(), QStringLiteral("B.tdr-s"), makeZip(storyEntries("B")));
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (const QString &path : {a, b}) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                char go;
                (void)!::read(start[0], &go, 1); // returns when the parent closes its end
                RecordingAlerts shown;
                ShelverAppDelegate delegate(&shown);
                delegate.setTerminator([] {});
                delegate.application(nullptr, QStringList{path});
                delegate.applicationDidFinishLaunching();
                ::_exit(shown.shown.size() == 1 && shown.shown[0].messageText == QLatin1String(successText) ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        EXPECT_EQ(entriesOf(support + "/Stories"), (QStringList{"A", "A.png", "A.xml", "B", "B.png", "B.xml"}));
        EXPECT_EQ(entriesOf(support), QStringList{"Stories"});
    }
}

// A file of a package never takes the place of an installed folder, nor of a folder another
// package of the same install brings: the install is refused and changes nothing.
TEST_F(InstallerTest, AFileNeverReplacesAFolder)
{
    installOldOwls(stories());
    QDir().mkpath(stories() + "/Owls/media");
    writeFile(stories() + "/Owls/media/a.png", "kept");
    const struct {
        const char *what;
        QList<ZipEntry> entries;
        const char *name;
    } cases[] = {
        {"a story folder", {{"Owls", "a file"}}, "\"Owls\""},
        {"a folder inside a story", {{"Owls.xml", "<story/>"}, {"Owls/media", "a file"}}, "\"Owls/media\""},
        {"a folder of the outer package",
         {{"Extra/", {}, ZipEntry::Folder}, {"Extra/page1.xml", "<scene/>"}, {"Extra.tdr-s", makeZip({{"Extra", "a file"}})}},
         "\"Extra\""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        const QString path = package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(row.entries));
        const auto before = snapshot();
        const ShelverAlerts::Alert alert = run(path);
        EXPECT_EQ(alert.messageText, QStringLiteral("Errur!"));
        EXPECT_TRUE(alert.informativeText.contains(QLatin1String(row.name))
                    && alert.informativeText.contains(QLatin1String("would replace")))
            << alert.informativeText.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
}
