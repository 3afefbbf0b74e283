/*
 * Checks how the XML list of stories becomes a catalogue of previews. readList feeds the text to a
 * reader with a shell and a log sink that record what happens, and the tests compare the
 * catalogue, the log lines and the catalogue's size at the moment the window was shown. A list
 * that cannot be read to its end yields no stories at all, yet the window is still shown once. The
 * small conversions for numbers, addresses and dates are checked on their own, and last the
 * library object that keeps the catalogue.
 */
#include "story/library/TDStoryListReader.h"

#include "platform/SystemLog.h"
#include "story/library/TDStoryManager.h"
#include "story/library/TDStoryPreview.h"
#include "tests/support/RecordingShell.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The first two stories give download and downloadMac in opposite orders, to show that the later
// one wins. The second also holds a number without digits, a visible value other than 1 and an
// unknown element with one nested in it. Changing this text changes what several tests expect.
const QByteArray kIndentedList = R"(<?xml version="1.0" encoding="UTF-8"?>
<stories>
    <story>
        <isbn>978-0-00-000001-1</isbn>
        <id>7</id>
        <name>Bears &amp; Bees</name>
        <image>http://127.0.0.1/images/bears and bees.png</image>
        <publisher>3</publisher>
        <language>en</language>
        <author>Ann Example</author>
        <scenes>5</scenes>
        <words>12 words</words>
        <level>Easy</level>
        <xml>http://127.0.0.1/stories/Bears.xml</xml>
        <download>http://127.0.0.1/packages/old.tdr-s</download>
        <downloadMac>http://127.0.0.1/packages/Bears%20and%20Bees.tdr-s</downloadMac>
        <activityFile>http://127.0.0.1/activity.pdf</activityFile>
        <category>Animals</category>
        <pubdate>09-03-14 01:30:00</pubdate>
        <characters>2</characters>
        <visible>1</visible>
    </story>
    <story>
        <name>Second</name>
        <downloadMac>http://127.0.0.1/a.tdr-s</downloadMac>
        <download>http://127.0.0.1/b.tdr-s</download>
        <words>none</words>
        <visible>01</visible>
        <unknown>ignored <b>text</b></unknown>
    </story>
    <story><name>Third</name><visible>true</visible></story>
</stories>
)";

// Drops blanks between tags only: "<id>7</id>\n <name>" becomes "<id>7</id><name>", while the
// blanks inside "12 words" stay.
QByteArray compact(const QByteArray &xml)
{
    QString text = QString::fromUtf8(xml);
    text.replace(QRegularExpression(">\\s+<"), "><");
    return text.toUtf8();
}

// Records the catalogue's size at the moment the window is asked to show.
class WatchingShell : public RecordingShell
{
public:
    explicit WatchingShell(const TDStoryListReader::Previews &catalogue) : m_catalogue(catalogue) {}
    void displayStories() override
    {
        RecordingShell::displayStories();
        sizesWhenShown << m_catalogue.size();
    }
    QList<qsizetype> sizesWhenShown;

private:
    // A reference, not a copy, so that it shows the catalogue as it is at the time of the call;
    // the catalogue must outlive the shell.
    const TDStoryListReader::Previews &m_catalogue;
};

struct Result
{
    TDStoryListReader::Previews catalogue;
    QStringList log;
    QList<qsizetype> sizesWhenShown;
};

// The result is on the heap, so the catalogue that the reader, the shell and the log sink refer to
// stays in one place when it is returned.
std::unique_ptr<Result> readList(const std::optional<QByteArray> &data)
{
    auto result = std::make_unique<Result>();
    WatchingShell shell(result->catalogue);
    SystemLog::setSink([&](const QString &line) { result->log << line; });
    TDStoryListReader(result->catalogue, &shell).parseStoryData(data);
    // The sink is static and refers to this function's result, so it must be removed before
    // returning.
    SystemLog::setSink({});
    result->sizesWhenShown = shell.sizesWhenShown;
    return result;
}

}

