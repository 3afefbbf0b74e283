/*
 * Exercises one project folder from construction to saving: its subfolders, the paths it hands
 * out, and its two property lists, one for settings and one for castings. The fixture supplies a
 * temporary directory, a story with two characters and three pages, and a captured log. A
 * TDProject is built on a path in that directory and given the story, then its files are written,
 * damaged, linked or reloaded. The story is shared state, because castings are written from its
 * characters and applied back to them. A story must be set before saving, and loading replaces
 * whatever the setters held.
 */
#include "project/TDProject.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/story/StoryTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// GoogleTest builds a new fixture for each test, so directory, log and story start fresh. Projects
// are locals of the test body and hold the raw story pointer only while the fixture still owns the
// story.
class TDProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so it has to be replaced before the log list goes away;
        // TearDown does that.
        SystemLog::setSink([this](const QString &line) { log << line; });
        // The order matters to the tests below: Wolf is character 0, Red is character 1, and the
        // three inner lists give scenes 0 to 2.
        story = makeStory(dir.filePath("stories"), {"Wolf", "Red"}, {{"Red"}, {"Wolf", "Red"}, {}});
    }
    void TearDown() override { SystemLog::setSink({}); }
    // The trailing slash lets callers append directly: projectPath("Summer") + "photos/Wolf.png"
    // needs no separator.
    QString projectPath(const QString &name) { return dir.filePath(name) + QLatin1Char('/'); }

    QTemporaryDir dir;
    QStringList log;
    std::unique_ptr<TDStory> story;
};

TEST_F(TDProjectTest, FolderGetsOnlyTheMissingSubfolders)
{
    const QString path = projectPath("Summer");
    // With photos and recordings already there, only thumbnails is left for the constructor to
    // make. The picture is a witness that an existing folder is kept with its contents.
    QDir().mkpath(path + "photos");
    QDir().mkpath(path + "recordings");
    ASSERT_TRUE(writeBytes(path + "photos/Wolf.png", "keep"));

    TDProject project(path);
    EXPECT_TRUE(QFileInfo(path + "thumbnails").isDir());
    EXPECT_EQ(readBytes(path + "photos/Wolf.png"), "keep");
    // The name is the last folder of the path even though the path ends in a slash. A project
    // without a path has an empty name.
    EXPECT_EQ(project.name(), "Summer");
    EXPECT_EQ(TDProject().name(), QString());
}

TEST_F(TDProjectTest, FilesOfPagesCharactersAndWords)
{
    TDProject project(projectPath("Summer"));
    project.setStory(story.get());
    const QString base = projectPath("Summer");
    // Photos are named after the character, recordings after the page's position counted from
    // zero: scene 2 gives 2.plist for the face profile.
    EXPECT_EQ(project.photoPathForCharacter(*story->characters()[0]), base + "photos/Wolf.png");
    EXPECT_EQ(project.recordPathForScene(*story->scenes()[0]), base + "recordings/0.mov");
    EXPECT_EQ(project.faceProfilePathForScene(*story->scenes()[2]), base + "recordings/2.plist");
    // The pages find their recordings in this project.
    EXPECT_EQ(story->scenes()[1]->recordPath(), project.recordPathForScene(*story->scenes()[1]));
    // Word sounds belong to the story, so this path starts in the story's folder and not in the
    // project's.
    EXPECT_EQ(project.soundPath("acorn"), dir.filePath("stories") + "/fixture/Words/acorn.mp3");

    // The answer follows the disk: the same project object says no, then yes once the file exists,
    // without a reload in between.
    EXPECT_FALSE(project.isSceneRecorded(*story->scenes()[0]));
    ASSERT_TRUE(writeBytes(base + "recordings/0.mov", "x"));
    EXPECT_TRUE(project.isSceneRecorded(*story->scenes()[0]));

    // A scene outside the project's story has no position to name a file after, so it gets an
    // empty path.
    TDRecordScene stranger;
    EXPECT_EQ(project.recordPathForScene(stranger), QString());
}

TEST_F(TDProjectTest, NamesThatWouldLeaveTheirFolderGetNoPath)
{
    TDProject project(projectPath("Summer"));
    project.setStory(story.get());
    // These names climb out, add a level, are empty, or hold a NUL. Joined blindly, "../x" would
    // give photos/../x.png, a file beside the photos folder. The NUL name is put together from
    // pieces because a plain C string would end at it.
    for (const QString &name : QStringList{"../x", "a/b", "", "..", ".", "a\\b", QString("a") + QChar(0) + "b"}) {
        TDCharacter character;
        character.setName(name);
        EXPECT_EQ(project.photoPathForCharacter(character), QString()) << name.toStdString();
        EXPECT_EQ(project.soundPath(name), QString()) << name.toStdString();
    }
    TDCharacter dotted;
    // Only whole names such as "." and ".." are refused for their dots; a dot inside a name stays,
    // and .png is added after it.
    dotted.setName("Mr. Fox");
    EXPECT_EQ(project.photoPathForCharacter(dotted), projectPath("Summer") + "photos/Mr. Fox.png");
}

