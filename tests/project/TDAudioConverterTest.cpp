/*
 * Checks the converter that turns a movie's sound into AAC packets: the formats it settles on,
 * what it refuses, a whole conversion into a playable file, and its reports when input fails.
 * Conversion works by pulling: a test sets an input procedure and an output buffer list, and
 * convert calls the procedure for samples, passing on the caller's user pointer. The packet count
 * goes in as the room offered and comes back as the packets made. The buffer's byte size is
 * overwritten in the same way, so it is set again before the next call.
 */
#include "project/TDAudioConverter.h"

#include "platform/SystemLog.h"
#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieSound.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SoundReader.h"
#include "tests/support/MovieFixtures.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TDAudioConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemLog::setSink([this](const QString &line) { log << line; });
        MovieFixtures::Recipe recipe;
        ASSERT_EQ(MovieFixtures::write(dir.filePath("page.mov"), recipe), QString());
        movie = *EditedMovie::fromFile(dir.filePath("page.mov"));
    }
    // The sink set above holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { SystemLog::setSink({}); }

    QTemporaryDir dir;
    QStringList log;
    EditedMovie movie;
};

TEST_F(TDAudioConverterTest, StereoMovieGivesFramedAacAtItsRate)
{
    // Starts at a value other than 0, so the check below proves that success writes the status.
    int32_t status = 99;
    std::unique_ptr<TDAudioConverter> converter = TDAudioConverter::newAudioConverterWithMovie(&movie, &status);
    ASSERT_TRUE(converter);
    EXPECT_EQ(status, 0);
    const SoundStreamDescription &out = converter->outputFormat();
    EXPECT_EQ(out.formatID, fourCharCode("aac "));
    EXPECT_EQ(out.sampleRate, 44100.0);
    EXPECT_EQ(out.channelsPerFrame, 2u);
    EXPECT_EQ(out.framesPerPacket, 1024u);
    // AAC packets differ in size, so a caller can find them in the buffer only through their
    // descriptions.
    EXPECT_EQ(converter->formatRequiresPacketDescriptions(), 1);
    EXPECT_GT(converter->magicCookieSize(), 0u);
    EXPECT_EQ(converter->renderQuality(), 32768u);

    const SoundStreamDescription &in = converter->inputFormat();
    EXPECT_EQ(in.channelsPerFrame, 2u);
    // Four bytes are one float sample. The input comes as one plane per channel, so a frame is
    // counted within a single plane although there are two channels.
    EXPECT_EQ(in.bytesPerFrame, 4u);
    ASSERT_TRUE(converter->channelLayout());
    EXPECT_EQ(converter->channelLayout()->nb_channels, 2) << "the source is asked for the movie's own layout";

    uint32_t maximum = 0;
    uint32_t size = sizeof maximum;
    EXPECT_EQ(converter->getProperty(fourCharCode("xops"), &size, &maximum), 0);
    EXPECT_GE(maximum, 1024u);
}

TEST_F(TDAudioConverterTest, FewerOutputChannelsSetTheSourcesChannels)
{
    // Twelve silent channels for half a second, made by the ffmpeg program, which must be on the
    // path.
    const QString wide = dir.filePath("twelve.wav");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                           "aevalsrc=0|0|0|0|0|0|0|0|0|0|0|0:d=0.5:s=44100", "-c:a", "pcm_s16le", wide}),
              0);
    // 300 units at 600 to the second are 0.5 s, the length of the sound file.
    EditedMovie twelve = EditedMovie::still(QImage(640, 480, QImage::Format_ARGB32), 300);
    ASSERT_TRUE(twelve.insertSound(0, wide, 0, 300, 0));
    int32_t status = 0;
    std::unique_ptr<TDAudioConverter> converter = TDAudioConverter::newAudioConverterWithMovie(&twelve, &status);
    ASSERT_TRUE(converter) << status;
    EXPECT_EQ(converter->outputFormat().channelsPerFrame, 2u);
    // The input format follows the output's two channels, not the file's twelve, so whoever
    // supplies the samples has to deliver two planes.
    EXPECT_EQ(converter->inputFormat().channelsPerFrame, 2u);
    ASSERT_TRUE(converter->channelLayout());
    EXPECT_EQ(converter->channelLayout()->nb_channels, 2);
}

