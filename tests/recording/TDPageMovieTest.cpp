/*
 * Writes short takes of numbered frames and a tone, then reads the files back to check sound
 * length, codecs, dropped frames and recovery after a kill. A take goes through open, frames and
 * sound, then close, which puts it at the page's path. The number coded into each picture tells
 * which take lies there, so the tests can follow a movie being kept, recovered or replaced.
 */
#include "recording/TDPageMovie.h"

#include "project/PageTake.h"

#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"
#include "tests/support/KilledProcess.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/MovieProbe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kScale = 1000000; // the camera's microseconds
const QSize kSize(160, 120);

TDPageMovie::Format format()
{
    TDPageMovie::Format f;
    f.frameSize = kSize;
    f.videoTimeScale = kScale;
    return f;
}

// `frames` camera frames at 30 a second numbered from `first`, and `soundSeconds` of tone.
void writeTake(TDPageMovie &movie, int frames, double soundSeconds, int first = 0)
{
    // A failed assertion returns from this helper only, so the calling test still runs on to its
    // close.
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(movie.addVideoFrame(MovieFixtures::codedFrame(kSize, first + i), int64_t(i) * kScale / 30));
    // The count is per channel, as addSound expects, while the interleaved buffer holds twice as
    // many floats.
    const int samples = int(soundSeconds * 44100);
    std::vector<float> left(samples), right(samples), interleaved(size_t(samples) * 2);
    MovieFixtures::tone(left.data(), right.data(), samples, 0, 440);
    for (int i = 0; i < samples; ++i) {
        interleaved[size_t(i) * 2] = left[size_t(i)];
        interleaved[size_t(i) * 2 + 1] = right[size_t(i)];
    }
    ASSERT_TRUE(movie.addSound(interleaved.data(), samples));
}

int firstFrameNumber(const QString &path)
{
    // 0.01 s lies within the first frame, which lasts about 0.033 s. A movie that does not open
    // gives -1, which matches none of the expected numbers.
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
    return reader ? MovieFixtures::frameNumber(reader->frameAt(0.01)) : -1;
}

}

TEST(TDPageMovie, SoundIsCutAtTheVideosEndAndAllFramesAreKeyFrames)
{
    struct Case {
        int frames;
        double soundSeconds;
        double videoSeconds;
    };
    // Longer sound is cut to the video; a longer video stays whole.
    for (const Case &c : {Case{30, 2.0, 1.0}, Case{60, 1.0, 2.0}}) {
        SCOPED_TRACE(c.frames);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("0.mov"));
        QString error;
        std::unique_ptr<TDPageMovie> movie = TDPageMovie::open(path, format(), &error);
        ASSERT_TRUE(movie) << qPrintable(error);
        EXPECT_EQ(movie->soundCodec(), MovieWriter::Sound::Aac);
        writeTake(*movie, c.frames, c.soundSeconds);
        ASSERT_TRUE(movie->close(&error)) << qPrintable(error);

        const MovieProbe probe = MovieProbe::of(path);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(int(probe.frameTimes.size()), c.frames);
        EXPECT_EQ(probe.keyFrames, c.frames);
        // The 30th frame starts at 0.966666 s, so a duration of 1.0 also shows that the last frame
        // was given a full frame's length.
        EXPECT_NEAR(probe.videoDuration, c.videoSeconds, 0.001);
        EXPECT_EQ(probe.soundCodec, QStringLiteral("aac"));
        // An AAC packet holds 1024 samples, about 0.023 s, so the sound's end can miss the cut by
        // up to one packet. With 2 s of tone over 1 s of video, the sound must last between about
        // 0.977 and 1.023 s.
        EXPECT_LE(probe.soundDuration, c.videoSeconds + 1024.0 / 44100);
        EXPECT_GE(probe.soundDuration, std::min(c.soundSeconds, c.videoSeconds) - 1024.0 / 44100);
    }
}

TEST(TDPageMovie, FramesWithoutPictureLengthOrRisingTimeAreDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    std::unique_ptr<TDPageMovie> movie = TDPageMovie::open(path, format());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 0), 0));
    EXPECT_FALSE(movie->addVideoFrame(QImage(), 1000));
    // The third argument is the frame's length; zero gets the frame refused although its time
    // rises.
    EXPECT_FALSE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 9), 2000, 0));
    EXPECT_TRUE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 1), 33333));
    EXPECT_FALSE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 9), 33333));
    EXPECT_FALSE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 9), 20000));
    EXPECT_TRUE(movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 2), 66666));
    // The four are the null picture, the zero length, the repeated 33333 and the step back to
    // 20000. The frames at 0, 33333 and 66666 remain.
    EXPECT_EQ(movie->framesDropped(), 4);
    ASSERT_TRUE(movie->close());
    const MovieProbe probe = MovieProbe::of(path);
    ASSERT_EQ(probe.frameTimes.size(), 3u);
    EXPECT_NEAR(probe.frameTimes[1], 0.033333, 1e-6);
}

