/*
 * Writes small movies, then reads them back as packets, pictures and sound to check their counts,
 * times, colours and levels. Video times are in 600ths of a second: a frame of 20 lasts 1/30 s,
 * one of 40 lasts 1/15 s. A movie being written lives under a partial name and takes its own name
 * at a successful close(), which is what the tests of abandoned, failed and killed writers rest
 * on. Numbered pictures let a frame be recognised after coding.
 */
#include "platform/SystemLog.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SoundReader.h"
#include "platform/movie/VideoFrameReader.h"
#include "tests/support/MovieFixtures.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stays all zero when the movie can't be opened, so a failed open shows up as a wrong count in the
// caller's expectation.
struct PacketCounts {
    int video = 0;
    int keyFrames = 0;
    int64_t videoEnd = 0; // the track's duration, in 600ths
};

// Counts the packets in the container without decoding them, so it tells what was stored, whatever
// a decoder would make of it.
PacketCounts countPackets(const QString &path)
{
    PacketCounts counts;
    std::unique_ptr<MovieFile> movie = MovieFile::open(path);
    if (!movie)
        return counts;
    const int stream = movie->videoStream();
    // The track counts in its own time base. In 600ths its length compares directly with the
    // stamps given to the writer: 30 frames of 20 make 600.
    counts.videoEnd = av_rescale_q(movie->stream(stream)->duration, movie->stream(stream)->time_base, AVRational{1, 600});
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    while (movie->readPacket(packet.get())) {
        if (packet->stream_index == stream) {
            ++counts.video;
            counts.keyFrames += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        }
        // One packet serves the whole loop, so its hold on the data is given up each time round,
        // for packets of the other streams too.
        av_packet_unref(packet.get());
    }
    return counts;
}

// Decodes the whole sound at 44.1 kHz stereo and returns the samples per channel, or -1 when no
// reader can be opened, in which case `rms` is left as it was. The level is taken from the left
// channel alone.
int64_t soundSamples(const QString &path, double *rms = nullptr)
{
    std::unique_ptr<SoundReader> reader = SoundReader::open(path, SoundFormat{44100, 2});
    if (!reader)
        return -1;
    std::vector<float> left(4096), right(4096);
    float *planes[2] = {left.data(), right.data()};
    int64_t total = 0;
    double squares = 0;
    int measured = 0;
    while (int got = reader->read(planes, 4096)) {
        // Samples 0 to 4410, the first tenth of a second, are left out of the level so that the
        // way the sound starts doesn't weigh on it. At most 22050 samples, half a second, are then
        // measured, while `total` counts on to the end.
        for (int i = 0; i < got; ++i, ++total)
            if (total > 4410 && measured < 22050) {
                squares += double(left[i]) * left[i];
                ++measured;
            }
    }
    // A sound too short to reach the measured part gives 0 here instead of a division by zero.
    if (rms)
        *rms = measured ? std::sqrt(squares / measured) : 0;
    return total;
}

// Each test gets a fresh fixture and so a directory of its own, removed with its contents
// afterwards. That is why tests can use the same file names.
class MovieWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

using MovieFixtures::killWriterAfter;