TEST_F(TDAudioConverterTest, RefusesWithoutMovieSoundOrConfiguration)
{
    int32_t status = 7;
    EXPECT_FALSE(TDAudioConverter::newAudioConverterWithMovie(nullptr, &status));
    EXPECT_EQ(status, 7) << "the status is left alone";
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first(), "Can't create an AudioConverter object, the Movie is invalid!\n");

    // A movie without sound is told apart from no movie at all: here the status is written, above
    // it keeps its 7.
    EditedMovie silent = EditedMovie::still(QImage(64, 48, QImage::Format_ARGB32), 600);
    EXPECT_FALSE(TDAudioConverter::newAudioConverterWithMovie(&silent, &status));
    EXPECT_EQ(status, SoundStatus::NoSound);

    std::unique_ptr<TDAudioConverter> converter = TDAudioConverter::newAudioConverterWithMovie(&movie, &status);
    ASSERT_TRUE(converter);
    // With an input procedure in place, the output buffer list is the only thing lacking when
    // convert is called.
    converter->setInputDataProc([](SoundConverter *, uint32_t *count, SoundBufferList *, SoundPacketDescription **, void *) {
        *count = 0;
        return int32_t(0);
    });
    uint32_t packets = 4;
    // The line from the null movie is still in the log; without this the count of one below would
    // fail.
    log.clear();
    EXPECT_EQ(converter->convert(&packets, nullptr, nullptr), -50) << "no output buffer list yet";
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first(), "The AudioConverter Object is Incorrectly Configured!\n");

    converter->reset();
    EXPECT_FALSE(converter->audioConverter());
    EXPECT_FALSE(converter->channelLayout());
    EXPECT_EQ(converter->magicCookieSize(), 0u);
    // After a reset, convert has to refuse with the same status as before it was configured,
    // although the input procedure was set once.
    EXPECT_EQ(converter->convert(&packets, nullptr, nullptr), -50);
}

// The exporter's sound path in small: extraction feeds the converter step by step alongside the
// frames, and the packets go into a movie that then plays the tone for the movie's length.
struct Export {
    EditedMovieSound *extraction = nullptr;
    // The planes live in the job because the converter reads them after the input procedure has
    // returned; locals there would be gone by then.
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);
    bool ended = false;
};

int32_t readAudio(SoundConverter *, uint32_t *count, SoundBufferList *data, SoundPacketDescription **, void *user)
{
    if (!user)
        return -50;
    auto *job = static_cast<Export *>(user);
    // No frames with status 0 tells the converter that the input is over. The read that sets the
    // flag may itself bring the last samples, so those are handed over first and the zero follows
    // on the next call.
    if (job->ended) {
        *count = 0;
        return 0;
    }
    float *planes[2] = {job->left.data(), job->right.data()};
    *count = uint32_t(job->extraction->read(planes, 4096, &job->ended));
    // One buffer per channel, each sample a 4-byte float: a full read of 4096 frames gives 16384
    // bytes in each.
    for (int c = 0; c < 2; ++c)
        data->buffers[size_t(c)] = SoundBuffer{1, *count * 4, planes[c]};
    return 0;
}