TEST_F(TDProjectTest, SettingsRoundTripAndOnlySetStringsAreWritten)
{
    struct Case {
        bool enabled;
        QString dedication, layout, credit;
    };
    // A null string means never set and leaves its key out, while "" means set to nothing and is
    // written. The fourth row holds both: an empty dedication and a null layout.
    const Case cases[] = {
        {false, QString(), QString(), QString()},
        {true, "For Grandma", QString(), QString()},
        {false, QString(), "storybook", QString()},
        {true, "", QString(), "panoramic"},
        {true, "For Ada & <Max>", "storybook", "slide"},
    };
    // The rows share one folder, so each save must also drop keys the previous one wrote: row two
    // writes dedicationContent, and row three must not keep it.
    for (const Case &c : cases) {
        TDProject project(projectPath("Settings"));
        project.setStory(story.get());
        project.setDedicationEnabled(c.enabled);
        project.setDedication(c.dedication);
        project.setSelectedTextLayout(c.layout);
        project.setCreditStyle(c.credit);
        ASSERT_TRUE(project.save());

        const QByteArray xml = readBytes(project.projectProfilePath());
        const QList<QByteArray> keys = {"story", "dedicationEnabled", "dedicationContent", "selectedTextLayout",
                                        "creditStyle"};
        // The story and the enabled flag are in every file; the strings only when not null. Row
        // four therefore expects true, true, true, false, true.
        const bool present[] = {true, true, !c.dedication.isNull(), !c.layout.isNull(), !c.credit.isNull()};
        // Holds the offset of the last key found. Starting at -1 lets the first key sit at any
        // offset, and absent keys are skipped without upsetting the order check.
        qsizetype last = -1;
        for (int k = 0; k < keys.size(); ++k) {
            const qsizetype at = xml.indexOf("<key>" + keys[k] + "</key>");
            EXPECT_EQ(at >= 0, present[k]) << keys[k].constData();
            if (at >= 0) {
                EXPECT_GT(at, last) << "keys in the written order";
                last = at;
            }
        }

        TDProject reopened(projectPath("Settings"));
        // The second object starts with the opposite flag and stale strings, so load has to
        // overwrite each one, resetting to null those whose key is absent.
        reopened.setDedicationEnabled(!c.enabled);
        reopened.setDedication("stale");
        reopened.setSelectedTextLayout("stale");
        reopened.setCreditStyle("stale");
        reopened.load();
        EXPECT_EQ(reopened.dedicationEnabled(), c.enabled);
        EXPECT_EQ(reopened.dedication(), c.dedication);
        // QString compares null and empty as equal, so the comparison above cannot tell them
        // apart; row four needs this check.
        EXPECT_EQ(reopened.dedication().isNull(), c.dedication.isNull());
        EXPECT_EQ(reopened.selectedTextLayout(), c.layout);
        EXPECT_EQ(reopened.creditStyle(), c.credit);
        EXPECT_EQ(reopened.savedStoryName(), "Fixture Story");
    }
}

TEST_F(TDProjectTest, MissingOrDamagedSettingsGiveTheDefaults)
{
    // The empty array stands for no file at all. The others are text that is no property list, a
    // list where a dictionary belongs, and a dictionary with a number where the dedication string
    // belongs; the 7 must not turn into text.
    for (const QByteArray &content : {QByteArray(), QByteArray("not a plist"),
                                      PropertyList::toXml(QVariantList{1, 2}),
                                      PropertyList::toXml(QVariantMap{{"dedicationContent", 7}})}) {
        TDProject project(projectPath("Broken"));
        // All rounds use the same folder, so what the last one left is removed first.
        QFile::remove(project.projectProfilePath());
        if (!content.isEmpty()) {
            ASSERT_TRUE(writeBytes(project.projectProfilePath(), content));
        }
        project.setDedicationEnabled(true);
        project.setDedication("earlier");
        project.setSelectedTextLayout("earlier");
        project.setCreditStyle("earlier");
        project.load();
        EXPECT_FALSE(project.dedicationEnabled());
        EXPECT_TRUE(project.dedication().isNull());
        EXPECT_TRUE(project.selectedTextLayout().isNull());
        EXPECT_TRUE(project.creditStyle().isNull());
        EXPECT_EQ(project.savedStoryName(), QString());
    }
}

