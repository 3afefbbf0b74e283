#include "InstallerFixture.h"
#include "ZipFixture.h"
#include "installer/SafeUnpacker.h"
#include "installer/StagingArea.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct HostileCase
{
    const char *what;
    QList<ZipEntry> entries; // after a harmless story, so a half-unpacked package would show
    const char *reason;      // part of the alert's informative text
};

QList<ZipEntry> linkPair(const QByteArray &target)
{
    return {{"Bears", target, ZipEntry::Symlink}, {"Bears/evil.txt", "written through the link"}};
}

QList<ZipEntry> withStory(QList<ZipEntry> entries)
{
    return storyEntries("Owls") + entries;
}

} // namespace

// Each package must be refused as a whole: the alert says why, nothing appears outside the
// stories folder, and the stories folder is exactly as it was.
TEST_F(InstallerTest, HostilePackagesAreRefusedAndChangeNothing)
{
    const QByteArray out = outside().toUtf8();
    TDInstaller::Limits small;
    small.maxBytes = 1 << 20;
    small.maxEntries = 50;
    small.maxNesting = 2;
    TDInstaller::setLimits(small);

    const QByteArray zeros(4 << 20, '\0');
    const QByteArray bomb = makeZip({{"zeros.bin", zeros}});
    ASSERT_LE(bomb.size() * 1000, zeros.size() * 105 / 100) << "the bomb should compress about 1:1000";
    QList<ZipEntry> crowd;
    for (int i = 0; i < 60; ++i)
        crowd.append({"Owls/" + QByteArray::number(i), "x"});
    const QByteArray deepest = makeZip(storyEntries("Deep"));
    const QByteArray deep = makeZip({{"L3.tdr-s", makeZip({{"L2.tdr-s", makeZip({{"L1.tdr-s", deepest}})}})}});

    // Each folder name is short enough; together they pass the system's limit for a path.
    QByteArray longPath;
    for (int i = 0; i < 21; ++i)
        longPath += QByteArray(200, 'p') + '/';
    longPath += 'x';

    const QByteArray staging(StagingArea::stagingPrefix());
    const HostileCase cases[] = {
        {"parent folder", withStory({{"../x", "escaped"}}), "leads out of its folder"},
        {"two levels up", withStory({{"../../outside/x", "escaped"}}), "leads out of its folder"},
        {"inner parent folder", withStory({{"Owls/../../x", "escaped"}}), "leads out of its folder"},
        {"absolute path", withStory({{out + "/abs", "escaped"}}), "an absolute path"},
        {"backslashes", withStory({{"..\\x", "escaped"}, {"..\\..\\outside\\x", "escaped"}}), "leads out of its folder"},
        {"absolute link, then through it", withStory(linkPair(out)), "a link"},
        {"relative link, then through it", withStory(linkPair("../../outside")), "a link"},
        {"link to a file", withStory({{"Owls.xml", out + "/target", ZipEntry::Symlink}}), "a link"},
        {"nested package with a link pair", withStory({{"Evil.tdr-s", makeZip(linkPair(out))}}), "a link"},
        {"name that is not UTF-8", withStory({{"Bears\xff.xml", "x"}}), "unreadable name"},
        {"name longer than a disk allows", withStory({{"Owls/" + QByteArray(300, 'n'), "x"}}), "a name too long"},
        {"path longer than the system allows", withStory({{"Owls/" + longPath, "x"}}),
         "a name too long"},
        {"1:1000 compression bomb", withStory({{"zeros.bin", zeros}}), "unpacks to more than 1.0 MiB"},
        {"bomb inside a nested package", withStory({{"Bomb.tdr-s", bomb}}), "unpacks to more than 1.0 MiB"},
        {"too many entries", withStory(crowd), "more than 50 entries"},
        {"packages nested too deeply", withStory({{"Deep.tdr-s", deep}}), "nested more than 2 deep"},
        // Shelver's own working folders are swept and undone by name at its next start.
        {"folder named like Shelver's working folders", withStory({{staging + "7/Owls.xml", "<story/>"}}),
         "a name Shelver keeps for itself"},
        {"file named like Shelver's working folders", withStory({{staging + "journal", "x"}}),
         "a name Shelver keeps for itself"},
    };

    QDir().mkpath(stories() + "/Old");
    writeFile(stories() + "/Old.xml", "<story/>");
    writeFile(stories() + "/Old/page1.xml", "<scene/>");
    for (const HostileCase &row : cases) {
        SCOPED_TRACE(row.what);
        const QString path = package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(row.entries));
        const auto before = snapshot();
        const ShelverAlerts::Alert alert = run(path);
        EXPECT_EQ(alert.messageText, QStringLiteral("Errur!"));
        EXPECT_TRUE(alert.informativeText.contains(QLatin1String(row.reason))) << alert.informativeText.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_TRUE(QDir(outside()).isEmpty());
}