TEST_F(MovieWriterTest, WrittenMovieReadsBackFrameForFrame)
{
    const QString path = file("page.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 30;
    ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
    EXPECT_FALSE(QFile::exists(MovieWriter::partialPath(path)));

    QString error;
    std::unique_ptr<MovieFile> movie = MovieFile::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_NEAR(movie->duration(), 1.0, 0.03);
    EXPECT_EQ(movie->naturalSize(), QSize(160, 120));
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasSound());
    EXPECT_EQ(movie->stream(movie->videoStream())->time_base.den, 600);

    const PacketCounts counts = countPackets(path);
    EXPECT_EQ(counts.video, 30);
    // The recipe's key frame interval is left alone here, and each frame is then expected to be a
    // key frame. With an interval of 10, as a later test sets, 90 frames give 9.
    EXPECT_EQ(counts.keyFrames, 30);
    EXPECT_EQ(counts.videoEnd, 600) << "the last frame keeps its length";

    double rms = 0;
    const int64_t samples = soundSamples(path, &rms);
    // The allowance of 1024 samples is the length of one AAC frame, about 23 ms at 44.1 kHz.
    EXPECT_LE(std::llabs(samples - 44100), 1024) << samples;
    // A sine with a peak of 0.5 has an rms of 0.5 / sqrt(2), about 0.354. Silence or a badly
    // scaled tone falls outside the tolerance.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05) << "the tone survives";

    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    for (int i = 0; i < 30; ++i) {
        // Asking 0.01 s into a frame keeps rounding from bringing up the one before: frame 3
        // starts at 0.1 s and is asked for at 0.11 s.
        const QImage frame = reader->frameAt(i / 30.0 + 0.01);
        ASSERT_EQ(frame.format(), QImage::Format_ARGB32);
        EXPECT_EQ(MovieFixtures::frameNumber(frame), i) << "at frame " << i;
    }
    // Thirty reads in rising order are served by decoding forward alone. The count is checked
    // before the jump to 5.0 s, which is not held to it.
    EXPECT_EQ(reader->seekCount(), 0);
    EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(5.0)), 29) << "past the end the last frame shows";
}

// Written pictures come back in their own colours: no shift of range or matrix, the chroma
// planes neither swapped nor misplaced. The top and bottom halves differ, so a plane read with
// the wrong rows shows; pictures of the movie's size and ones scaled to it take either road.
TEST_F(MovieWriterTest, ColoursComeBackAsTheyWereWritten)
{
    struct Pair {
        QColor top, bottom;
    };
    const Pair pairs[] = {{Qt::black, Qt::white},           {QColor(128, 128, 128), QColor(16, 16, 16)},
                          {QColor(230, 30, 30), QColor(30, 30, 230)}, {QColor(30, 200, 40), QColor(230, 190, 160)},
                          {QColor(250, 240, 20), QColor(90, 40, 140)}};
    for (const QSize size : {QSize(640, 480), QSize(90, 50)}) {
        // A source of the movie's size goes in as it is, one of twice the size has to be halved.
        // The four movies share one path, so each later one also replaces a finished movie.
        for (const QSize source : {size, size * 2}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " from " << source.width());
            const QString path = file("colours.mov");
            MovieWriter::Settings settings;
            settings.frameSize = size;
            settings.sound = MovieWriter::Sound::None;
            std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
            ASSERT_TRUE(writer);
            for (size_t i = 0; i < std::size(pairs); ++i) {
                QImage frame(source, QImage::Format_ARGB32_Premultiplied);
                frame.fill(pairs[i].bottom);
                // The painter is a temporary and ends with this statement, so nothing is still
                // painting on the picture when it goes to the writer.
                QPainter(&frame).fillRect(0, 0, source.width(), source.height() / 2, pairs[i].top);
                ASSERT_TRUE(writer->appendVideoFrame(frame, int64_t(i) * 40, 40));
            }
            ASSERT_TRUE(writer->close());
            std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
            ASSERT_TRUE(reader);
            for (size_t i = 0; i < std::size(pairs); ++i) {
                // Pair i shows from i * 40 for 40 units: pair 2 starts at 80 / 600 = 0.133 s and
                // is read at 0.143 s, well inside its 0.067 s.
                const QImage frame = reader->frameAt(double(i) * 40 / 600 + 0.01);
                ASSERT_EQ(frame.size(), size);
                // The rows lie in the middle of each half, away from the edge where coding can
                // blend the two colours: of 480 rows, 120 and 360 are read and the edge is at 240.
                for (const auto &[row, colour] : {std::pair{size.height() / 4, pairs[i].top},
                                                  std::pair{size.height() * 3 / 4, pairs[i].bottom}}) {
                    const QColor read = frame.pixelColor(size.width() / 2, row);
                    // Four levels of 255 allow for rounding and lossy coding, yet are too few to
                    // hide a mistaken range, which would turn black into about 16.
                    EXPECT_NEAR(read.red(), colour.red(), 4) << "pair " << i << " row " << row;
                    EXPECT_NEAR(read.green(), colour.green(), 4) << "pair " << i << " row " << row;
                    EXPECT_NEAR(read.blue(), colour.blue(), 4) << "pair " << i << " row " << row;
                }
            }
        }
    }
}