TEST(TDPageMovie, ImaSoundWhenNoAacEncoderOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    QString error;
    // With ImaAdpcm as the only codec on the list, the result does not depend on whether the
    // machine has an AAC encoder.
    std::unique_ptr<TDPageMovie> movie =
        TDPageMovie::open(path, format(), {MovieWriter::Sound::ImaAdpcm}, &error);
    ASSERT_TRUE(movie) << qPrintable(error);
    writeTake(*movie, 30, 1.0);
    ASSERT_TRUE(movie->close());
    EXPECT_EQ(MovieProbe::of(path).soundCodec, QStringLiteral("adpcm_ima_qt"));
}

// A recording killed mid-take leaves the previous take in place and its own fragments beside
// it; the next recording of the page keeps those fragments as the newer take when the take's
// own track lies beside them, and its own close replaces them.
TEST(TDPageMovie, KilledTakeKeepsThePreviousOneAndIsRecoveredWithItsTrackAtTheNextOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    {
        std::unique_ptr<TDPageMovie> previous = TDPageMovie::open(path, format());
        ASSERT_TRUE(previous);
        // Each take has its own range of frame numbers: this one starts at 100, the killed one
        // stays within 50 to 99, and the last one starts at 7.
        writeTake(*previous, 15, 0.5, 100);
        ASSERT_TRUE(previous->close());
    }

    const PageTake take(path);
    const QString name = PageTake::newName();
    ASSERT_TRUE(runUntilKilled([&](const std::function<void()> &ready) {
        TDPageMovie::Format named = format();
        // The movie and the track saved below carry the same name, which is how the next open can
        // tell that they belong together.
        named.take = name;
        std::unique_ptr<TDPageMovie> movie = TDPageMovie::open(path, named);
        if (!movie)
            return;
        std::vector<float> sound(1470 * 2, 0.25f);
        QList<TDFace> faces;
        for (int i = 0;; ++i) {
            // The loop has no end, so the time is computed in 64 bits; a 32-bit product would
            // overflow at frame 2148.
            movie->addVideoFrame(MovieFixtures::codedFrame(kSize, 50 + i % 50), int64_t(i) * kScale / 30);
            // 1470 samples are 44100 / 30, the sound of one video frame, so sound and picture
            // advance together.
            movie->addSound(sound.data(), 1470);
            faces.append(TDFace());
            // By now 46 frames, about 1.5 s, have been handed over, with one face for each. The
            // track must be saved before ready is called, since the kill may follow at once and
            // recovery needs the track.
            if (i == 45) {
                take.saveTrack(name, faces);
                ready();
            }
            // Goes on recording slowly, so that the kill lands in the middle of a take.
            if (i > 45)
                usleep(20000);
        }
    }));

    EXPECT_EQ(firstFrameNumber(path), 100) << "the previous take stays";
    // Without these fragments the next open would have nothing to recover.
    ASSERT_TRUE(QFile::exists(MovieWriter::partialPath(path)));

    {
        // Opening alone does the recovery: the checks below run before a single frame is added.
        std::unique_ptr<TDPageMovie> next = TDPageMovie::open(path, format());
        ASSERT_TRUE(next);
        EXPECT_EQ(firstFrameNumber(path), 50) << "the killed take, recovered";
        EXPECT_EQ(PageTake::movieName(path), name);
        EXPECT_EQ(PageTake::trackName(take.trackPath()), name);
        // Abandoned without a close: the recovered take stays.
    }
    EXPECT_EQ(firstFrameNumber(path), 50);

    // This open finds the recovered take under the path and must leave it there until its own
    // close.
    std::unique_ptr<TDPageMovie> again = TDPageMovie::open(path, format());
    ASSERT_TRUE(again);
    writeTake(*again, 15, 0.5, 7);
    ASSERT_TRUE(again->close());
    EXPECT_EQ(firstFrameNumber(path), 7) << "a new take replaces the page's movie";
    EXPECT_FALSE(QFile::exists(MovieWriter::partialPath(path)));
}
