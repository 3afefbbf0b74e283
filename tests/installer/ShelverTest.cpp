/*
 * Runs whole installs through ShelverAppDelegate and checks both what the user is told and what
 * the disk holds afterwards. A typical test builds a package in memory with makeZip(), places it
 * with package(), calls run(), and then compares the alert's texts and the stories folder with
 * what it expects. Runs inside one test share the same root, so their order matters: an earlier
 * install is often the setup for a later one. Tests that change the locale, the alarm or folder
 * permissions put them back themselves, because the fixture does not.
 */
#include "InstallerFixture.h"
#include "tests/support/TmpfsMount.h"
#include "ZipFixture.h"
#include "installer/ShelverAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <locale.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Hidden entries are listed too, so a leftover staging folder would break an exact comparison.
// Sorting by name lets callers compare with a fixed list, and a folder that does not exist gives
// an empty one.
QStringList storyFolderNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Drives the delegate directly because run() insists on exactly one alert, and here there must be
// none. Neither an empty list nor the overload for a single file may start an install, although
// the latter answers true. SetUp() does not make the Tandrel folder, so its absence at the end
// shows that the run created nothing.
TEST_F(InstallerTest, WithoutAPackageEndsAtOnceShowingNothing)
{
    ShelverAppDelegate delegate(&alerts);
    delegate.setTerminator([this] { ++terminations; });
    delegate.application(nullptr, QStringList());
    EXPECT_TRUE(delegate.application(nullptr, QStringLiteral("/ignored.tdr-s")));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(QFileInfo::exists(tandrel()));
}

// The second run finds every story name already present. It must still count as a success, and it
// must restore the page that was edited in between.
TEST_F(InstallerTest, InstallsIntoAnEmptyFolderAndAgainOverItself)
{
    const QString bears = package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(storyEntries("Bears")));

    const ShelverAlerts::Alert first = run(bears);
    EXPECT_EQ(first.messageText, QString::fromLatin1(successText));
    EXPECT_EQ(first.informativeText, QStringLiteral("Please restart Tandrel Application to see the new stories."));
    // The listing is exact and includes hidden names, so anything extra left in the stories folder
    // fails here.
    EXPECT_EQ(storyFolderNames(stories()), (QStringList{"Bears", "Bears.png", "Bears.xml"}));
    EXPECT_EQ(readFile(stories() + "/Bears/page1.xml"), QByteArray("<scene/>"));
    EXPECT_TRUE(log.contains("TDInstaller installing story at path:" + bears)) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("install Tandrel story:" + bears));
    // Modes are the installer's, not the archive's 0600/0700.
    EXPECT_EQ(modeOf(stories()), 0755);
    EXPECT_EQ(modeOf(stories() + "/Bears"), 0755);
    EXPECT_EQ(modeOf(stories() + "/Bears.xml"), 0644);
    EXPECT_EQ(modeOf(stories() + "/Bears/page1.xml"), 0644);

    // Bears.xml was there before, yet the package unpacked over it: still a success.
    writeFile(stories() + "/Bears/page1.xml", "edited");
    EXPECT_EQ(run(bears).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(readFile(stories() + "/Bears/page1.xml"), QByteArray("<scene/>"));
    EXPECT_TRUE(QFileInfo::exists(bears)) << "a package opened from elsewhere stays where it is";
    EXPECT_EQ(storyFolderNames(tandrel()), QStringList{"Stories"}) << "no staging folder is left";
}

