#include "tests/story/StoryTestSupport.h"
#include "platform/AppPaths.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "tests/support/Fixtures.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The bundled story, read through the library the way the program reads it at launch.
class BuiltInStory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_support.isValid());
        AppPaths::setApplicationSupport(m_support.path());
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        m_library.enumStories();
        story = m_library.storyWithName(QStringLiteral("The Moonlit Acorn"));
        ASSERT_NE(story, nullptr);
    }
    void TearDown() override
    {
        AppPaths::setApplicationSupport(QString());
        AppPaths::setResourcesFolder(QString());
    }
    QString resource(const QString &name) const { return story->path() + '/' + story->pathName() + '/' + name; }

    TDStory *story = nullptr;

private:
    QTemporaryDir m_support;
    TDStoryManager m_library;
};

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}
}

TEST_F(BuiltInStory, HasItsPagesCharactersAndMovies)
{
    EXPECT_FALSE(story->thumbnail().isNull());
    EXPECT_FALSE(story->synopsis().isEmpty());
    ASSERT_EQ(story->characters().size(), 2u);
    for (const auto &character : story->characters())
        EXPECT_TRUE(isFile(character->imagePath())) << character->imagePath().toStdString();
    ASSERT_GE(story->scenes().size(), 4u);
    EXPECT_GT(story->wordsCount().toInt(), 50);

    ASSERT_EQ(story->cutscenes().size(), 1);
    const QVariantMap cut = story->cutscenes()[0];
    EXPECT_EQ(cut.value("position").toInt(), 2);
    EXPECT_TRUE(isFile(resource(cut.value("file").toString())));
    for (const QString &movie : {story->opening(), story->closing(), cut.value("file").toString()}) {
        EXPECT_TRUE(isFile(resource(movie))) << movie.toStdString();
        EXPECT_TRUE(isFile(resource(QFileInfo(movie).completeBaseName() + ".jpg"))) << movie.toStdString();
    }
    EXPECT_TRUE(isFile(story->backgroundMusic()));
}

TEST_F(BuiltInStory, EveryWordAndPageHasItsSound)
{
    for (const auto &page : story->scenes()) {
        ASSERT_FALSE(page->characters().empty()) << page->name().toStdString();
        EXPECT_FALSE(page->defaultFaceRect().isEmpty());
        EXPECT_TRUE(isFile(page->samplesPath() + '/' + page->sampleFile())) << page->sampleFile().toStdString();
        // The story text view names a word's sound by the word without its punctuation, in lower case.
        for (QString word : page->content().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
            word.remove(QRegularExpression("^\\W+|\\W+$"));
            EXPECT_TRUE(isFile(resource("Words/" + word.toLower() + ".mp3"))) << word.toStdString();
        }
    }
}

TEST_F(BuiltInStory, PageScriptsLoadIntoLayers)
{
    int withProcessLayer = 0;
    for (const auto &page : story->scenes()) {
        page->load();
        EXPECT_GE(page->layers().size(), 4u) << page->scriptPath().toStdString();
        EXPECT_TRUE(page->isAnimated()) << page->scriptPath().toStdString();
        // Every page has a face layer with the colour the actor's face is tinted to.
        EXPECT_NE(page->faceColorKey(), 0u) << page->scriptPath().toStdString();
        withProcessLayer += page->containsProcessLayer();
        for (const auto &layer : page->layers()) {
            for (const QString &source : layer->sourcePaths())
                EXPECT_TRUE(isFile(source)) << source.toStdString();
        }
    }
    EXPECT_EQ(withProcessLayer, 1);
}