// A second of small frames with the sound given, in a movie written with `settings`.
void writeSecondWithSound(const QString &path, MovieWriter::Settings settings, std::vector<float> &left,
                          std::vector<float> &right)
{
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The settings are a copy, and the caller's own stay
    // unchanged.
    settings.frameSize = QSize(64, 48);
    settings.preset = "ultrafast";
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);
    // Fifteen frames make exactly one second: the last starts at 14 * 40 = 560 and lasts as long
    // as the one before it, which ends the video at 600.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), i * 40));
    const float *planes[2] = {left.data(), right.data()};
    // One count serves both planes, so `right` must hold at least as many samples as `left`.
    ASSERT_TRUE(writer->appendSoundPlanes(planes, int(left.size())));
    ASSERT_TRUE(writer->close());
}

// Two seconds of sound are given to one second of video. With the cut about 44100 samples come
// back, without it about 88200, so either result is far from being taken for the other.
TEST_F(MovieWriterTest, SoundIsCutAtTheVideosEndOnlyWhenAsked)
{
    for (bool cut : {true, false}) {
        const QString path = file(cut ? "cut.mov" : "whole.mov");
        MovieWriter::Settings settings;
        settings.cutSoundAtVideoEnd = cut;
        std::vector<float> left(88200), right(88200);
        MovieFixtures::tone(left.data(), right.data(), 88200, 0, 300);
        ASSERT_NO_FATAL_FAILURE(writeSecondWithSound(path, settings, left, right));
        const int64_t samples = soundSamples(path);
        if (cut)
            EXPECT_LE(std::llabs(samples - 44100), 1024) << samples;
        else
            EXPECT_LE(std::llabs(samples - 88200), 1024) << samples;
    }
}

// A sound's moment in the movie is its moment in what was given, whatever the encoder's
// priming, in a movie with a header and in a recording written fragment by fragment alike.
TEST_F(MovieWriterTest, SoundIsHeardWhenItWasGiven)
{
    for (bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "fragmented" : "whole");
        const QString path = file(fragmented ? "fragments.mov" : "whole.mov");
        MovieWriter::Settings settings;
        settings.fragmented = fragmented;
        // Silence, then a tone from half a second on.
        std::vector<float> left(44100, 0.0f), right(44100, 0.0f);
        MovieFixtures::tone(left.data() + 22050, right.data() + 22050, 22050, 0, 1000);
        ASSERT_NO_FATAL_FAILURE(writeSecondWithSound(path, settings, left, right));

        std::unique_ptr<SoundReader> reader = SoundReader::open(path, SoundFormat{44100, 1});
        ASSERT_TRUE(reader);
        std::vector<float> heard(44100);
        float *plane[1] = {heard.data()};
        ASSERT_EQ(reader->read(plane, 44100), 44100);
        // The first sample louder than 0.25 marks the start of the tone. The threshold passes over
        // faint coding noise in the silence, and the distance from the beginning is the sample's
        // place in the movie.
        const auto loud = std::find_if(heard.begin(), heard.end(), [](float level) { return std::abs(level) > 0.25f; });
        ASSERT_NE(loud, heard.end());
        // Within a millisecond, the tone's own rise.
        EXPECT_NEAR(double(loud - heard.begin()), 22050.0, 44.1);
    }
}