TEST_F(TDProjectTest, FailedSaveSaysSoAndKeepsTheOldFile)
{
    TDProject project(projectPath("Kept"));
    QString error;
    EXPECT_FALSE(project.save(&error)) << "no story";
    EXPECT_FALSE(QFileInfo::exists(project.projectProfilePath()));

    project.setStory(story.get());
    ASSERT_TRUE(project.save());
    const QByteArray before = readBytes(project.projectProfilePath());
    // These 65,536 characters cannot fit under the 4,096-byte limit set below, so the save has to
    // fail while a good file is already in place.
    project.setDedication(QString(64 * 1024, 'x'));
    bool saved = true;
    {
        // The limit lives only as long as this block, so the checks that follow run after the
        // object is gone.
        FileSizeLimit diskFull(4096);
        ASSERT_TRUE(diskFull.active());
        saved = project.save(&error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.isEmpty());
    EXPECT_EQ(readBytes(project.projectProfilePath()), before);
}

// The project's own files linked to files elsewhere: opening reads them, saving puts regular
// files in the project folder and leaves the files elsewhere as they were.
TEST_F(TDProjectTest, SavingNeverWritesThroughALinkInTheProjectFolder)
{
    const QString path = projectPath("Linked");
    TDProject project(path);
    project.setStory(story.get());
    const QString outsideProject = dir.filePath("letter.plist");
    const QString outsideCastings = dir.filePath("list.plist");
    ASSERT_TRUE(PropertyList::writeFile(outsideProject, QVariantMap{{"story", "Elsewhere"}, {"dedicationContent", "Dear"}}));
    ASSERT_TRUE(PropertyList::writeFile(outsideCastings, QVariantList{QVariantMap{{"actor", "Someone"}}}));
    const QByteArray projectBefore = readBytes(outsideProject);
    const QByteArray castingsBefore = readBytes(outsideCastings);
    // The first argument is the file linked to, the second the link's own path inside the project.
    ASSERT_TRUE(QFile::link(outsideProject, project.projectProfilePath()));
    ASSERT_TRUE(QFile::link(outsideCastings, project.castingProfilePath()));

    project.load();
    EXPECT_EQ(project.dedication(), "Dear");
    project.loadCastings();
    // The entry has no name, yet it reaches Wolf, because entries are matched by position.
    EXPECT_EQ(story->characters()[0]->actor(), "Someone");
    project.setDedication("For Gran");
    EXPECT_TRUE(project.save());
    EXPECT_TRUE(project.saveCastings());

    EXPECT_EQ(readBytes(outsideProject), projectBefore);
    EXPECT_EQ(readBytes(outsideCastings), castingsBefore);
    for (const QString &file : {project.projectProfilePath(), project.castingProfilePath()})
        EXPECT_FALSE(QFileInfo(file).isSymLink()) << file.toStdString();
    // Reading again shows that the new text went into the project's own file, while the linked
    // letter still says "Dear".
    project.load();
    EXPECT_EQ(project.dedication(), "For Gran");
}

TEST_F(TDProjectTest, CastingsApplyByPosition)
{
    TDProject project(projectPath("Cast"));
    project.setStory(story.get());
    story->characters()[0]->setActor("Ada");
    ASSERT_TRUE(project.saveCastings());
    const QByteArray xml = readBytes(project.castingProfilePath());
    // Alphabetical order would put actor first, so this shows that the writer keeps its own key
    // order.
    EXPECT_LT(xml.indexOf("<key>name</key>"), xml.indexOf("<key>actor</key>"));
    const QVariantList written = PropertyList::fromData(xml).toList();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].toMap(), (QVariantMap{{"name", "Wolf"}, {"actor", "Ada"}}));
    EXPECT_EQ(written[1].toMap(), (QVariantMap{{"name", "Red"}}));

    const QString photos = projectPath("Cast") + "photos/";
    struct Case {
        QVariantList entries;
        QString actors[2];
        QString photoPaths[2];
    };
    // Row one has an entry too many: Zoe is ignored, and the name "x" neither renames Wolf nor
    // changes his photo path. Row two has one too few: Wolf has an entry without an actor and
    // still gets a photo path, Red gets neither. The empty list clears both characters.
    const Case cases[] = {
        {{QVariantMap{{"name", "x"}, {"actor", "Max"}}, QVariantMap{{"actor", "Ida"}}, QVariantMap{{"actor", "Zoe"}}},
         {"Max", "Ida"},
         {photos + "Wolf.png", photos + "Red.png"}},
        {{QVariantMap{{"name", "Wolf"}}}, {QString(), QString()}, {photos + "Wolf.png", QString()}},
        {{}, {QString(), QString()}, {QString(), QString()}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(project.castingProfilePath(), c.entries));
        for (const auto &character : story->characters()) {
            character->setActor("stale");
            character->setPhotoPath("stale");
        }
        project.loadCastings();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(story->characters()[size_t(i)]->actor(), c.actors[i]) << c.entries.size() << " entries";
            EXPECT_EQ(story->characters()[size_t(i)]->photoPath(), c.photoPaths[i]) << c.entries.size() << " entries";
        }
    }

    // A character whose name would leave the photos folder is cast without a photo path.
    story->characters()[1]->setName("../../outside");
    // The empty first entry holds Wolf's place, so that Max lands on the second character.
    ASSERT_TRUE(PropertyList::writeFile(project.castingProfilePath(),
                                        QVariantList{QVariantMap{}, QVariantMap{{"actor", "Max"}}}));
    project.loadCastings();
    EXPECT_EQ(story->characters()[1]->actor(), "Max");
    EXPECT_EQ(story->characters()[1]->photoPath(), QString());
}


