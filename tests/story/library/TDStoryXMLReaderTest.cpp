/*
 * Checks how story XML is turned into a TDStory with its pages, cut scenes, characters and file
 * paths. Most tests pass a short XML text and a made-up address to readStory and look at the
 * finished story; two also load by file path. Between them they fix what happens to odd input:
 * broken XML keeps what came before the fault, file names that lead out of the story's folder
 * count as missing, and elements past the limits are dropped.
 */
#include "tests/story/StoryTestSupport.h"
#include "platform/SystemLog.h"
#include "story/layers/StoryFiles.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryXMLReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The address stands for the story without its .xml ending: the part up to the last slash becomes
// path() and the rest pathName().
std::unique_ptr<TDStory> readStory(const QByteArray &xml, const QString &from = QStringLiteral("http://host/stories/Tale"))
{
    return TDStory::storyWithXMLData(xml, from);
}

// Makes one page for each text, which goes in unescaped. The result begins with the seven
// characters of <story>, and callers that put something ahead of the pages cut these off with
// mid(7).
QByteArray pages(const QStringList &contents)
{
    QByteArray xml = "<story>";
    for (const QString &content : contents)
        xml += "<scene name=\"p\" script=\"p.xml\"><content>" + content.toUtf8() + "</content></scene>";
    return xml + "</story>";
}
}

TEST(StoryXMLReader, ReadsTextFieldsAsWritten)
{
    // Entities are decoded and line breaks inside a text are kept, an empty element gives an empty
    // string, and an element the reader does not know is passed over.
    const auto story = readStory(
        "<?xml version=\"1.0\"?>\n<story version=\"2\">\n"
        "  <name>Salt &amp; Pepper</name>\n"
        "  <author></author>\n"
        "  <synopsis>Two lines\n  kept</synopsis>\n"
        "  <illustrator>Ann</illustrator><reader>Rob</reader><readingLevel>2</readingLevel>\n"
        "  <unknown>ignored</unknown>\n"
        "</story>\n");
    EXPECT_EQ(story->version(), "2");
    EXPECT_EQ(story->name(), "Salt & Pepper");
    EXPECT_TRUE(story->author().isEmpty());
    EXPECT_EQ(story->synopsis(), "Two lines\n  kept");
    EXPECT_EQ(story->illustrator(), "Ann");
    EXPECT_EQ(story->reader(), "Rob");
    EXPECT_EQ(story->readingLevel(), "2");
}

TEST(StoryXMLReader, CountsWordsOfEveryPageWhenTheStoryGivesNone)
{
    struct Case
    {
        QStringList contents;
        const char *expected;
    };
    // The count is the sum over all pages, so four words and two give 6. A run of white space is
    // one gap, white space at the ends adds nothing, and the no-break and em spaces separate words
    // too.
    const Case cases[] = {
        {{"one two three four", "five six"}, "6"},
        {{"two  spaces"}, "2"},
        {{"\n  indented\ttext\n  over lines\n"}, "4"},
        {{"", "word"}, "1"},
        {{}, "0"},
        {{QString::fromUtf8("no\u00a0break\u2003em")}, "3"},
    };
    for (const Case &c : cases) {
        const auto story = readStory(pages(c.contents));
        EXPECT_EQ(story->wordsCount(), c.expected) << c.contents.join('|').toStdString();
    }
}

TEST(StoryXMLReader, KeepsAGivenWordCountAsWritten)
{
    EXPECT_EQ(readStory("<story><wordsCount> 120 </wordsCount>" + pages({"a b"}).mid(7))->wordsCount(), " 120 ");
    // A count of nothing but white space is taken as not given, so the two words of the page are
    // counted instead.
    EXPECT_EQ(readStory("<story><wordsCount>  \n </wordsCount>" + pages({"a b"}).mid(7))->wordsCount(), "2");
}

