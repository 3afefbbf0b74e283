/*
 * Drives the text view in two ways: as pure layout, and as a player of word and sentence sounds. A
 * made-up text measurer and an empty sound output remove the dependence on installed fonts and
 * audio hardware, so positions can be checked as exact numbers. In each test the measurer and the
 * size are set before the text, because setting the text is what lays out the lines; word
 * rectangles are then filled in by a separate measuring call. The sound tests share a fixture that
 * builds a small story in a temporary folder.
 */
#include "recording/views/TDTextView.h"

#include "project/views/TDButtonHoverCell.h"
#include "platform/playback/SoundOutput.h"
#include "recording/TDSoundPlayer.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/support/Fixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every character advances half the font's size; a line is 1.2 sizes high.
QSizeF fixedAdvance(const QString &text, const QFont &font)
{
    return {0.5 * font.pixelSize() * text.size(), 1.2 * font.pixelSize()};
}

PlaybackClock::OutputFactory silent()
{
    // The factory hands back a null output, yet the view still creates its sound and lets it run
    // to its end, which the tests below rely on.
    return [] { return std::unique_ptr<SoundOutput>(); };
}

// Nine-letter words, `count` of them.
QString words(int count)
{
    QStringList list;
    // With the joining spaces the result has 10 * count - 1 characters, or none for a count of
    // zero.
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("abcdefgh%1").arg(i % 10);
    return list.join(QLatin1Char(' '));
}

}