TEST(TDStoryListReader, ReadsEveryFieldOfAStory)
{
    const auto result = readList(kIndentedList);
    ASSERT_EQ(result->catalogue.size(), 3u);
    const TDStoryPreview &first = *result->catalogue[0];
    EXPECT_EQ(first.isbn(), "978-0-00-000001-1");
    EXPECT_EQ(first.storyID(), 7);
    EXPECT_EQ(first.name(), "Bears & Bees");
    EXPECT_EQ(first.imagePath().toString(QUrl::FullyEncoded), "http://127.0.0.1/images/bears%20and%20bees.png");
    EXPECT_EQ(first.publisherID(), 3);
    EXPECT_EQ(first.language(), "en");
    EXPECT_EQ(first.author(), "Ann Example");
    EXPECT_EQ(first.sceneCount(), 5);
    // The number at the start of "12 words" counts and the rest is dropped; "none" in the second
    // story gives 0.
    EXPECT_EQ(first.wordCount(), 12);
    EXPECT_EQ(first.level(), "Easy");
    EXPECT_EQ(first.xmlPath().toString(), "http://127.0.0.1/stories/Bears.xml");
    EXPECT_EQ(first.downloadPath().toString(QUrl::FullyEncoded), "http://127.0.0.1/packages/Bears%20and%20Bees.tdr-s");
    EXPECT_EQ(first.activityFile().toString(), "http://127.0.0.1/activity.pdf");
    EXPECT_EQ(first.category(), "Animals");
    // The text "09-03-14 01:30:00" is year, month, day: 14 March 2009, in local time.
    EXPECT_EQ(first.publishDate(), QDateTime(QDate(2009, 3, 14), QTime(1, 30), Qt::LocalTime));
    EXPECT_EQ(first.characters(), 2);
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(first.story());
    EXPECT_FALSE(first.isInstalling());
    EXPECT_FALSE(first.downloadCompleted());

    const TDStoryPreview &second = *result->catalogue[1];
    EXPECT_EQ(second.downloadPath().toString(), "http://127.0.0.1/b.tdr-s");
    EXPECT_EQ(second.wordCount(), 0);
    // Of the values tried, just "1" makes a story visible: neither "01" nor "true" does.
    EXPECT_FALSE(second.isVisible());
    EXPECT_FALSE(result->catalogue[2]->isVisible());

    EXPECT_EQ(result->log, QStringList{"Parsed 3 objects."});
    // The window is shown once, with the whole catalogue already in place.
    EXPECT_EQ(result->sizesWhenShown, QList<qsizetype>{3});
}

TEST(TDStoryListReader, IndentedListEqualsCompactList)
{
    const auto indented = readList(kIndentedList);
    const auto flat = readList(compact(kIndentedList));
    ASSERT_EQ(indented->catalogue.size(), flat->catalogue.size());
    for (size_t i = 0; i < flat->catalogue.size(); ++i) {
        const TDStoryPreview &a = *indented->catalogue[i];
        const TDStoryPreview &b = *flat->catalogue[i];
        EXPECT_EQ(a.name(), b.name());
        EXPECT_EQ(a.isbn(), b.isbn());
        EXPECT_EQ(a.wordCount(), b.wordCount());
        EXPECT_EQ(a.xmlPath(), b.xmlPath());
        EXPECT_EQ(a.downloadPath(), b.downloadPath());
        EXPECT_EQ(a.publishDate(), b.publishDate());
        EXPECT_EQ(a.isVisible(), b.isVisible());
    }
}

TEST(TDStoryListReader, TextSplitAcrossReadsIsStoredWhole)
{
    // Entity and character references make the XML reader report a text in several pieces.
    const auto result = readList("<stories><story><name>Rock &amp; Roll &#x26; &lt;More&gt; Tales</name>"
                                 "<author><![CDATA[A & B]]> and C</author></story></stories>");
    ASSERT_EQ(result->catalogue.size(), 1u);
    EXPECT_EQ(result->catalogue[0]->name(), "Rock & Roll & <More> Tales");
    EXPECT_EQ(result->catalogue[0]->author(), "A & B and C");
}

TEST(TDStoryListReader, BrokenOrMissingListsLeaveAnEmptyCatalogue)
{
    // Cuts within the second story, when the first is already complete, to show that a finished
    // story is not kept from a broken list.
    const QByteArray cutOff = kIndentedList.left(kIndentedList.indexOf("<words>none"));
    struct Case {
        const char *name;
        std::optional<QByteArray> data;
    };
    const Case cases[] = {
        {"cut off in the second story", cutOff},
        {"no data", std::nullopt},
        {"not XML", QByteArray("<html><body>Service unavailable")},
        {"no stories end tag", QByteArray("<list><story><name>A</name></story></list>")},
    };
    // The last case is well-formed XML, but with no stories element to close, its one story does
    // not count either.
    for (const Case &c : cases) {
        const auto result = readList(c.data);
        EXPECT_TRUE(result->catalogue.empty()) << c.name;
        EXPECT_EQ(result->sizesWhenShown, QList<qsizetype>{0}) << c.name;
        // The line with the number of parsed objects belongs to a completed list, so none is
        // logged here.
        EXPECT_TRUE(result->log.isEmpty()) << c.name;
    }
}

