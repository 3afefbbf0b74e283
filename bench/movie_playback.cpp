// Frame at a time, forward, through a 640x480 all-key-frame movie: VideoFrameReader alone and
// through an edited movie.
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

// Writes a synthetic movie to a temporary folder and closes it, then times two passes over it in
// display order: first straight from the reader, asking in seconds, then through the edit layer,
// asking in 1/600 second units. Opening the movie stays outside both timed spans. Both passes add
// to one checksum.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir dir;
    const QString path = dir.filePath("page.mov");
    MovieWriter::Settings settings;
    settings.frameSize = QSize(640, 480);
    settings.sound = MovieWriter::Sound::None;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    for (int i = 0; i < frames; ++i) {
        QImage image(settings.frameSize, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((i * 3) % 360, 200, 200));
        QPainter painter(&image);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(80 + (i * 7) % 480, 240 + int(120 * std::sin(i / 10.0))), 60, 60);
        painter.end();
        // Start and length are in 1/600 second, so 20 units make one frame at 30 a second: frame
        // 45 starts at 900, the 1.5 s that the first timed loop asks for.
        writer->appendVideoFrame(image, int64_t(i) * 20, 20);
    }
    QString error;
    if (!writer->close(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path);
    QElapsedTimer timer;
    timer.start();
    // One byte of each returned frame goes into this sum, and printing it at the end keeps those
    // reads in use.
    qint64 checksum = 0;
    for (int i = 0; i < frames; ++i)
        checksum += reader->frameAt(i / 30.0).constBits()[1000];
    const double alone = timer.nsecsElapsed() / 1e9;

    std::optional<EditedMovie> movie = EditedMovie::fromFile(path);
    EditedMovieFrames edited(*movie);
    timer.restart();
    for (int i = 0; i < frames; ++i)
        checksum += edited.frameAt(int64_t(i) * 20).constBits()[1000];
    const double throughEdit = timer.nsecsElapsed() / 1e9;

    std::printf("frames %d at 640x480, all key frames (checksum %lld)\n", frames, checksum);
    std::printf("VideoFrameReader forward: %.3f s, %.0f frames/s, %d seeks\n", alone, frames / alone, reader->seekCount());
    std::printf("EditedMovieFrames forward: %.3f s, %.0f frames/s\n", throughEdit, frames / throughEdit);
    return 0;
}