TEST_F(TDAudioConverterTest, ConvertsTheMovieSoundIntoAPlayableTrack)
{
    int32_t status = 0;
    std::unique_ptr<TDAudioConverter> converter = TDAudioConverter::newAudioConverterWithMovie(&movie, &status);
    ASSERT_TRUE(converter);
    converter->setInputDataProc(readAudio);
    EditedMovieSound extraction(movie, SoundFormat{44100, 2});
    Export job;
    job.extraction = &extraction;

    AVCodecParameters *parameters = avcodec_parameters_alloc();
    // The writer gets packets that are already encoded, so it needs the encoder's own parameters
    // to describe the track.
    ASSERT_TRUE(converter->audioConverter()->codecParameters(parameters));
    MovieWriter::Settings settings;
    settings.frameSize = QSize(160, 120);
    settings.sound = MovieWriter::Sound::EncodedPackets;
    settings.soundParameters = parameters;
    const QString path = dir.filePath("export.mov");
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);

    uint32_t maximum = 0;
    uint32_t size = sizeof maximum;
    converter->getProperty(fourCharCode("xops"), &size, &maximum);
    const uint32_t capacity = 4; // 2940 frames / 1024 + 2, as the first step asks
    // Room for the largest packet times the most packets asked for, so a call in the loops below
    // cannot run short of space.
    std::vector<uint8_t> buffer(size_t(maximum) * capacity);
    std::vector<SoundPacketDescription> descriptions(capacity);
    SoundBufferList output;
    output.buffers.push_back(SoundBuffer{2, uint32_t(buffer.size()), buffer.data()});
    converter->setOutputAudioBufferList(&output);

    int64_t produced = 0;
    int64_t packetsTotal = 0;
    // Fifteen frames of 40 units make 600 units, one second of picture, to match the sound.
    for (int frame = 1; frame <= 15; ++frame) {
        ASSERT_TRUE(writer->appendVideoFrame(MovieFixtures::codedFrame(settings.frameSize, frame), (frame - 1) * 40, 40));
        // Sound due by the end of this frame, less what is already made. Frame 1 wants about 2940
        // samples and asks for 2 + 2 = 4 packets; if all come, 4096 are made, and frame 2 wants
        // 5880 - 4096 = 1784 and asks for 1 + 2 = 3. The floor of 0 covers sound that has run
        // ahead of the picture.
        const int64_t wanted = std::max<int64_t>(0, int64_t(frame / 15.0 * 44100) - produced);
        uint32_t packets = std::min<uint32_t>(capacity, uint32_t(wanted / 1024 + 2));
        output.buffers[0].byteSize = uint32_t(buffer.size());
        converter->convert(&packets, descriptions.data(), &job);
        for (uint32_t p = 0; p < packets; ++p) {
            // A description with no frame count of its own stands for a full packet of 1024
            // frames.
            const SoundPacketDescription &d = descriptions[p];
            ASSERT_TRUE(writer->appendSoundPacket(buffer.data() + d.startOffset, int(d.byteSize),
                                                  int(d.variableFrames ? d.variableFrames : 1024)));
        }
        produced += int64_t(packets) * 1024;
        packetsTotal += packets;
    }
    // Past the end of the input the converter flushes what it holds, then makes nothing.
    for (int i = 0; i < 4; ++i) {
        uint32_t packets = capacity;
        output.buffers[0].byteSize = uint32_t(buffer.size());
        converter->convert(&packets, descriptions.data(), &job);
        for (uint32_t p = 0; p < packets; ++p)
            ASSERT_TRUE(writer->appendSoundPacket(buffer.data() + descriptions[p].startOffset,
                                                  int(descriptions[p].byteSize), int(descriptions[p].variableFrames)));
        packetsTotal += packets;
    }
    // Once everything is flushed, a further call must leave 0 here, which is how a caller knows
    // the sound is over.
    uint32_t none = capacity;
    converter->convert(&none, descriptions.data(), &job);
    EXPECT_EQ(none, 0u);
    ASSERT_TRUE(writer->close());
    avcodec_parameters_free(&parameters);
    // One second is 44100 / 1024 = 43.07 packets, so 44 are needed to cover it.
    EXPECT_GE(packetsTotal, 44);

    std::unique_ptr<SoundReader> reader = SoundReader::open(path, SoundFormat{44100, 2});
    ASSERT_TRUE(reader);
    std::vector<float> left(4096), right(4096);
    float *planes[2] = {left.data(), right.data()};
    int64_t samples = 0;
    double squares = 0;
    while (int got = reader->read(planes, 4096)) {
        for (int i = 0; i < got; ++i)
            squares += double(left[i]) * left[i];
        samples += got;
    }
    EXPECT_LE(std::llabs(samples - 44100), 1024) << samples;
    // A sine of amplitude 0.5 has a root mean square of 0.5 / √2, about 0.354. Silence or gaps in
    // the track would pull the figure down.
    EXPECT_NEAR(std::sqrt(squares / samples), 0.5 / std::sqrt(2.0), 0.05);
}

}