TEST_F(MovieWriterTest, FramesLastUntilTheNextOne)
{
    const QString path = file("uneven.mov");
    MovieWriter::Settings settings;
    settings.frameSize = QSize(64, 48);
    settings.sound = MovieWriter::Sound::None;
    // Longer than the eight frames written, so some of them have to be coded from others, and the
    // key frames counted below must be fewer than eight.
    settings.keyFrameInterval = 12;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);
    // Times of a 1/15 s step summed in doubles: 40, 80, ..., 239, 279.
    const int64_t stamps[] = {0, 40, 80, 120, 160, 200, 239, 279};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), stamps[i]));
    // A stamp equal to the last one is refused too, not just an earlier one. The refusal is
    // remembered: close() then fails and no movie appears, which is why the second half starts a
    // new writer.
    EXPECT_FALSE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, 9), 279)) << "times must rise";
    EXPECT_FALSE(writer->close());
    EXPECT_FALSE(QFile::exists(path));

    writer = MovieWriter::create(path, settings);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), stamps[i]));
    ASSERT_TRUE(writer->close());
    const PacketCounts counts = countPackets(path);
    EXPECT_EQ(counts.video, 8);
    EXPECT_LT(counts.keyFrames, 8);
    // The last gap is 279 - 239 = 40, so the final frame runs from 279 to 319.
    EXPECT_EQ(counts.videoEnd, 279 + 40) << "the last frame lasts as long as the one before";
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    // Frame 5 holds from 200 up to, but not including, 239. One unit decides which picture shows,
    // so a reader or writer that moved the stamps to an even grid of 40 would still show frame 5
    // at 239.
    EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(238 / 600.0)), 5);
    EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(239 / 600.0)), 6);
}

// A link planted under the unfinished movie's name (or the movie's own) leads the writing
// nowhere else: it is replaced, and the file it names stays as it was.
TEST_F(MovieWriterTest, ALinkInTheWayIsReplacedNotWrittenThrough)
{
    const QString outside = file("letter.txt");
    QFile letter(outside);
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write("the family's letter");
    letter.close();
    const QString path = file("0.mov");
    // The third entry is a mark and not a path to use: its ending tells the loop to plant, under
    // the partial name, a link to a file in a directory that doesn't exist.
    for (const QString &link : {MovieWriter::partialPath(path), path, MovieWriter::partialPath(path) + "-dangling"}) {
        SCOPED_TRACE(link.toStdString());
        // A round leaves its finished movie behind, and QFile::link doesn't replace an existing
        // file, so both names are cleared first. Removing a link takes the link and leaves its
        // target.
        QFile::remove(path);
        QFile::remove(MovieWriter::partialPath(path));
        const QString planted = link.endsWith("-dangling") ? MovieWriter::partialPath(path) : link;
        ASSERT_TRUE(QFile::link(link.endsWith("-dangling") ? file("nowhere/new.mov") : outside, planted));
        MovieWriter::Settings settings;
        settings.frameSize = QSize(64, 48);
        settings.sound = MovieWriter::Sound::None;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), i * 40));
        ASSERT_TRUE(writer->close());
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(countPackets(path).video, 3);
    }
    // The letter is read once after all the rounds, since a write through the link in any of them
    // would have changed it.
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    EXPECT_EQ(letter.readAll(), QByteArray("the family's letter"));
    EXPECT_FALSE(QFileInfo::exists(file("nowhere")));
}