TEST(TDTextView, LaysTheTextOutInCentredLinesOfAFontForTheirCount)
{
    // The expected layout of one text: lineY runs from the top line to the bottom one and falls,
    // because layout coordinates have y pointing up.
    struct Case {
        const char *name;
        QString text;
        QSize view;
        std::vector<int> wordsPerLine;
        int fontSize, pitch;
        std::vector<double> lineY;
    };
    // The block of lines is centred vertically by its pitch. Three lines of 20 in a height of 200
    // leave 140, so the last line sits at 70 and those above it at 90 and 110.
    const std::vector<Case> cases = {
        {"two sentences", QStringLiteral("Hello there.\r\nSee you."), {500, 200}, {2, 2}, 18, 24, {100, 76}},
        // 99 characters at 9 points: 891 wide, 2.23 times the 400 available: three lines.
        {"a long paragraph", words(10), {500, 200}, {3, 3, 4}, 15, 20, {110, 90, 70}},
        {"five paragraphs", QStringLiteral("One.\nTwo.\nThree.\nFour.\nFive."), {500, 200}, {1, 1, 1, 1, 1}, 12, 14, {121, 107, 93, 79, 65}},
        {"one long word", QStringLiteral("Supercalifragilisticexpialidocious-and-then-some-more-letters"), {200, 200}, {1}, 18, 24, {88}},
        {"narrower than the margin", QStringLiteral("Hello there, everyone."), {80, 100}, {3}, 18, 24, {38}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDTextView view(nullptr, silent());
        view.setMeasurer(fixedAdvance);
        view.resize(c.view);
        view.setText(c.text);
        view.measureWordBounds();
        // The loop below indexes the expected values by line, so a wrong line count has to end the
        // test here.
        ASSERT_EQ(view.lines().size(), c.wordsPerLine.size());
        // Helvetica, drawn in its installed stand-in.
        EXPECT_EQ(view.textFont().family(), QStringLiteral("Liberation Sans"));
        EXPECT_EQ(view.textFont().pixelSize(), c.fontSize);
        EXPECT_EQ(view.lineHeight(), c.pitch);
        for (size_t i = 0; i < view.lines().size(); ++i) {
            const TDTextViewLine &line = view.lines()[i];
            EXPECT_EQ(line.words().size(), c.wordsPerLine[i]) << i;
            EXPECT_EQ(line.bounds().y(), c.lineY[i]) << i;
            const double width = 0.5 * c.fontSize * line.content().size();
            // The x may be negative. The 61-character word is 549 wide at 18 pixels, so in a view
            // of 200 it starts at -174.5: it is neither broken nor shrunk, and still centred.
            EXPECT_DOUBLE_EQ(line.bounds().x(), (c.view.width() - width) / 2) << i;
            EXPECT_EQ(line.wordBounds().size(), size_t(line.words().size()));
        }
    }
}

TEST(TDTextView, WordRectanglesCoverTheWordAndTheSpaceAfterIt)
{
    TDTextView view(nullptr, silent());
    view.setMeasurer(fixedAdvance);
    view.resize(500, 200);
    view.setText(QStringLiteral("Hello  there"));
    view.measureWordBounds();
    const TDTextViewLine &line = view.lines().at(0);
    // Two spaces in a row give an empty word between them, which keeps its own index and
    // rectangle.
    ASSERT_EQ(line.words(), (QStringList{QStringLiteral("Hello"), QString(), QStringLiteral("there")}));
    const double x = line.bounds().x();
    const double h = 1.2 * 18;
    ASSERT_EQ(line.wordBounds().size(), 3u);
    // The text is 108 wide, so x is 196. Each rectangle is shifted 2 to the left: five letters and
    // a space make 54, from x - 2 to x + 52, where the next one starts without a gap.
    EXPECT_EQ(line.wordBounds()[0], QRectF(x - 2, 88, 54, h));
    EXPECT_EQ(line.wordBounds()[1], QRectF(x + 52, 88, 9, h));
    // The last word has no space after it, so its width is 45 and it ends at x + 106, 2 short of
    // the text's own end.
    EXPECT_EQ(line.wordBounds()[2], QRectF(x + 61, 88, 45, h));
    // A rectangle holds its left edge, not its right one.
    EXPECT_EQ(view.wordHitTest({x, 89}), (std::pair{0, 0}));
    EXPECT_EQ(view.wordHitTest({x + 52, 89}), (std::pair{0, 1}));
    EXPECT_FALSE(view.wordHitTest({x + 106, 89})) << "past the line";

    // A resize keeps the layout until the text is set again.
    view.resize(300, 200);
    view.measureWordBounds();
    EXPECT_EQ(view.lines().at(0).bounds().x(), x);
    view.setText(QStringLiteral("Hello  there"));
    view.measureWordBounds();
    // Centred in 300 instead of 500, the line moves from 196 to 96.
    EXPECT_NE(view.lines().at(0).bounds().x(), x);
}

namespace {

// A page of a story whose folder holds the bundled story's word sounds and one sample.
class TextViewSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString bundled = Fixtures::resourcesDir() + QStringLiteral("/Stories/moonlit-acorn");
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tale/Words"))));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tale/Samples"))));
        // Only these two words get a sound, which leaves "at", "the" and "moon" as words without
        // one.
        for (const char *word : {"hazel", "look"})
            ASSERT_TRUE(QFile::copy(bundled + QStringLiteral("/Words/%1.mp3").arg(QLatin1String(word)),
                                    dir.filePath(QStringLiteral("tale/Words/%1.mp3").arg(QLatin1String(word)))));
        ASSERT_TRUE(QFile::copy(bundled + QStringLiteral("/Samples/page1.mp3"), dir.filePath(QStringLiteral("tale/Samples/page1.mp3"))));
        story.setPath(dir.path());
        story.setPathName(QStringLiteral("tale"));
        page.setStory(&story);
        page.setSampleFile(QStringLiteral("page1.mp3"));

        view.setMeasurer(fixedAdvance);
        view.resize(500, 200);
        view.setPlayButton(&playButton);
        view.setRateButton(&rateButton);
        rateButton.setCheckable(true);
        view.setScene(&page);
        view.setText(QStringLiteral("Hazel, look at the moon"));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void clickWord(int index)
    {
        // Rectangles must be measured before they are read. They have y pointing up while mouse
        // positions count down from the top, hence the subtraction from the height: a centre at
        // 98.8 is clicked at 101.
        view.measureWordBounds();
        const QRectF r = view.lines().at(0).wordBounds().at(size_t(index));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(int(r.center().x()), int(view.height() - r.center().y())));
    }

    // Members are destroyed in reverse order, so the view goes first, before the buttons and page
    // it was given pointers to, and the folder with the sound files goes last.
    QTemporaryDir dir;
    TDStory story;
    TDRecordScene page;
    TDButtonHoverCell playButton;
    QCheckBox rateButton;
    TDTextView view{nullptr, silent()};
};

}