namespace {
// An input that delivers one good batch of a tone, then fails in the way `failure` says.
struct FailingInput {
    // Status makes the second call return an error; MissingPlane makes it report success but hand
    // over a null right channel.
    enum class Failure { Status, MissingPlane } failure;
    int calls = 0;
    std::vector<float> samples = std::vector<float>(4096, 0.25f);
};

int32_t failingInput(SoundConverter *, uint32_t *count, SoundBufferList *data, SoundPacketDescription **, void *user)
{
    auto *input = static_cast<FailingInput *>(user);
    // The count goes up on every call, whichever failure is chosen, because it stands first in the
    // condition.
    if (input->calls++ > 0 && input->failure == FailingInput::Failure::Status)
        return -50;
    *count = 4096;
    // The count was already raised above, so it is 1 during the good first batch and 2 in the
    // second call.
    const bool broken = input->calls > 1;
    data->buffers[0] = SoundBuffer{1, 4096 * 4, input->samples.data()};
    data->buffers[1] = SoundBuffer{1, 4096 * 4, broken ? nullptr : input->samples.data()};
    return 0;
}
}

// Zero packets with status 0 is the end of the sound to a caller, so neither a small buffer nor
// an error may look like that, and packets copied before an error are counted, not lost.
TEST_F(TDAudioConverterTest, ErrorsAreNeverTakenForTheEndAndCountWhatWasWritten)
{
    for (const FailingInput::Failure failure : {FailingInput::Failure::Status, FailingInput::Failure::MissingPlane}) {
        SCOPED_TRACE(int(failure));
        int32_t status = 0;
        std::unique_ptr<TDAudioConverter> converter = TDAudioConverter::newAudioConverterWithMovie(&movie, &status);
        ASSERT_TRUE(converter);
        converter->setInputDataProc(failingInput);
        // New for each kind of failure, so its count starts at 0 and the first batch is good
        // again.
        FailingInput input{failure};
        std::vector<uint8_t> buffer(64 * 1024);
        std::vector<SoundPacketDescription> descriptions(16);
        SoundBufferList output;
        // Four bytes are too few for a packet of this tone, which forces the error for a small
        // buffer.
        output.buffers.push_back(SoundBuffer{2, 4, buffer.data()});
        converter->setOutputAudioBufferList(&output);

        uint32_t packets = 1;
        EXPECT_EQ(converter->convert(&packets, descriptions.data(), &input), SoundStatus::OutputBufferTooSmall);
        EXPECT_EQ(packets, 0u);
        EXPECT_EQ(output.buffers[0].byteSize, 0u);

        // The packet that did not fit is still there; the next batch of input then fails.
        packets = 16;
        output.buffers[0].byteSize = uint32_t(buffer.size());
        EXPECT_NE(converter->convert(&packets, descriptions.data(), &input), SoundStatus::Ok);
        // 4096 frames are four packets' worth, but the encoder may still be holding the last back
        // when the input fails, so three is the floor.
        ASSERT_GE(packets, 3u) << "the first batch's packets";
        uint32_t described = 0;
        for (uint32_t p = 0; p < packets; ++p) {
            // Packets lie back to back: with sizes of 200 and 180 bytes, the third would start at
            // 380. The sum of them all must also be the byte size reported, error or not.
            EXPECT_EQ(descriptions[p].startOffset, described);
            described += descriptions[p].byteSize;
        }
        EXPECT_EQ(output.buffers[0].byteSize, described);
    }
}
