#include "FuzzFolder.h"

#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/EditedMovieSound.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/SoundReader.h"
#include "platform/movie/VideoFrameReader.h"

#include <QImage>

extern "C" {
#include <libavutil/log.h>
}

#include <sched.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void readSound(SoundReader &reader)
{
    std::vector<float> left(1024), right(1024);
    float *planes[] = {left.data(), right.data()};
    for (int i = 0; i < 4 && !reader.atEnd(); ++i)
        reader.read(planes, 1024);
    reader.seek(reader.duration() / 2);
    reader.read(planes, 512);
}

}

// Recordings, story movies and trailers are movie files that may be damaged or cut off: the
// box walker, the frame and sound readers and the edited movie over them must read any bytes
// without crashing, reading out of bounds or running away.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One core: the decoders then start no threads of their own, which under the sanitizers
    // cost more than decoding a small movie, and the harness leaves the other cores alone.
    static const bool pinned = [] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(0, sched_getcpu()), &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }();
    (void)pinned;
    // FFmpeg describes every damaged packet; thousands of lines a second slow the run down.
    static const bool quiet = [] {
        Ffmpeg::initialise(); // which sets the level the program logs at
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const QString path = writeInput(QStringLiteral("input.mov"), data, size);
    // Each reader opens and probes the file again, which costs more than reading it: one
    // reader an input, chosen by its length, keeps the harness quick.
    const SoundFormat format{22050, 2};
    switch (size % 4) {
    case 0:
        if (std::unique_ptr<MovieFile> movie = MovieFile::open(path)) {
            Ffmpeg::PacketPtr packet(av_packet_alloc());
            for (int i = 0; i < 64 && movie->readPacket(packet.get()); ++i)
                av_packet_unref(packet.get());
            (void)movie->wholeLength();
        }
        break;
    case 1:
        if (auto frames = VideoFrameReader::open(path, QSize(32, 24))) {
            const double duration = frames->movie().duration();
            frames->frameAt(0);
            frames->frameAt(duration / 2);
            frames->frameAt(0.01);
            frames->frameAt(duration + 1);
        }
        break;
    case 2:
        if (auto reader = SoundReader::open(path, format))
            readSound(*reader);
        break;
    default:
        if (std::optional<EditedMovie> edited = EditedMovie::fromFile(path)) {
            EditedMovieFrames frames(*edited);
            frames.frameAt(0);
            frames.frameAt(edited->duration() / 2);
            EditedMovieSound mixed(*edited, format);
            std::vector<float> left(2048), right(2048);
            float *planes[] = {left.data(), right.data()};
            mixed.read(planes, 2048);
        }
        break;
    }
    return 0;
}
