// Capture of a paced 30 fps 640x480 camera and a 44.1 kHz microphone for ten seconds, consumed
// the way the recorder consumes them (poll both, sleep a millisecond). Reports frames dropped,
// sound continuity, and the CPU time of the reading threads and of the decoding consumer.
// The stand-in camera delivers YUYV like a webcam; the cost of generating it is measured on
// its own and taken out, since a real device costs its reader nothing of the sort.
//
//   bench_capture [seconds]

#include "Measures.h"
#include "platform/capture/CameraCapture.h"
#include "platform/capture/CaptureClock.h"
#include "platform/capture/CaptureReader.h"
#include "platform/capture/MicrophoneCapture.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

const QString kCamera = QStringLiteral("testsrc2=size=640x480:rate=30,format=yuyv422");
const QString kMicrophone = QStringLiteral("sine=frequency=440:sample_rate=44100");

// Reader CPU for `packets` packets of an unpaced source: what the stand-in costs to generate.
double generationCpu(const QString &graph, AVMediaType type, int64_t packets)
{
    QString error;
    std::unique_ptr<CaptureReader> reader = CaptureReader::open({QStringLiteral("lavfi"), graph, {}}, type, 0, &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 0;
    }
    int64_t taken = 0;
    while (taken < packets && !reader->atEnd()) {
        if (reader->takePacket(100))
            ++taken;
    }
    const double cpu = reader->statistics().cpuSeconds;
    reader->stop();
    return cpu * double(packets) / double(std::max<int64_t>(taken, 1));
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;

    QString error;
    auto camera = CameraCapture::open({QStringLiteral("lavfi"), kCamera + QStringLiteral(",realtime"), {}}, QSize(640, 480), &error);
    if (!camera) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto microphone = MicrophoneCapture::open({QStringLiteral("lavfi"), kMicrophone + QStringLiteral(",arealtime"), {}}, 44100, 2, &error);
    if (!microphone) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    const double start = CaptureClock::now();
    const double consumerStart = threadCpu();
    int64_t frames = 0, soundFrames = 0;
    double firstFrame = -1, lastFrame = -1, maxFrameGap = 0;
    double nextSound = -1, maxSoundGap = 0;
    while (CaptureClock::now() - start < seconds) {
        while (std::optional<CapturedFrame> frame = camera->takeFrame()) {
            if (lastFrame >= 0)
                maxFrameGap = std::max(maxFrameGap, frame->timestamp - lastFrame);
            else
                firstFrame = frame->timestamp;
            lastFrame = frame->timestamp;
            ++frames;
        }
        while (std::optional<CapturedSound> sound = microphone->takeSound()) {
            if (nextSound >= 0)
                maxSoundGap = std::max(maxSoundGap, std::abs(sound->timestamp - nextSound));
            nextSound = sound->timestamp + sound->duration();
            soundFrames += sound->frameCount();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double wall = CaptureClock::now() - start;
    const double consumerCpu = threadCpu() - consumerStart;
    const CaptureReader::Statistics video = camera->statistics();
    const CaptureReader::Statistics sound = microphone->statistics();
    const int64_t decodeErrors = camera->decodeErrors() + microphone->decodeErrors();
    camera.reset();
    microphone.reset();

    const double videoGeneration = generationCpu(kCamera, AVMEDIA_TYPE_VIDEO, video.packets);
    const double soundGeneration = generationCpu(kMicrophone, AVMEDIA_TYPE_AUDIO, sound.packets);
    const double readers = video.cpuSeconds + sound.cpuSeconds;
    const double generation = videoGeneration + soundGeneration;
    const double span = lastFrame - firstFrame;

    std::printf("capture for %.2f s: camera 640x480 YUYV at 30 fps, microphone 44100 Hz stereo\n", wall);
    std::printf("  frames: %lld delivered over %.2f s (%.2f fps), %lld read, %lld dropped, %lld decode errors,"
                " longest gap %.1f ms\n",
                (long long)frames, span, frames > 1 ? (frames - 1) / span : 0.0, (long long)video.packets,
                (long long)video.dropped, (long long)decodeErrors, maxFrameGap * 1e3);
    std::printf("  sound: %.3f s delivered (%.3f s of wall time), %lld dropped, largest timestamp break %.2f ms\n",
                soundFrames / 44100.0, wall, (long long)sound.dropped, maxSoundGap * 1e3);
    std::printf("  reading threads: %.3f s CPU, %.2f%% of one core; of that the stand-in sources' own generation"
                " %.3f s; capture alone %.2f%%\n",
                readers, 100 * readers / wall, generation, 100 * std::max(0.0, readers - generation) / wall);
    std::printf("  consumer (decode to BGRA and float PCM): %.3f s CPU, %.2f%% of one core\n", consumerCpu,
                100 * consumerCpu / wall);
    return 0;
}
