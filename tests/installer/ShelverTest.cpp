#include "InstallerFixture.h"
#include "ZipFixture.h"
#include "installer/ShelverAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList storyFolderNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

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

TEST_F(InstallerTest, InstallsIntoAnEmptyFolderAndAgainOverItself)
{
    const QString bears = package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(storyEntries("Bears")));

    const ShelverAlerts::Alert first = run(bears);
    EXPECT_EQ(first.messageText, QString::fromLatin1(successText));
    EXPECT_EQ(first.informativeText, QStringLiteral("Please restart Tandrel Application to see the new stories."));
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

TEST_F(InstallerTest, InstallsOnlyTheFirstOfSeveralFiles)
{
    const QString a = package(downloads(), QStringLiteral("A.tdr-s"), makeZip(storyEntries("A")));
    const QString b = package(downloads(), QStringLiteral("B.tdr-s"), makeZip(storyEntries("B")));
    const QString c = package(downloads(), QStringLiteral("C.tdr-s"), makeZip(storyEntries("C")));
    EXPECT_EQ(run(QStringList{a, b, c}).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(storyFolderNames(stories()), (QStringList{"A", "A.png", "A.xml"}));
}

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
    run(package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(entries)));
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
    const struct {
        const char *what;
        QByteArray contents;
    } damaged[] = {
        {"corrupt", QByteArray("PK\x03\x04") + " this is not a zip archive at all"},
        {"truncated", bears.left(bears.size() / 2)},
        {"empty file", QByteArray()},
        {"archive without entries", makeZip({})},
    };
    for (const auto &row : damaged) {
        SCOPED_TRACE(row.what);
        const QString path = package(downloads(), QStringLiteral("Bears.tdr-s"), row.contents);
        const auto before = snapshot();
        EXPECT_EQ(run(path).messageText, QString::fromLatin1(noNewStoriesText));
        EXPECT_EQ(snapshot(), before);
    }
    SCOPED_TRACE("missing file");
    EXPECT_EQ(run(downloads() + "/Nowhere.tdr-s").messageText, QString::fromLatin1(noNewStoriesText));
}

TEST_F(InstallerTest, PathsWithSpacesQuotesAndDollarSigns)
{
    const QString folder = downloads() + QStringLiteral("/my \"odd\" 'folder' $HOME ;");
    const QByteArray name = "Bears $1 'x' \"y\" `z`";
    const QString path = package(folder, QString::fromUtf8(name) + ".tdr-s", makeZip(storyEntries(name)));
    EXPECT_EQ(run(path).messageText, QString::fromLatin1(successText));
    EXPECT_EQ(readFile(stories() + "/" + QString::fromUtf8(name) + "/page1.xml"), QByteArray("<scene/>"));
}

TEST_F(InstallerTest, AStoriesFolderThatCannotBeWrittenFails)
{
    QDir().mkpath(tandrel());
    writeFile(stories(), "a file where the folder should be");
    const ShelverAlerts::Alert alert = run(package(downloads(), QStringLiteral("Bears.tdr-s"), makeZip(storyEntries("Bears"))));
    EXPECT_EQ(alert.messageText, QStringLiteral("Failed to install new stories."));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Administrative rights are required to install new stories."));
}

TEST_F(InstallerTest, ExistingEntriesAreReplacedNeverFollowed)
{
    // Folders merge as they would with an unzip over them; a link in the way is replaced, so
    // writing the story cannot reach the folder it pointed to.
    QDir().mkpath(stories() + "/Bears");
    writeFile(stories() + "/Bears/notes.txt", "kept");
    writeFile(stories() + "/Bears/page1.xml", "old");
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
        const QString path = package(temporary(), QStringLiteral("Bears.tdr-s"), row.contents);
        EXPECT_EQ(run(path).messageText, QString::fromLatin1(row.message));
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // Reached through a link to the temporary folder, it is still Tandrel's download.
    QFile::link(temporary(), root.path() + "/via-link");
    package(temporary(), QStringLiteral("Bears.tdr-s"), bears);
    run(root.path() + "/via-link/Bears.tdr-s");
    EXPECT_FALSE(QFileInfo::exists(temporary() + "/Bears.tdr-s"));

    // Only packages lying in the temporary folder itself are Tandrel's.
    const QString nested = package(temporary() + "/kept", QStringLiteral("Bears.tdr-s"), bears);
    run(nested);
    EXPECT_TRUE(QFileInfo::exists(nested));

    QDir(stories()).removeRecursively();
    writeFile(stories(), "not a folder");
    const QString unwritable = package(temporary(), QStringLiteral("Bears.tdr-s"), bears);
    EXPECT_EQ(run(unwritable).messageText, QStringLiteral("Failed to install new stories."));
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}