// The packages hold differently named stories, so the exact listing shows that nothing from B or C
// was unpacked.
TEST_F(InstallerTest, InstallsOnlyTheFirstOfSeveralFiles)
{
    const QString a = package(downloads(), QStringLiteral("A.tdr-s"), makeZip(storyEntries("A")));
    const QString b = package(downloads(), QStringLiteral("B.tdr-s"), makeZip(storyEntries("B")));
    const QString c = package(downloads(), QStringLiteral("C.tdr-s"), makeZip(storyEntries("C")));
    EXPECT_EQ(run(QStringList{a, b, c}).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(storyFolderNames(stories()), (QStringList{"A", "A.png", "A.xml"}));
}

// Covers packages found inside the opened package as well as one already lying in the stories
// folder. Both are expected to end up as ordinary stories, with no .tdr-s file remaining.
TEST_F(InstallerTest, UnpacksCarriedPackagesAndCountsTheirStoriesAsNew)
{
    QList<ZipEntry> outer = storyEntries("Owls");
    outer.append({"Extra.tdr-s", makeZip(storyEntries("Extra"))});
    // Named after neither story: only the new Extra.xml and Owls.xml make it a success.
    const QString bundle = package(downloads(), QStringLiteral("Bundle.tdr-s"), makeZip(outer));
    // A package left in the stories folder is unpacked and removed too.
    QDir().mkpath(stories());
    writeFile(stories() + "/Left.tdr-s", makeZip(storyEntries("Left")));
    writeFile(stories() + "/Old.xml", "<story/>");

    EXPECT_EQ(run(bundle).messageText, QString::fromLatin1(successText));
    // Extra comes from the carried package, Left from the one lying in the folder, and Owls from
    // the bundle itself. Old.xml belongs to none of them and must survive.
    EXPECT_EQ(storyFolderNames(stories()),
              (QStringList{"Extra", "Extra.png", "Extra.xml", "Left", "Left.png", "Left.xml", "Old.xml", "Owls",
                           "Owls.png", "Owls.xml"}));
    EXPECT_EQ(storyFolderNames(tandrel()), QStringList{"Stories"});
}

TEST_F(InstallerTest, OnlyAnUnchangedStoryFolderCountsAsNothingNew)
{
    // Stories present before under other names than the package's: nothing new.
    QList<ZipEntry> entries = storyEntries("Bears");
    const QString renamed = package(downloads(), QStringLiteral("Renamed.tdr-s"), makeZip(entries));
    // Only sets the scene, so its alert is not checked: it puts Bears.xml and the other Bears
    // entries in place before the renamed package arrives.
    run(package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(entries)));
    // Renamed.tdr-s unpacks the same four entries, so no new story name appears, and there is no
    // Renamed.xml to match the package's own name. Bears.tdr-s installed over itself does count as
    // a success, as an earlier test shows.
    const ShelverAlerts::Alert alert = run(renamed);
    EXPECT_EQ(alert.messageText, QString::fromLatin1(noNewStoriesText));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("The stories may have been already installed before, or the tdr-s file may be corrupted."));
}

TEST_F(InstallerTest, DamagedPackagesInstallNothingAndChangeNothing)
{
    const QByteArray bears = makeZip(storyEntries("Bears"));
    // Bears is installed already, so only the failed unpacking keeps these from counting as a success.
    run(package(downloads(), QStringLiteral("Bears.tdr-s"), bears));
    // The truncated case keeps only the first half of a valid archive. A zip's central directory
    // stands at its end, so the cut removes it although the first bytes still look right. The last
    // case is a well-formed archive that simply holds nothing, and it has a message of its own.
    const struct {
        const char *what;
        QByteArray contents;
        const char *cause; // part of the alert's informative text
    } damaged[] = {
        {"corrupt", QByteArray("PK\x03\x04") + " this is not a zip archive at all", "\"Bears.tdr-s\" is damaged or is not a story package"},
        {"truncated", bears.left(bears.size() / 2), "\"Bears.tdr-s\" is damaged or is not a story package"},
        {"empty file", QByteArray(), "\"Bears.tdr-s\" is damaged or is not a story package"},
        {"archive without entries", makeZip({}), "\"Bears.tdr-s\" is an empty story package"},
    };
    for (const auto &row : damaged) {
        SCOPED_TRACE(row.what);
        const QString path = package(downloads(), QStringLiteral("Bears.tdr-s"), row.contents);
        // Taken after package() has written the file, because Downloads lies under the root too
        // and the new contents would otherwise show up as a change.
        const auto before = snapshot();
        const ShelverAlerts::Alert alert = run(path);
        EXPECT_EQ(alert.messageText, QString::fromLatin1(noNewStoriesText));
        EXPECT_TRUE(alert.informativeText.startsWith(QLatin1String(row.cause))) << alert.informativeText.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
}

// Only a plain file is read as a package: a pipe would otherwise hold Shelver for ever.
TEST_F(InstallerTest, OnlyPlainFilesAreOpenedAsPackages)
{
    QDir().mkpath(downloads() + "/Folder.tdr-s");
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would wait
    // without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(downloads() + "/Pipe.tdr-s").constData(), 0600), 0);
    const struct {
        const char *name;
        const char *cause;
    } cases[] = {
        {"Pipe.tdr-s", "\"Pipe.tdr-s\" is not a story package file but a pipe, a device or a socket."},
        {"Folder.tdr-s", "\"Folder.tdr-s\" is not a story package file but a folder."},
        {"Nowhere.tdr-s", "\"Nowhere.tdr-s\" cannot be found."},
    };
    ::alarm(60); // a run that blocks ends the test program instead of the test run
    // One alarm covers all three runs together. If it goes off, the default action of SIGALRM ends
    // the process; it is cancelled after the loop so that it cannot hit a later test.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const ShelverAlerts::Alert alert = run(downloads() + "/" + row.name);
        EXPECT_EQ(alert.messageText, QString::fromLatin1(noNewStoriesText));
        EXPECT_EQ(alert.informativeText, QString::fromUtf8(row.cause));
    }
    ::alarm(0);
    // A refused folder must stay where it is.
    EXPECT_TRUE(QFileInfo(downloads() + "/Folder.tdr-s").isDir());
}

