/*
 * Checks how the story library finds its stories on disk. The tests write small XML files and PNG
 * pictures into temporary folders, point AppPaths at those folders and compare what a
 * TDStoryManager then reports. The AppPaths settings reach beyond a single test, so the fixture
 * sets them before each one and clears them after.
 */
#include "tests/story/StoryTestSupport.h"
#include "platform/AppPaths.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The name goes into the XML unescaped, so it must not hold & or <. A failed ASSERT leaves only
// this helper: the test is marked failed, but its body runs on.
void writeStory(const QString &folder, const QString &file, const QString &name)
{
    QDir().mkpath(folder);
    QFile out(folder + '/' + file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<story><name>" + name.toUtf8() + "</name></story>");
}

void writeThumbnail(const QString &path)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
}

// A data folder and a bundle of their own, so the library reads only the stories a test made.
class StoryLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against
        // folders that were never made.
        ASSERT_TRUE(m_support.isValid() && m_bundle.isValid());
        AppPaths::setApplicationSupport(m_support.path());
        AppPaths::setResourcesFolder(m_bundle.path());
    }
    void TearDown() override
    {
        AppPaths::setApplicationSupport(QString());
        AppPaths::setResourcesFolder(QString());
    }
    QString installed() const { return m_support.path() + "/Stories"; }
    QString builtIn() const { return m_bundle.path() + "/Stories"; }

    QTemporaryDir m_support;
    QTemporaryDir m_bundle;
};

QStringList names(const TDStoryManager &library)
{
    QStringList out;
    for (const auto &story : library.stories())
        out << story->name();
    return out;
}
}

TEST_F(StoryLibrary, InstalledStoriesComeFirstAndShadowBuiltInOnesByName)
{
    writeStory(builtIn(), "shared.xml", "Shared");
    writeStory(builtIn(), "only-here.xml", "Bundled");
    writeStory(installed(), "shared.xml", "Shared");
    writeThumbnail(installed() + "/shared.png");

    TDStoryManager library;
    library.enumStories();
    // only-here.xml comes before the bundled shared.xml although it was written later, so the
    // order within a folder is not that of writing.
    EXPECT_EQ(names(library), (QStringList{"Shared", "Bundled", "Shared"}));
    EXPECT_EQ(library.storiesCount(), 3u);
    TDStory *found = library.storyWithName("Shared");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, library.storyAtIndex(0));
    EXPECT_EQ(found->path(), installed());
    EXPECT_FALSE(found->thumbnail().isNull());
    // Index 2 is the bundled Shared. It has no shared.png beside it and does not borrow the
    // installed one.
    EXPECT_TRUE(library.storyAtIndex(2)->thumbnail().isNull());
    EXPECT_EQ(library.storyAtIndex(3), nullptr);
    EXPECT_EQ(library.storyWithName("shared"), nullptr);
    EXPECT_EQ(library.storyWithName(QString()), nullptr);
}

TEST_F(StoryLibrary, ReadsFilesByTheirLastExtensionInAnyCase)
{
    writeStory(installed(), "A.XML", "Capitals");
    writeThumbnail(installed() + "/A.png");
    // None of these may turn up: the last extensions are bak and txt, then come a dot file, a
    // folder named like a story and a file one level down.
    writeStory(installed(), "a.xml.bak", "Backup");
    writeStory(installed(), "b.xml.txt", "Text");
    writeStory(installed(), ".hidden.xml", "Hidden");
    QDir().mkpath(installed() + "/folder.xml");
    writeStory(installed() + "/sub", "nested.xml", "Nested");
    QFile notStory(installed() + "/junk.xml");
    ASSERT_TRUE(notStory.open(QIODevice::WriteOnly));
    notStory.write("this is no story");
    notStory.close();

    TDStoryManager library;
    library.enumStoriesAtPath(installed());
    ASSERT_EQ(names(library), (QStringList{"Capitals", ""}));
    EXPECT_FALSE(library.storyAtIndex(0)->thumbnail().isNull());
    // Every file with the extension gives a story, even one that is not a story XML.
    EXPECT_EQ(library.storyAtIndex(1)->pathName(), "junk");
}

TEST_F(StoryLibrary, AMissingInstalledFolderLeavesTheBuiltInStories)
{
    writeStory(builtIn(), "one.xml", "One");
    TDStoryManager library;
    library.enumStories();
    EXPECT_EQ(names(library), QStringList{"One"});
}

TEST_F(StoryLibrary, StoriesDataPathMakesItsFolder)
{
    // Neither deeper nor Tandrel exists yet, so the call has to make both levels.
    AppPaths::setApplicationSupport(m_support.path() + "/deeper/Tandrel");
    const QString path = TDStoryManager::storiesDataPath();
    EXPECT_EQ(path, m_support.path() + "/deeper/Tandrel/storylist.xml");
    EXPECT_TRUE(QFileInfo(m_support.path() + "/deeper/Tandrel").isDir());
}
