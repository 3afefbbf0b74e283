#include "project/PageTake.h"

#include "platform/SystemLog.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"
#include "tests/support/MovieFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A finished page movie of half a second whose header carries the take's name.
void writeNamedMovie(const QString &path, const QString &name)
{
    MovieWriter::Settings settings;
    settings.frameSize = QSize(160, 120);
    settings.sound = MovieWriter::Sound::None;
    settings.preset = "ultrafast";
    settings.metadata.emplace_back(PageTake::kMovieKey, name);
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), i * 20));
    ASSERT_TRUE(writer->close());
}

}

// A take goes in place movie first, then track: a track left beside its finished movie (the
// program died between the two) is put in place when the page is settled; a track whose movie
// is not the page's goes.
TEST(PageTake, ATrackLeftBesideItsFinishedMovieIsPutInPlaceAndAStrayOneRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    const QString name = PageTake::newName();
    ASSERT_NO_FATAL_FAILURE(writeNamedMovie(path, name));
    const PageTake take(path);
    ASSERT_TRUE(take.saveTrack(QStringLiteral("the take before"), {TDFace()}));
    ASSERT_TRUE(take.commitTrack());

    ASSERT_TRUE(take.saveTrack(name, {TDFace(), TDFace(), TDFace()}));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Completed);
    EXPECT_EQ(PageTake::trackName(take.trackPath()), name);
    EXPECT_FALSE(QFile::exists(take.partialTrackPath()));

    ASSERT_TRUE(take.saveTrack(PageTake::newName(), {}));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Removed);
    EXPECT_EQ(PageTake::trackName(take.trackPath()), name);
    EXPECT_FALSE(QFile::exists(take.partialTrackPath()));
    EXPECT_EQ(take.recover(), PageTake::Recovery::Nothing);
}

namespace {

class TakeRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override { SystemLog::setSink([this](const QString &line) { log << line; }); }
    void TearDown() override { SystemLog::setSink({}); }

    // The take already there: 90 frames numbered from 100, with a track of its own.
    PageTake writeOldTake()
    {
        const QString path = dir.filePath(QStringLiteral("0.mov"));
        MovieFixtures::Recipe recipe;
        recipe.frames = 90;
        recipe.firstNumber = 100;
        EXPECT_EQ(MovieFixtures::write(path, recipe), QString());
        const PageTake take(path);
        EXPECT_TRUE(take.saveTrack(QStringLiteral("the take before"), {TDFace()}));
        EXPECT_TRUE(take.commitTrack());
        return take;
    }
    static int firstFrame(const QString &path) { return MovieFixtures::frameNumber(VideoFrameReader::open(path)->frameAt(0.01)); }
    static int64_t frames(const QString &path) { return MovieFile::open(path)->wholeVideo().frames; }
    // The bytes of a fragmented movie of `count` frames written for the test.
    QByteArray fragmentedMovie(int count)
    {
        const QString path = dir.filePath(QStringLiteral("source.mov"));
        MovieFixtures::Recipe recipe;
        recipe.frames = count;
        recipe.fragmented = true;
        EXPECT_EQ(MovieFixtures::write(path, recipe), QString());
        QFile source(path);
        return source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QStringList log;
};

}

// A take killed before its first frame or within its first second never replaces the take
// there; one with a second or more and its own track is the newer take. Either way the
// unfinished files go, logged.
TEST_F(TakeRecoveryTest, OnlyASecondOfVideoReplacesTheOldTake)
{
    struct Case {
        int frames;
        PageTake::Recovery recovery;
        const char *logged;
    };
    for (const Case c : {Case{0, PageTake::Recovery::Removed, "no whole frame"},
                         Case{10, PageTake::Recovery::Removed, "only 0."},
                         Case{45, PageTake::Recovery::Recovered, "newer take"}}) {
        SCOPED_TRACE(c.frames);
        log.clear();
        const PageTake take = writeOldTake();
        const QString name = PageTake::newName();
        ASSERT_NO_FATAL_FAILURE(MovieFixtures::killWriterAfter(take.moviePath(), c.frames, name));
        ASSERT_TRUE(take.saveTrack(name, {TDFace(), TDFace()}));

        EXPECT_EQ(take.recover(), c.recovery);
        EXPECT_FALSE(QFile::exists(take.partialMoviePath()));
        EXPECT_FALSE(QFile::exists(take.partialTrackPath()));
        EXPECT_TRUE(log.join('\n').contains(QLatin1String(c.logged))) << log.join('\n').toStdString();
        const bool recovered = c.recovery == PageTake::Recovery::Recovered;
        EXPECT_EQ(firstFrame(take.moviePath()), recovered ? 0 : 100);
        EXPECT_EQ(PageTake::trackName(take.trackPath()), recovered ? name : QStringLiteral("the take before"));
        if (recovered)
            EXPECT_GE(frames(take.moviePath()), 30);
        else
            EXPECT_EQ(frames(take.moviePath()), 90);
    }
}

