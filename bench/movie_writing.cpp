// Writing 640x480 all-key-frame H.264 with AAC sound through MovieWriter, side by side with the
// ffmpeg command line encoding the same raw frames and sound with the same settings.
#include "platform/movie/MovieWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <vector>

// Draws all the frames and a stereo tone first, then encodes them twice: in this process through
// the writer, and in a child process from raw files of the same pictures and samples. CPU time is
// user plus system time. For this process it is a difference, since drawing has already used some;
// for children it is a plain total, since ffmpeg is the only one run.
static double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const QSize size(640, 480);
    const int fps = 30;
    QTemporaryDir dir;

    // Moving content, so the encoder has real work on every frame.
    std::vector<QImage> images;
    // Every picture is kept in memory, about 1.2 MB each, so that drawing stays out of both
    // timings; 300 frames take some 369 MB.
    for (int i = 0; i < frames; ++i) {
        QImage image(size, QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor::fromHsv((i * 3) % 360, 200, 220));
        gradient.setColorAt(1, QColor::fromHsv((i * 3 + 180) % 360, 200, 80));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(80 + (i * 7) % 480, 240 + int(120 * std::sin(i / 10.0))), 60, 60);
        painter.end();
        images.push_back(image);
    }
    const int samples = frames * 44100 / fps;
    std::vector<float> left(samples), right(samples), interleaved(size_t(samples) * 2);
    for (int s = 0; s < samples; ++s) {
        left[s] = right[s] = 0.4f * float(std::sin(2 * M_PI * 440 * s / 44100.0));
        interleaved[2 * size_t(s)] = interleaved[2 * size_t(s) + 1] = left[s];
    }

    // ARGB32 pixels lie in memory as B, G, R, A on a little-endian machine, which is ffmpeg's
    // bgra. A row is 640 x 4 = 2560 bytes with no padding, so whole images can be written back to
    // back.
    QFile raw(dir.filePath("frames.bgra"));
    raw.open(QIODevice::WriteOnly);
    for (const QImage &image : images)
        raw.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    raw.close();
    QFile pcm(dir.filePath("sound.f32"));
    pcm.open(QIODevice::WriteOnly);
    pcm.write(reinterpret_cast<const char *>(interleaved.data()), qint64(interleaved.size() * sizeof(float)));
    pcm.close();

    MovieWriter::Settings settings;
    settings.frameSize = size;
    // Matches -g 1 in the ffmpeg arguments. Preset and quality are passed on from these settings,
    // but the frame size is spelled out again there and must change in both places.
    settings.keyFrameInterval = 1;
    if (argc > 2)
        settings.preset = argv[2];
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    timer.start();
    QString error;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(dir.filePath("ours.mov"), settings, &error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // 30 divides 44100 exactly, giving 1470 samples a frame. With a rate that does not, rounding
    // down would leave the sound ever shorter than the picture.
    const int perFrame = 44100 / fps;
    for (int i = 0; i < frames; ++i) {
        writer->appendVideoFrame(images[size_t(i)], int64_t(i) * 600 / fps, 600 / fps);
        const float *planes[2] = {left.data() + size_t(i) * perFrame, right.data() + size_t(i) * perFrame};
        writer->appendSoundPlanes(planes, perFrame);
    }
    if (!writer->close(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double ours = timer.nsecsElapsed() / 1e9;
    const double oursCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;

    const QStringList arguments = {
        "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "640x480", "-r", QString::number(fps),
        "-i", raw.fileName(), "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", pcm.fileName(),
        "-c:v", "libx264", "-preset", QString::fromLatin1(settings.preset), "-crf", QString::number(settings.quality),
        "-g", "1", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
        "-video_track_timescale", "600", dir.filePath("theirs.mov")};
    timer.restart();
    // Blocks until ffmpeg ends, so its CPU time is in the children's total when that is read
    // below.
    const int status = QProcess::execute("ffmpeg", arguments);
    const double theirs = timer.nsecsElapsed() / 1e9;
    const double theirsCpu = cpuSeconds(RUSAGE_CHILDREN);
    std::printf("frames %d at 640x480, all key frames, preset %s crf %d, AAC stereo 44100 Hz\n", frames,
                settings.preset.constData(), settings.quality);
    std::printf("MovieWriter: %.3f s, %.0f frames/s, CPU %.3f s, %lld bytes\n", ours, frames / ours, oursCpu,
                QFile(dir.filePath("ours.mov")).size());
    // If ffmpeg fails, only the writer's figures are given and the exit code is still 0. A ratio
    // above 1 means the writer took longer.
    if (status == 0)
        std::printf("ffmpeg CLI:  %.3f s, %.0f frames/s, CPU %.3f s, %lld bytes\nratio ours/ffmpeg: %.2f (CPU %.2f)\n",
                    theirs, frames / theirs, theirsCpu, QFile(dir.filePath("theirs.mov")).size(), ours / theirs,
                    oursCpu / theirsCpu);
    else
        std::printf("ffmpeg CLI failed (%d)\n", status);
    return 0;
}