TEST(StoryXMLReader, PlacesCutScenesByThePagesBeforeThem)
{
    // A cut scene's position is the number of pages read before it: none for the first, two for
    // the middle one, three for the last. Attributes beyond name and file are kept as well.
    const auto story = readStory("<story><cutscene name=\"first\" file=\"a.mov\" extra=\"x\"/>"
                                 "<scene script=\"1.xml\"/><scene script=\"2.xml\"/>"
                                 "<cutscene name=\"middle\" file=\"b.mov\"/>"
                                 "<scene script=\"3.xml\"/>"
                                 "<cutscene name=\"end\" file=\"../../c.mov\"/></story>");
    ASSERT_EQ(story->cutscenes().size(), 3);
    EXPECT_EQ(story->cutscenes()[0].value("position").toInt(), 0);
    EXPECT_EQ(story->cutscenes()[0].value("extra").toString(), "x");
    EXPECT_EQ(story->cutscenes()[1].value("position").toInt(), 2);
    EXPECT_EQ(story->cutscenes()[1].value("name").toString(), "middle");
    EXPECT_EQ(story->cutscenes()[2].value("position").toInt(), 3);
    // A movie outside the story's folder counts as none.
    EXPECT_FALSE(story->cutscenes()[2].contains("file"));
}

TEST(StoryXMLReader, GivesPagesTheStoryCharactersTheyName)
{
    // Stray stands outside the characters element and does not join the story's list, which
    // therefore holds two. The page names Al, Bea, Zed, Al and one without a name. Zed and the
    // nameless one match nobody and drop out, while order and the repeated Al are kept.
    const auto story = readStory("<story><characters>"
                                 "<character name=\"Bea\" image=\"bea.png\" creditsImage=\"c/bea.png\"/>"
                                 "<character name=\"Al\"/></characters>"
                                 "<character name=\"Stray\"/>"
                                 "<scene script=\"1.xml\"><character name=\"Al\"/><character name=\"Bea\"/>"
                                 "<character name=\"Zed\"/><character name=\"Al\"/><character/></scene>"
                                 "<scene script=\"2.xml\"/></story>");
    ASSERT_EQ(story->characters().size(), 2u);
    const TDCharacter *bea = story->characters()[0].get();
    const TDCharacter *al = story->characters()[1].get();
    EXPECT_EQ(bea->story(), story.get());
    EXPECT_EQ(bea->creditImagePath(), "c/bea.png");
    EXPECT_TRUE(al->imagePath().isEmpty());
    ASSERT_EQ(story->scenes().size(), 2u);
    const TDRecordScene &page = *story->scenes()[0];
    // The page points to the very objects the story owns. The casts are needed because its list
    // holds non-const pointers.
    EXPECT_EQ(page.characters(), (std::vector<SceneCharacter *>{const_cast<TDCharacter *>(al), const_cast<TDCharacter *>(bea),
                                                              const_cast<TDCharacter *>(al)}));
    EXPECT_TRUE(page.characterNames().isEmpty());
    // The page has no name of its own, so its title comes from its first character. The second
    // page has neither and its title is empty.
    EXPECT_EQ(page.title(), "Al");
    EXPECT_EQ(page.story(), story.get());
    EXPECT_TRUE(story->scenes()[1]->characters().empty());
    EXPECT_TRUE(story->scenes()[1]->title().isEmpty());
}

TEST(StoryXMLReader, ReadsPageData)
{
    const auto story = readStory("<story><scene name=\"One\" script=\"page1.xml\">"
                                 "<content>Hi <b>there</b></content>"
                                 "<character name=\"A\" s=\"0.2\" x=\"0.3\" y=\"0.1\"/>"
                                 "<sample file=\"one.mp3\" timing=\"0.5  1.2 2.0\"/></scene></story>");
    const TDRecordScene &page = *story->scenes()[0];
    EXPECT_EQ(page.name(), "One");
    EXPECT_EQ(page.scriptPath(), "page1.xml");
    // The text ends at the next tag.
    EXPECT_EQ(page.content(), "Hi ");
    EXPECT_NEAR(page.defaultFaceRect().x(), 0.3, 1e-6);
    // The XML measures y from the bottom and the rectangle from the top, so y is 1 - 0.1 - 0.2 =
    // 0.7. The size s serves as both width and height.
    EXPECT_NEAR(page.defaultFaceRect().y(), 0.7, 1e-6);
    EXPECT_NEAR(page.defaultFaceRect().width(), 0.2, 1e-6);
    EXPECT_NEAR(page.defaultFaceRect().height(), 0.2, 1e-6);
    EXPECT_EQ(page.sampleFile(), "one.mp3");
    // The stamps are split at every single space, so the double space leaves an empty entry that
    // keeps its place in the list.
    EXPECT_EQ(page.sampleStamps(), (QStringList{"0.5", "", "1.2", "2.0"}));
    EXPECT_EQ(story->wordsCount(), "1");
}