// A movie left unfinished by a build that did not name takes yet is the page's take when it
// holds a second of whole video, torn last fragment cut off; the track beside it belonged to
// the take before and goes.
TEST_F(TakeRecoveryTest, AnUnnamedTakeIsKeptWhenWhole)
{
    const QByteArray bytes = fragmentedMovie(60);
    ASSERT_FALSE(bytes.isEmpty());

    // Into the closing index (every frame is whole), into the last fragments, and far back.
    for (const qsizetype cut : {qsizetype(1), qsizetype(4000), bytes.size() / 3}) {
        SCOPED_TRACE(cut);
        const PageTake take = writeOldTake();
        QFile torn(take.partialMoviePath());
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        torn.write(bytes.chopped(cut));
        torn.close();
        const int64_t wholeFrames = frames(take.partialMoviePath());
        ASSERT_GE(wholeFrames, 30);

        EXPECT_EQ(take.recover(), PageTake::Recovery::Recovered);
        EXPECT_FALSE(QFile::exists(take.partialMoviePath()));
        std::unique_ptr<MovieFile> recovered = MovieFile::open(take.moviePath());
        ASSERT_TRUE(recovered);
        EXPECT_EQ(recovered->wholeLength(), -1) << "nothing torn is left";
        EXPECT_EQ(recovered->wholeVideo().frames, wholeFrames);
        EXPECT_EQ(firstFrame(take.moviePath()), 0);
        EXPECT_FALSE(QFile::exists(take.trackPath())) << "the take before's track is not this take's";
    }
}

// A take that cannot be played (its movie emptied, zeroed, cut short or garbled, or its track
// damaged) is set aside, movie and track under names that say so, and told once in words; a
// whole take and a take without a track stay.
TEST_F(TakeRecoveryTest, ADamagedTakeIsSetAsideAndToldOnce)
{
    const QByteArray bytes = fragmentedMovie(30);
    ASSERT_FALSE(bytes.isEmpty());
    QByteArray garbled = bytes;
    for (qsizetype i = 0; i < qMin<qsizetype>(garbled.size(), 600); ++i)
        garbled[i] = char(i * 37);

    struct Case {
        const char *name;
        QByteArray movie;
        QByteArray track; // empty: no track file
        bool damaged;
    };
    const QByteArray track = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>faces</key><array/></dict></plist>";
    const Case cases[] = {
        {"whole", bytes, track, false},
        {"whole without a track", bytes, {}, false},
        {"emptied", QByteArray(), track, true},
        {"zeroed", QByteArray(bytes.size(), '\0'), track, true},
        {"cut to its start", bytes.left(200), track, true},
        {"garbled header", garbled, track, true},
        {"track cut short", bytes, track.left(40), true},
        {"track of another kind", bytes, "<plist version=\"1.0\"><array/></plist>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir recordings;
        const PageTake take(recordings.filePath(QStringLiteral("2.mov")));
        QFile movie(take.moviePath());
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write(c.movie);
        movie.close();
        if (!c.track.isEmpty()) {
            QFile file(take.trackPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.track);
        }
        EXPECT_EQ(take.damage().isEmpty(), !c.damaged) << take.damage().toStdString();

        const QStringList told = PageTake::setAsideDamaged(recordings.path());
        EXPECT_EQ(told.size(), c.damaged ? 1 : 0);
        EXPECT_EQ(QFile::exists(take.moviePath()), !c.damaged);
        if (!c.damaged)
            continue;
        EXPECT_TRUE(told[0].startsWith(QLatin1String("Page 3 cannot be played: its "))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromUtf8("“2.damaged.mov”"))) << told[0].toStdString();
        QFile aside(recordings.filePath(QStringLiteral("2.damaged.mov")));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.movie);
        EXPECT_EQ(QFile::exists(recordings.filePath(QStringLiteral("2.damaged.plist"))), !c.track.isEmpty());
        EXPECT_TRUE(PageTake::setAsideDamaged(recordings.path()).isEmpty()) << "said once";
    }
}