// Names flagged as UTF-8 install under every locale, not only a UTF-8 one.
TEST_F(InstallerTest, NamesAreReadAsUtf8WhateverTheLocale)
{
    // The accented name comes first so that its local header opens the archive, which is where the
    // next check looks.
    const QByteArray zip = makeZip(QList<ZipEntry>{{"Owls/\xc3\xa9t\xc3\xa9.png", "summer"}} + storyEntries("Owls"));
    // A local header keeps its 16-bit flags at offset 6, low byte first. The UTF-8 flag is bit 11,
    // or 0x0800, so it shows as 0x08 in byte 7. Without this check, a fixture that failed to set
    // the flag would make the test prove something else.
    ASSERT_TRUE(zip.size() > 8 && (zip[7] & 0x08)) << "the fixture flags the first name as UTF-8";
    // Calling setlocale() with null only asks for the current name. The answer is copied because
    // later calls may overwrite the storage it points to.
    const std::string saved = ::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(::setlocale(LC_ALL, locale), nullptr);
        // Clears the previous locale's result. Otherwise the file left by the "C" run could
        // satisfy the check in the "POSIX" run.
        QDir(stories()).removeRecursively();
        const ShelverAlerts::Alert alert = run(package(downloads(), QStringLiteral("Owls.tdr-s"), zip));
        ::setlocale(LC_ALL, saved.c_str());
        EXPECT_EQ(alert.messageText, QString::fromLatin1(successText)) << alert.informativeText.toStdString();
        // Looks for the exact UTF-8 bytes through access(), so that no conversion of the accented
        // name can hide a wrong one on disk.
        EXPECT_EQ(::access(QFile::encodeName(stories()) + "/Owls/\xc3\xa9t\xc3\xa9.png", F_OK), 0);
    }
}