TEST(StoryXMLReader, PathsOfADownloadedStory)
{
    const auto story = readStory("<story><characters><character name=\"A\" image=\"a b.png\"/></characters>"
                                 "<publish storyIntro=\"in.mov\" storyClosing=\"out.mov\" backgroundMusic=\"m.mp3\"/>"
                                 "</story>",
                                 "http://host/stories/The Tale");
    EXPECT_EQ(story->path(), "http://host/stories/");
    EXPECT_EQ(story->pathName(), "The Tale");
    // The folder address keeps its trailing slash, hence the double one after stories. Spaces stay
    // as written here. Image and music get the full path, while opening and closing remain the
    // bare file names.
    EXPECT_EQ(story->characters()[0]->imagePath(), "http://host/stories//The Tale/a b.png");
    EXPECT_EQ(story->opening(), "in.mov");
    EXPECT_EQ(story->closing(), "out.mov");
    EXPECT_EQ(story->backgroundMusic(), "http://host/stories//The Tale/m.mp3");

    // With no slash to split at, there is no folder and the path is empty.
    EXPECT_TRUE(readStory("<story/>", "not a url")->path().isEmpty());
}

TEST(StoryXMLReader, PathsOfAStoryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("My.Tale.xml");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<story><name>T</name><characters><character name=\"A\" image=\"art/a.png\"/></characters>"
              "<publish backgroundMusic=\"music.mp3\"/></story>");
    // Closing writes the buffered text to disk before the story is read from there.
    out.close();

    const auto story = TDStory::storyWithContentsOfFile(file);
    EXPECT_EQ(story->path(), dir.path());
    // Only the last extension is removed, so the dot inside My.Tale survives. Unlike an address,
    // the folder has no trailing slash and the joined paths hold single ones.
    EXPECT_EQ(story->pathName(), "My.Tale");
    EXPECT_EQ(story->name(), "T");
    EXPECT_EQ(story->characters()[0]->imagePath(), dir.path() + "/My.Tale/art/a.png");
    EXPECT_EQ(story->backgroundMusic(), dir.path() + "/My.Tale/music.mp3");
}

TEST(StoryXMLReader, NamesThatLeaveTheStoryFolderCountAsMissing)
{
    // A name is followed step by step: x/../ok.png goes down one and back up, never above the
    // start, and is kept unsimplified. a/../../m.mp3 goes to 1, 0 and then -1 and is dropped.
    // Backslashes separate folders just as slashes do.
    const auto story = readStory("<story><characters><character name=\"A\" image=\"../../secret.png\"/>"
                                 "<character name=\"B\" image=\"/etc/passwd\"/>"
                                 "<character name=\"C\" image=\"x/../ok.png\"/></characters>"
                                 "<scene script=\"../other/page.xml\"><sample file=\"..\\..\\s.mp3\"/></scene>"
                                 "<scene script=\"/abs/page.xml\"/>"
                                 "<publish storyIntro=\"../in.mov\" storyClosing=\"/out.mov\" backgroundMusic=\"a/../../m.mp3\"/>"
                                 "</story>");
    EXPECT_TRUE(story->characters()[0]->imagePath().isEmpty());
    EXPECT_TRUE(story->characters()[1]->imagePath().isEmpty());
    EXPECT_EQ(story->characters()[2]->imagePath(), "http://host/stories//Tale/x/../ok.png");
    EXPECT_TRUE(story->scenes()[0]->scriptPath().isEmpty());
    EXPECT_TRUE(story->scenes()[0]->sampleFile().isEmpty());
    EXPECT_TRUE(story->scenes()[1]->scriptPath().isEmpty());
    EXPECT_TRUE(story->opening().isEmpty());
    EXPECT_TRUE(story->closing().isEmpty());
    EXPECT_TRUE(story->backgroundMusic().isEmpty());
}