TEST_F(MovieWriterTest, BadFilesGiveErrorsNotMovies)
{
    const QString good = file("good.mov");
    ASSERT_EQ(MovieFixtures::write(good, MovieFixtures::Recipe{}), QString());
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();

    // The file closes when `out` goes out of scope, so the content is on disk by the time a caller
    // uses the returned name.
    auto make = [&](const char *name, const QByteArray &content) {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return out.fileName();
    };
    const QString truncated = make("truncated.mov", bytes.left(bytes.size() / 2));
    // With its index in front (as other tools write it) a cut file still has a header.
    const QString frontIndexed = file("front.mov");
    // Copies the streams without coding them again and moves the index to the front. This needs
    // the ffmpeg program on the search path; if it can't be started the result is not 0 and the
    // test stops here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), good,
                                                           QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"),
                                                           QStringLiteral("faststart"), frontIndexed}), 0);
    // The uncut copy has to open, so that the refusal of the shortened one can be put down to the
    // cut.
    ASSERT_TRUE(MovieFile::open(frontIndexed));
    QFile front(frontIndexed);
    ASSERT_TRUE(front.open(QIODevice::ReadOnly));
    const QString frontTruncated = make("front-truncated.mov", front.readAll().chopped(2000));
    const QString text = make("notes.txt", "These are not the pictures you are looking for.\n");
    const QString textAsMovie = make("notes.mov", "Plain text dressed as a movie.\n");
    const QString empty = make("empty.mov", QByteArray());
    // The last case is a directory, a path that exists and still can't be read as a movie. Each
    // case must be refused by all three ways of opening, and MovieFile must also say why.
    const QString cases[] = {file("missing.mov"), truncated, frontTruncated, text, textAsMovie, empty, dir.path()};
    for (const QString &path : cases) {
        QString error;
        EXPECT_FALSE(MovieFile::open(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
        EXPECT_FALSE(VideoFrameReader::open(path)) << path.toStdString();
        EXPECT_FALSE(SoundReader::open(path, SoundFormat{})) << path.toStdString();
    }
}

TEST_F(MovieWriterTest, FailedWriteLeavesTheExistingMovie)
{
    const QString path = file("page.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 10;
    ASSERT_EQ(MovieFixtures::write(path, recipe), QString());

    {
        // Abandoned half-way: the writer goes without close().
        MovieWriter::Settings settings;
        settings.frameSize = recipe.size;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(recipe.size, 100 + i), i * 20));
    }
    // Ten packets mean the old movie, since the abandoned writer was given only five frames.
    EXPECT_EQ(countPackets(path).video, 10);
    EXPECT_FALSE(QFile::exists(MovieWriter::partialPath(path)));

    // The disk fills up while writing (a file size limit in a child process).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit raises SIGXFSZ, which would end the process. With the signal
        // ignored the write itself fails, and the writer has to notice and report it. Both
        // settings hold in the child alone, so the parent can go on writing.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        MovieFixtures::Recipe big = recipe;
        big.frames = 300;
        const QString error = MovieFixtures::write(path, big);
        // Leaves at once, without returning into the test framework. A normal return would destroy
        // the child's copy of the fixture and with it the directory the parent still looks into.
        // Status 0 means that the write reported an error.
        _exit(error.isEmpty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write reports an error";
    EXPECT_EQ(countPackets(path).video, 10);
    // Frame 6 starts at 6 * 20 / 600 = 0.2 s, so the old movie still has its pictures and not just
    // its packet count.
    EXPECT_EQ(MovieFixtures::frameNumber(VideoFrameReader::open(path)->frameAt(0.2)), 6);
}

TEST_F(MovieWriterTest, KilledRecordingKeepsItsFragments)
{
    const QString path = file("recording.mov");
    killWriterAfter(path, 41);

    EXPECT_FALSE(QFile::exists(path)) << "nothing is put in place before a close";
    const QString partial = MovieWriter::partialPath(path);
    QString error;
    std::unique_ptr<MovieFile> movie = MovieFile::open(partial, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_TRUE(movie->hasSound());
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(partial);
    ASSERT_TRUE(reader);
    // The last few frames are not asked for: what was still being gathered into a fragment when
    // the writer died is lost, and only finished fragments can be counted on.
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(i / 30.0 + 0.01)), i);
}

}