TEST(TDStoryListReader, FieldsOutsideStoriesAndRepeatedEndsChangeNothing)
{
    // The inner stories element ends the list first; the outer end tag that follows must neither
    // show the window again nor change the catalogue.
    const auto result = readList("<stories><name>Loose</name><story><name>A</name></story>"
                                 "<stories></stories></stories>");
    ASSERT_EQ(result->catalogue.size(), 1u);
    EXPECT_EQ(result->catalogue[0]->name(), "A");
    EXPECT_EQ(result->sizesWhenShown.size(), 1);
}

TEST(TDStoryListReader, Conversions)
{
    struct IntCase { const char *text; int value; };
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and values too large for an int stop at its ends. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit in an int.
    for (const IntCase &c : {IntCase{"12abc", 12}, {"  -7", -7}, {"+5", 5}, {"abc", 0}, {"", 0},
                             {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"1 2", 1}})
        EXPECT_EQ(TDStoryListReader::leadingInteger(QString::fromLatin1(c.text)), c.value) << c.text;

    EXPECT_FALSE(TDStoryListReader::addressFromText("http://a b/<bad>").isValid());
    EXPECT_FALSE(TDStoryListReader::addressFromText("not an address").isValid());
    EXPECT_EQ(TDStoryListReader::addressFromText("http://h/a b c.png").toString(QUrl::FullyEncoded), "http://h/a%20b%20c.png");

    // hh is the 1-12 hour: 12 is the first hour of the day, 13 and 00 do not match.
    EXPECT_EQ(TDStoryListReader::dateFromText("21-07-04 12:05:09"), QDateTime(QDate(2021, 7, 4), QTime(0, 5, 9), Qt::LocalTime));
    // Two-digit years fall in two centuries: 99 is 1999, while 21 above is 2021.
    EXPECT_EQ(TDStoryListReader::dateFromText("99-12-31 11:00:00").date().year(), 1999);
    EXPECT_FALSE(TDStoryListReader::dateFromText("21-07-04 13:05:09").isValid());
    EXPECT_FALSE(TDStoryListReader::dateFromText("21-07-04 00:05:09").isValid());
    EXPECT_FALSE(TDStoryListReader::dateFromText("2021-07-04 10:05:09").isValid());
    EXPECT_FALSE(TDStoryListReader::dateFromText("21-02-30 10:05:09").isValid());
}

TEST(TDStoryListReader, TheLibraryKeepsTheCatalogue)
{
    TDStoryManager library;
    RecordingShell shell;
    library.setApplicationShell(&shell);
    // No catalogue exists before the first parse, which differs from the empty one that a failed
    // parse leaves.
    EXPECT_EQ(library.storyPreviews(), nullptr);
    library.parseStoryData(std::nullopt);
    ASSERT_NE(library.storyPreviews(), nullptr);
    EXPECT_TRUE(library.storyPreviews()->empty());
    library.parseStoryData(kIndentedList);
    ASSERT_EQ(library.storyPreviews()->size(), 3u);
    EXPECT_EQ(library.storyPreviews()->at(0)->applicationShell(), &shell);
    // Each of the two parses shows the window once, the one without data included.
    EXPECT_EQ(shell.displayStoriesCount, 2);
}

// The catalogue holds up to its limit; a longer list keeps its first stories, logged once.
TEST(TDStoryListReader, ALongerListKeepsItsFirstStories)
{
    const int limit = TDStoryListReader::kMaximumStories;
    // Exactly at the limit nothing is left out; one more and forty more show that the kept stories
    // and the log do not depend on how many are.
    for (const int count : {limit, limit + 1, limit + 40}) {
        SCOPED_TRACE(count);
        QByteArray list = "<stories>";
        for (int i = 0; i < count; ++i)
            list += "<story><id>" + QByteArray::number(i) + "</id></story>";
        const auto result = readList(list + "</stories>");
        ASSERT_EQ(result->catalogue.size(), size_t(limit));
        // The ids count up from 0, so the last kept story must have limit - 1. A higher id would
        // mean that a left-out story had overwritten it.
        EXPECT_EQ(result->catalogue.back()->storyID(), limit - 1) << "the fields of a left-out story go nowhere";
        EXPECT_EQ(result->log.size(), count > limit ? 2 : 1) << result->log.join('|').toStdString();
    }
}