// Uses characters that a shell would split on, expand or take for quotes, both in the path of the
// package and in the names of its entries. Each must be taken literally all the way to the disk.
TEST_F(InstallerTest, PathsWithSpacesQuotesAndDollarSigns)
{
    const QString folder = downloads() + QStringLiteral("/my \"odd\" 'folder' $HOME ;");
    const QByteArray name = "Bears $1 'x' \"y\" `z`";
    const QString path = package(folder, QString::fromUtf8(name) + ".tdr-s", makeZip(storyEntries(name)));
    EXPECT_EQ(run(path).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(readFile(stories() + "/" + QString::fromUtf8(name) + "/page1.xml"), QByteArray("<scene/>"));
}

// The alert names what is wrong with the stories folder; only a missing right asks for rights.
TEST_F(InstallerTest, AStoriesFolderThatCannotBeWrittenFails)
{
    const QString bears = package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(storyEntries("Bears")));
    // Only the parent is made, because writeFile() does not create folders and the first case
    // needs a file where Stories belongs.
    QDir().mkpath(tandrel());
    {
        SCOPED_TRACE("a file in the way");
        writeFile(stories(), "a file where the folder should be");
        const ShelverAlerts::Alert alert = run(bears);
        EXPECT_EQ(alert.messageText, QStringLiteral("Failed to install new stories."));
        EXPECT_EQ(alert.informativeText,
                  "The stories folder \"" + stories() + "\" cannot be used: a file is in the way of a folder.");
        // Clears the way for the next cases, which need a folder at this path.
        QFile::remove(stories());
    }
    // Root is not held back by permission bits, so this case could not fail as expected when run
    // as root.
    if (::geteuid() != 0) {
        SCOPED_TRACE("no permission");
        QDir().mkpath(stories());
        // Read and execute without write: the folder can be entered and listed, but nothing can be
        // created in it.
        QFile::setPermissions(stories(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const ShelverAlerts::Alert alert = run(bears);
        // Write permission comes back right after the run, so that neither the next case nor the
        // removal of the temporary root is hindered.
        QFile::setPermissions(stories(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(alert.messageText, QStringLiteral("Failed to install new stories."));
        EXPECT_EQ(alert.informativeText, QStringLiteral("Administrative rights are required to install new stories."));
    }
    const TmpfsMount readOnly(stories(), "size=1m,mode=0755");
    // Mounting normally needs privileges, so the case is passed over quietly where the mount or
    // the remount fails. The package lies in Downloads, outside the mount, and stays readable.
    if (readOnly.mounted() && ::mount(nullptr, QFile::encodeName(stories()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
        SCOPED_TRACE("a read-only disk");
        const ShelverAlerts::Alert alert = run(bears);
        EXPECT_EQ(alert.messageText, QStringLiteral("Failed to install new stories."));
        EXPECT_EQ(alert.informativeText, "The stories folder \"" + stories() + "\" cannot be used: the disk is read-only.");
    }
}

TEST_F(InstallerTest, ExistingEntriesAreReplacedNeverFollowed)
{
    // Folders merge as they would with an unzip over them; a link in the way is replaced, so
    // writing the story cannot reach the folder it pointed to.
    QDir().mkpath(stories() + "/Bears");
    // This file is not in the package, so its survival shows that the folder was merged rather
    // than replaced.
    writeFile(stories() + "/Bears/notes.txt", "kept");
    writeFile(stories() + "/Bears/page1.xml", "old");
    // Owls now points to the outside folder. If the install followed it, page1.xml would land
    // there and the last check would find that folder not empty.
    QFile::link(outside(), stories() + "/Owls");
    writeFile(stories() + "/Owls.png", "replaced");
    QList<ZipEntry> entries = storyEntries("Bears") + storyEntries("Owls");

    EXPECT_EQ(run(package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(entries))).messageText,
              QString::fromLatin1(successText));
    EXPECT_EQ(readFile(stories() + "/Bears/notes.txt"), QByteArray("kept"));
    EXPECT_EQ(readFile(stories() + "/Bears/page1.xml"), QByteArray("<scene/>"));
    EXPECT_FALSE(QFileInfo(stories() + "/Owls").isSymLink());
    EXPECT_EQ(readFile(stories() + "/Owls/page1.xml"), QByteArray("<scene/>"));
    EXPECT_EQ(readFile(stories() + "/Owls.png"), QByteArray("\x89PNG thumbnail of Owls"));
    EXPECT_TRUE(QDir(outside()).isEmpty());
}

// Packages in the temporary folder are Tandrel's own downloads and must go after a success, a
// damaged archive, a refusal or a failed install. A package one folder deeper is not one of them
// and stays.
TEST_F(InstallerTest, DownloadedPackagesAreRemovedWhateverTheOutcome)
{
    const QByteArray bears = makeZip(storyEntries("Bears"));
    const QByteArray hostile = makeZip({{"link", outside().toUtf8(), ZipEntry::Symlink}});

    const struct {
        const char *what;
        QByteArray contents;
        const char *message;
    } outcomes[] = {
        {"installed", bears, successText},
        {"damaged", "garbage", noNewStoriesText},
        {"refused", hostile, "Errur!"},
    };
    for (const auto &row : outcomes) {
        SCOPED_TRACE(row.what);
        // Written anew for each row, since the run before is expected to have removed it.
        const QString path = package(temporary(), QStringLiteral("Bears.tdr-s"), row.contents);
        EXPECT_EQ(run(path).messageText, QString::fromLatin1(row.message));
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // Reached through a link to the temporary folder, it is still Tandrel's download.
    QFile::link(temporary(), root.path() + "/via-link");
    package(temporary(), QStringLiteral("Bears.tdr-s"), bears);
    // The path handed over does not begin with the temporary folder's own path, so comparing the
    // text alone would miss it. Removal is then checked at the real location.
    run(root.path() + "/via-link/Bears.tdr-s");
    EXPECT_FALSE(QFileInfo::exists(temporary() + "/Bears.tdr-s"));

    // Only packages lying in the temporary folder itself are Tandrel's.
    const QString nested = package(temporary() + "/kept", QStringLiteral("Bears.tdr-s"), bears);
    run(nested);
    EXPECT_TRUE(QFileInfo::exists(nested));

    // A file takes the place of the stories folder, so this run fails because of the destination
    // while the package itself is sound.
    QDir(stories()).removeRecursively();
    writeFile(stories(), "not a folder");
    const QString unwritable = package(temporary(), QStringLiteral("Bears.tdr-s"), bears);
    EXPECT_EQ(run(unwritable).messageText, QStringLiteral("Failed to install new stories."));
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}