namespace {

// A microphone's sound as decoded frames (16-bit mono at 48 kHz), written as AAC and as the
// IMA 4:1 fallback: both come back as a second of sound at the movie's format.
TEST_F(MovieWriterTest, DeviceSoundIsConvertedForEitherCodec)
{
    for (MovieWriter::Sound codec : {MovieWriter::Sound::Aac, MovieWriter::Sound::ImaAdpcm}) {
        const QString path = file(codec == MovieWriter::Sound::Aac ? "aac.mov" : "ima.mov");
        MovieWriter::Settings settings;
        settings.frameSize = QSize(64, 48);
        settings.preset = "ultrafast";
        settings.sound = codec;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
        ASSERT_TRUE(writer);
        Ffmpeg::FramePtr pcm = Ffmpeg::makeFrame();
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, i), i * 20));
            // The one frame is used again each round. Unreferencing drops its buffer and resets
            // its fields, so format, rate, length and layout are set anew before
            // av_frame_get_buffer, which works out the buffer's size from them.
            av_frame_unref(pcm.get());
            pcm->format = AV_SAMPLE_FMT_S16;
            pcm->sample_rate = 48000;
            // At 48 kHz 1600 samples last 1/30 s, the same as a video frame of 20. Thirty rounds
            // give 48000 samples, which come back as about 44100 at the rate they are read in.
            pcm->nb_samples = 1600;
            av_channel_layout_default(&pcm->ch_layout, 1);
            ASSERT_GE(av_frame_get_buffer(pcm.get(), 0), 0);
            auto *samples = reinterpret_cast<int16_t *>(pcm->data[0]);
            // The phase counts from the start of the movie, i * 1600 + s, so the 500 Hz tone runs
            // on without a jump from one frame to the next.
            for (int s = 0; s < 1600; ++s)
                samples[s] = int16_t(12000 * std::sin(2 * M_PI * 500 * (i * 1600 + s) / 48000.0));
            ASSERT_TRUE(writer->appendSound(pcm.get()));
        }
        ASSERT_TRUE(writer->close());
        std::unique_ptr<MovieFile> movie = MovieFile::open(path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->soundTrack()->codec, codec == MovieWriter::Sound::Aac ? "aac" : "adpcm_ima_qt");
        double rms = 0;
        EXPECT_LE(std::llabs(soundSamples(path, &rms) - 44100), 1024);
        // A peak of 12000 out of 32768 is 0.37, an rms of about 0.26. The floor of 0.15 leaves
        // room for a lower level after mono becomes stereo, while lost sound would give 0.
        EXPECT_GT(rms, 0.15);
    }
}

}

namespace {

// A movie with a key frame every tenth frame: jumps back and far ahead go through a key frame and
// still land on the exact frame; steps ahead under half a second decode on without seeking.
TEST_F(MovieWriterTest, RandomAccessInAMovieWithFewKeyFrames)
{
    const QString path = file("gop.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 90;
    recipe.keyFrameInterval = 10;
    recipe.soundSeconds = 0;
    ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
    EXPECT_EQ(countPackets(path).keyFrames, 9);

    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    struct Step {
        int frame;
        bool seeks;
    };
    // Half a second is 15 frames. From 5 to 14 is 9 ahead and decodes on; from 14 to 85 is 71
    // ahead and seeks. Going back seeks even for one frame, as from 12 to 11, because decoding
    // runs only forward. From 11 to 13 passes over 12 without a seek.
    const Step steps[] = {{2, false}, {5, false}, {14, false}, {85, true}, {86, false}, {12, true},
                          {11, true}, {13, false}, {79, true}, {0, true}, {89, true}};
    int seeks = 0;
    for (const Step &step : steps) {
        EXPECT_EQ(MovieFixtures::frameNumber(reader->frameAt(step.frame / 30.0 + 0.001)), step.frame);
        // The expected seeks are summed along the way, so a seek too many or too few shows at the
        // step that caused it.
        seeks += step.seeks ? 1 : 0;
        EXPECT_EQ(reader->seekCount(), seeks) << "after frame " << step.frame;
    }
}

}

namespace {

// Gathers the lines logged during a test in `log`, so that a test can count them.
class RecoveryTest : public MovieWriterTest
{
protected:
    void SetUp() override { SystemLog::setSink([this](const QString &line) { log << line; }); }
    // The sink holds a pointer to this fixture and has to go before the fixture does, or a later
    // line would be added to a list that no longer exists.
    void TearDown() override { SystemLog::setSink({}); }