// A settings file that cannot be read (damaged, or of another kind) is kept aside under a name
// that says so before anything replaces it, and told once; the project starts from the defaults.
TEST_F(TDProjectTest, DamagedSettingsAreKeptAsideAndToldOnce)
{
    TDProject project(projectPath("Damaged"));
    project.setStory(story.get());
    // The lambdas hold the project by reference, which lets one loop drive both kinds of file. The
    // damage is XML cut off in a key, a valid dictionary where a list is expected, and 300 zero
    // bytes.
    const struct {
        const char *name;
        QString path;
        QByteArray damage;
        std::function<void()> load;
        std::function<bool()> save;
    } cases[] = {
        {"castings", project.castingProfilePath(), "<?xml version=\"1.0\"?><plist><array><dict><key>act",
         [&] { project.loadCastings(); }, [&] { return project.saveCastings(); }},
        {"castings of another kind", project.castingProfilePath(), PropertyList::toXml(QVariantMap{{"actor", "Ada"}}),
         [&] { project.loadCastings(); }, [&] { return project.saveCastings(); }},
        {"settings", project.projectProfilePath(), QByteArray(300, '\0'), [&] { project.load(); },
         [&] { return project.save(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both castings rows use the same names, so the file set aside by the first must be gone
        // before the second runs. The folder is made again by hand because the project object
        // already exists.
        QDir(projectPath("Damaged")).removeRecursively();
        QDir().mkpath(projectPath("Damaged"));
        ASSERT_TRUE(writeBytes(c.path, c.damage));
        story->characters()[0]->setActor("stale");
        c.load();
        // Only loading castings touches the actors; loading settings leaves "stale" in place.
        EXPECT_EQ(story->characters()[0]->actor(), c.path == project.castingProfilePath() ? QString() : "stale");
        const QFileInfo file(c.path);
        // Only the last extension is cut, so castings.plist is set aside as castings.damaged.plist
        // in the same folder.
        const QString aside = file.path() + "/" + file.completeBaseName() + ".damaged.plist";
        EXPECT_FALSE(QFileInfo::exists(c.path));
        EXPECT_EQ(readBytes(aside), c.damage);
        const QStringList notices = project.takeNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QFileInfo(aside).fileName())) << notices[0].toStdString();

        // The damaged file has been moved away, so this load finds nothing at the path and has
        // nothing to tell.
        c.load();
        EXPECT_TRUE(project.takeNotices().isEmpty()) << "told once";
        ASSERT_TRUE(c.save());
        EXPECT_EQ(readBytes(aside), c.damage) << "a save never replaces the damaged file";
    }
}

// What a save writes, its readers read: a dedication that would make the settings larger than
// they are read back from is refused aloud, the old file stays and the project stays listed.
TEST_F(TDProjectTest, ASaveNeverWritesWhatItsReaderRefuses)
{
    TDProject project(projectPath("Long"));
    project.setStory(story.get());
    // This character takes three bytes in UTF-8, the most one QChar can need there, so the longest
    // allowed dedication is tried near its largest size on disk.
    project.setDedication(QString(TDProject::kMaximumDedicationLength, QChar(0x263E)));
    ASSERT_TRUE(project.save());
    const QByteArray before = readBytes(project.projectProfilePath());

    // One byte each and one more than the limit: the dedication alone is too large, before any XML
    // around it is counted.
    project.setDedication(QString(PropertyList::kSmallFileLimit + 1, 'x'));
    QString error;
    EXPECT_FALSE(project.save(&error));
    EXPECT_TRUE(error.contains("more than")) << error.toStdString();
    EXPECT_EQ(readBytes(project.projectProfilePath()), before);
    EXPECT_EQ(TDProject::savedStoryNameAt(project.projectProfilePath()), story->name());
    project.load();
    // The refused text was only in memory; loading brings back the dedication that was last saved.
    EXPECT_EQ(project.dedication(), QString(TDProject::kMaximumDedicationLength, QChar(0x263E)));
}

}