TEST(StoryXMLReader, KeepsWhatWasReadBeforeAFault)
{
    // The second page is cut off inside its text. The page itself is kept, but its d is not
    // counted, so the words stay at 3 and not 4.
    const auto broken = readStory("<story><name>Cut</name><scene script=\"1.xml\"><content>a b c</content></scene>"
                                  "<scene script=\"2.xml\"><content>d");
    EXPECT_EQ(broken->name(), "Cut");
    EXPECT_EQ(broken->scenes().size(), 2u);
    EXPECT_EQ(broken->wordsCount(), "3");

    // Even text that is no XML gives a story, an empty one, so the result can be used without a
    // null check.
    const auto garbage = readStory("\x01\x02 not xml at all");
    EXPECT_TRUE(garbage->name().isEmpty());
    EXPECT_TRUE(garbage->scenes().empty());
    EXPECT_EQ(garbage->wordsCount(), "0");

    // pathName comes from the path alone, so it is filled although nothing could be read.
    const auto missing = TDStory::storyWithContentsOfFile(QDir::tempPath() + "/no-such-dir/story.xml");
    EXPECT_EQ(missing->pathName(), "story");
    EXPECT_EQ(missing->wordsCount(), "0");
}

TEST(StoryFiles, StaysInside)
{
    // A single dot changes nothing: a/./../b/c runs through the depths 1, 1, 0, 1 and 2.
    for (const char *inside : {"a.png", "x/../a.png", "./a/b.png", "a\\b.png", "a/./../b/c"})
        EXPECT_TRUE(StoryFiles::staysInside(inside)) << inside;
    // An empty name counts as outside, and so does one that begins with a slash or a backslash.
    for (const char *outside : {"", "..", "../a.png", "..\\shared\\a.png", "/etc/passwd", "\\abs", "a/../../b"})
        EXPECT_FALSE(StoryFiles::staysInside(outside)) << outside;
}

// Pages, cut scenes and characters are read up to their limits and the rest left out, logged
// once per story; what a left-out page holds changes nothing else.
TEST(StoryXMLReader, LeavesOutWhatIsPastItsLimits)
{
    QStringList log;
    // The sink writes to a local list, so it must be cleared before the test returns. The checks
    // are all EXPECT, which do not leave early, so the last line is reached after a failed one
    // too.
    SystemLog::setSink([&](const QString &line) { log << line; });
    struct Case {
        const char *element;
        int limit;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        qsizetype (*count)(const TDStory &);
    };
    // The page carries a name element of its own, which must not replace the story's name, even on
    // a page that is left out. Each character sits in its own characters element, so that limit
    // holds for the story and not for one group.
    const Case cases[] = {
        {"<scene script=\"p.xml\"><name>Not the story's</name><content>Words</content></scene>", TDStoryXMLReader::kMaximumPages,
         [](const TDStory &story) { return qsizetype(story.scenes().size()); }},
        {"<cutscene name=\"c\" file=\"c.mp4\"/>", TDStoryXMLReader::kMaximumCutscenes,
         [](const TDStory &story) { return story.cutscenes().size(); }},
        {"<characters><character name=\"A\"/></characters>", TDStoryXMLReader::kMaximumCharacters,
         [](const TDStory &story) { return qsizetype(story.characters().size()); }},
    };
    for (const Case &c : cases) {
        // At the limit nothing is logged. One over and fifty over both give a single line, so it
        // is not one line for each element left out.
        for (const int count : {c.limit, c.limit + 1, c.limit + 50}) {
            SCOPED_TRACE(testing::Message() << c.element << " x" << count);
            QByteArray xml = "<story><name>Tale</name>";
            for (int i = 0; i < count; ++i)
                xml += c.element;
            log.clear();
            const auto story = readStory(xml + "</story>");
            EXPECT_EQ(c.count(*story), c.limit);
            EXPECT_EQ(story->name(), "Tale");
            EXPECT_EQ(log.size(), count > c.limit ? 1 : 0);
        }
    }
    SystemLog::setSink({});
}