    QStringList log;
};

}

// What a dead writer left is for its caller to settle (a page's take has its own rule): a new
// writer of the same movie never puts it in place, and the movie there stays until the new
// one closes.
TEST_F(RecoveryTest, ANewWriterNeverPutsWhatADeadOneLeftInPlace)
{
    const QString path = file("Movie.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 90;
    // Numbering from 100 tells this movie from the killed recording, whose pictures count from 0.
    recipe.firstNumber = 100;
    ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
    killWriterAfter(path, 45);
    MovieWriter::Settings settings;
    settings.frameSize = QSize(160, 120);
    settings.sound = MovieWriter::Sound::None;
    settings.preset = "ultrafast";
    {
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
        ASSERT_TRUE(writer);
        EXPECT_EQ(MovieFixtures::frameNumber(VideoFrameReader::open(path)->frameAt(0.01)), 100);
        // Abandoned: the movie there stays, and nothing of either writer is left.
    }
    EXPECT_EQ(MovieFixtures::frameNumber(VideoFrameReader::open(path)->frameAt(0.01)), 100);
    EXPECT_FALSE(QFile::exists(MovieWriter::partialPath(path)));
}

// Sizes and lengths that a hostile header could push onto every reader are refused past the
// limit, each refusal logged once; at the limit the movie plays.
using MovieLimitsTest = RecoveryTest;
TEST_F(MovieLimitsTest, MoviesAreReadUpToFourThousandPixelsAndADay)
{
    const int side = MovieFile::kMaximumSide;
    // Each side is tried alone, at the limit and two past it, with the other at 16, so a check
    // that looked at only one side would be found out.
    for (const QSize size : {QSize(side, 16), QSize(16, side), QSize(side + 2, 16), QSize(16, side + 2)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QString path = file("big.mov");
        MovieFixtures::Recipe recipe;
        recipe.size = size;
        recipe.frames = 2;
        recipe.soundSeconds = 0;
        // Writing succeeds even past the limit, so the refusal below comes from reading.
        ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
        // Lines logged while writing are dropped, and the count is taken before any further open,
        // so it covers exactly one.
        log.clear();
        const bool within = size.width() <= side && size.height() <= side;
        QString error;
        EXPECT_EQ(bool(MovieFile::open(path, &error)), within);
        EXPECT_EQ(log.size(), within ? 0 : 1);
        if (within) {
            EXPECT_EQ(VideoFrameReader::open(path)->frameAt(0).size(), size);
            // Nor is a reader asked for frames past the limit.
            EXPECT_FALSE(VideoFrameReader::open(path, size + QSize(2, 2)));
        } else {
            // The limit is spelled out here, so a change of kMaximumSide needs a change of this
            // text too.
            EXPECT_TRUE(error.contains(QLatin1String("4096"))) << error.toStdString();
        }
    }

    // The movie header's length, in its own time scale.
    const QString path = file("long.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 2;
    ASSERT_EQ(MovieFixtures::write(path, recipe), QString());
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The offsets below count from the four letters of the box's name. Name, version with flags,
    // and two times take 4 bytes each, which puts the time scale at 16 and the length at 20. This
    // is the layout with 32-bit times.
    const qsizetype header = bytes.indexOf("mvhd");
    ASSERT_GT(header, 0);
    const quint32 timeScale = qFromBigEndian<quint32>(bytes.constData() + header + 16);
    for (const qint64 seconds : {qint64(MovieFile::kMaximumSeconds), qint64(MovieFile::kMaximumSeconds) + 1}) {
        SCOPED_TRACE(seconds);
        QByteArray patched = bytes;
        // The length is stored in units of the time scale: at a scale of 1000, 10 s would be
        // 10000. The product has to fit in 32 bits, or the cast would cut it short.
        qToBigEndian<quint32>(quint32(seconds * timeScale), patched.data() + header + 20);
        const QString longPath = file("claims.mov");
        QFile out(longPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(patched);
        // Closed by hand because the movie is opened by name while `out` still exists, and
        // unwritten bytes would be missing from it.
        out.close();
        log.clear();
        std::unique_ptr<MovieFile> movie = MovieFile::open(longPath);
        const bool within = seconds <= MovieFile::kMaximumSeconds;
        EXPECT_EQ(bool(movie), within);
        EXPECT_EQ(log.size(), within ? 0 : 1);
        if (movie) {
            // The file still holds just two frames, so a length this great shows that the duration
            // follows the header.
            EXPECT_DOUBLE_EQ(movie->duration(), double(seconds));
        }
    }
}