TEST_F(TextViewSounds, AClickedWordPlaysItsSoundHighlightedUntilItEnds)
{
    clickWord(0);
    ASSERT_TRUE(view.sound());
    // The word on screen is "Hazel,": the comma and the capital are dropped to find the file.
    EXPECT_EQ(view.sound()->path(), dir.filePath(QStringLiteral("tale/Words/hazel.mp3")));
    EXPECT_EQ(view.highlight(), (std::pair{0, 0}));
    const QRectF r = view.lines().at(0).wordBounds().at(0);
    const QImage shown = view.grab().toImage();
    // The word starts at 146.5 and its six characters end at 200.5, while its rectangle reaches
    // 207.5. The pixel sampled at 206 therefore lies in the space.
    EXPECT_EQ(shown.pixelColor(int(r.right()) - 1, int(view.height() - r.center().y())), QColor(Qt::yellow))
        << "the space after the word is highlighted too";

    // Waiting runs the event loop, and returns as soon as the sound is gone; 30 seconds is just
    // the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sound(); }, 30000));
    EXPECT_EQ(view.highlight(), (std::pair{-1, -1}));

    // A word without a sound file plays nothing.
    clickWord(2);
    EXPECT_FALSE(view.sound());
    EXPECT_EQ(view.highlight(), (std::pair{-1, -1}));
}

TEST_F(TextViewSounds, WordSoundsStayInsideTheStorysWordsFolder)
{
    const QString words = dir.filePath(QStringLiteral("tale/Words/"));
    struct Case {
        const char *word;
        QString path;
    };
    // Case and surrounding punctuation are ignored, but a slash or a double dot within the word
    // gives an empty path.
    for (const Case &c : {Case{"Cat,", words + QStringLiteral("cat.mp3")}, Case{"\"HAZEL!\"", words + QStringLiteral("hazel.mp3")},
                          Case{"../../etc/passwd", QString()}, Case{"a/b", QString()}, Case{"a..b", QString()},
                          Case{"...", QString()}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(view.wordSoundPath(QString::fromLatin1(c.word)), c.path);
    }
    // Seen from the Samples folder this name leads to a file that exists, so silence here means
    // the path was refused, not that the file was missing.
    page.setSampleFile(QStringLiteral("../Words/hazel.mp3"));
    view.playSound();
    EXPECT_FALSE(view.sound());
    EXPECT_FALSE(view.isPlayingSentence());
}

TEST_F(TextViewSounds, TheSentenceButtonPlaysAndStopsTheSampleAtTheChosenRate)
{
    view.playSound();
    ASSERT_TRUE(view.sound());
    EXPECT_TRUE(view.isPlayingSentence());
    EXPECT_EQ(view.highlight(), (std::pair{-1, -1}));
    EXPECT_FALSE(rateButton.isEnabled());
    EXPECT_EQ(view.playButtonImages().first, QStringLiteral("readstartoff"));
    // Read now because the next call to playSound, which acts as a toggle, ends this sound.
    const double normal = view.sound()->duration();

    view.playSound();
    EXPECT_FALSE(view.sound());
    EXPECT_FALSE(view.isPlayingSentence());
    EXPECT_TRUE(rateButton.isEnabled());
    // The image names run opposite to the state: "readstop" is shown when idle and "readstart"
    // during playback.
    EXPECT_EQ(view.playButtonImages(), (std::pair{QStringLiteral("readstopoff"), QStringLiteral("readstopon")}));

    rateButton.setChecked(true);
    view.changeRate();
    view.playSound();
    ASSERT_TRUE(view.sound());
    EXPECT_DOUBLE_EQ(view.sound()->rate(), 0.7);
    // A slower rate stretches the duration: 7 seconds of sample would last 10 at 0.7.
    EXPECT_NEAR(view.sound()->duration(), normal / 0.7, 1e-6);
}

TEST_F(TextViewSounds, AClickDuringTheSentenceEndsItAndPlaysTheWord)
{
    view.playSound();
    ASSERT_TRUE(view.isPlayingSentence());
    // One click both ends the sentence, restoring the buttons, and starts the word, so the sound
    // checked below is a new one.
    clickWord(1);
    EXPECT_FALSE(view.isPlayingSentence());
    EXPECT_TRUE(rateButton.isEnabled());
    EXPECT_EQ(view.playButtonImages().first, QStringLiteral("readstopoff"));
    ASSERT_TRUE(view.sound());
    EXPECT_EQ(view.sound()->path(), dir.filePath(QStringLiteral("tale/Words/look.mp3")));
    EXPECT_EQ(view.highlight(), (std::pair{0, 1}));

    // Leaving the window stops a sentence only; the word plays on.
    view.stopSound();
    EXPECT_TRUE(view.sound());
    // New text, unlike stopSound, ends a word's sound too. It also clears the highlight, whose
    // indices would otherwise point at "page".
    view.setText(QStringLiteral("Another page"));
    EXPECT_FALSE(view.sound());
    EXPECT_EQ(view.highlight(), (std::pair{-1, -1}));
}