// The disk writer sets some folder modes only when it is closed, by relative name: that must
// still happen inside the staging folder when a package is refused half-way.
TEST_F(InstallerTest, ARefusedPackageTouchesNothingBesideTheWorkingFolder)
{
    const QString victim = outside() + "/victim";
    QDir().mkpath(victim);
    QDir().mkpath(stories());
    QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(outside()));
    const QString path = package(downloads(), QStringLiteral("Owls.tdr-s"),
                                 makeZip({{"victim/", {}, ZipEntry::Folder, 0500}, {"../x", "escaped"}}));
    const auto before = snapshot();
    EXPECT_EQ(run(path).messageText, QStringLiteral("Errur!"));
    EXPECT_EQ(QDir::currentPath(), outside());
    QDir::setCurrent(previous);
    EXPECT_EQ(snapshot(), before);
}

// Caps that a package with its carried package just meets let it through.
TEST_F(InstallerTest, PackagesWithinTheLimitsInstall)
{
    TDInstaller::Limits small;
    small.maxBytes = 4096;
    small.maxEntries = 9;
    small.maxNesting = 1;
    TDInstaller::setLimits(small);
    QList<ZipEntry> entries = storyEntries("Owls");
    entries.append({"Extra.tdr-s", makeZip(storyEntries("Extra"))});
    EXPECT_EQ(run(package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(entries))).messageText,
              QString::fromLatin1(successText));
    EXPECT_TRUE(QFileInfo::exists(stories() + "/Extra/page1.xml"));
}

// The archive's permission bits never reach the disk, not even in the staging folder: a folder
// stored without write permission would keep a refused package's staging folder from being
// removed (for anyone but root), and set-user-id bits have no place in a story.
TEST_F(InstallerTest, StoredModesNeverReachTheStagingFolder)
{
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    const QString archive = package(downloads(), QStringLiteral("Owls.tdr-s"),
                                    makeZip({{"Owls/", {}, ZipEntry::Folder, 0500},
                                             {"Owls/page1.xml", "<scene/>", ZipEntry::File, 04777}}));
    SafeUnpacker::Budget budget{1 << 20, 100};
    QString error;
    ASSERT_TRUE(SafeUnpacker::unpack(archive, stage.path(), budget, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(stage.path() + "/Owls"), 0755);
    EXPECT_EQ(modeOf(stage.path() + "/Owls/page1.xml"), 0644);
}

// A staging folder that cannot be entered fails the unpacking without keeping any descriptor.
TEST_F(InstallerTest, AStagingFolderThatCannotBeEnteredLeaksNothing)
{
    const QString archive = package(downloads(), QStringLiteral("Owls.tdr-s"), makeZip(storyEntries("Owls")));
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = openDescriptors();
    SafeUnpacker::Budget budget{1 << 20, 100};
    EXPECT_THROW(SafeUnpacker::unpack(archive, root.path() + "/missing", budget, nullptr), std::runtime_error);
    EXPECT_EQ(openDescriptors(), before);
}
