// Runs the face tracker front end over a movie, the way the record view runs it over the
// camera, and shows what it sees: each frame with the tinted face cut out and put back in its
// place, the face quad (green), the landmarks (red), and in the top-left corner the cut-out
// alone over a page-coloured card, so the mask's edge can be judged. Writes a movie (".mp4" or
// ".mov") or, for any other output, a folder of numbered PNG frames; --records prints each
// frame's face record.
//   track_movie [--key 0xAARRGGBB] [--records] [--frames N] [--resources DIR] in-movie out
#include "facetracking/TDFaceTracker.h"
#include "platform/AppPaths.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

namespace {

// Hands back 2 so a caller can print and leave in one return; failures after the arguments are
// read end with 1 instead.
int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--key 0xAARRGGBB] [--records] [--frames N] [--resources DIR] in-movie out\n"
                 "  out: a .mp4 or .mov movie, or a folder for numbered PNG frames\n",
                 program);
    return 2;
}

// Paints straight onto the canvas from what the tracker holds after its latest trackFace, so call
// it before the next frame is tracked. Without a face just the corner card can still appear.
void drawOverlay(QImage &canvas, const TDFaceTracker &tracker, bool haveFace)
{
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage face = tracker.faceImage();
    if (haveFace && !face.isNull())
        painter.drawImage(tracker.faceImageBox().topLeft(), face);

    const PointList quad = tracker.framePoints();
    // The size is checked before indexing, so a tracker without four corners simply gets no
    // outline.
    if (haveFace && quad.size() == 4) {
        painter.setPen(QPen(QColor(0, 230, 0), 1.5));
        const QPointF c[4] = {{quad[0].x, quad[0].y}, {quad[1].x, quad[1].y}, {quad[2].x, quad[2].y},
                              {quad[3].x, quad[3].y}};
        // Corners 0 and 3 lie opposite each other, as do 1 and 2. Joining them in index order
        // would draw the diagonals 1-2 and 3-0, a bow tie instead of an outline.
        painter.drawLine(c[0], c[1]);
        painter.drawLine(c[0], c[2]);
        painter.drawLine(c[2], c[3]);
        painter.drawLine(c[1], c[3]);
    }
    if (haveFace) {
        painter.setPen(QPen(QColor(255, 40, 40), 1.5));
        for (const cv::Point2f &p : tracker.landmarks()) {
            painter.drawLine(QPointF(p.x - 4, p.y), QPointF(p.x + 4, p.y));
            painter.drawLine(QPointF(p.x, p.y - 4), QPointF(p.x, p.y + 4));
        }
    }
    // Not tied to haveFace: if the tracker still returns an image without a face, it is shown here
    // with a grey border instead of a white one.
    if (!face.isNull()) {
        // Fits the cut-out into a quarter of the width and a third of the height without
        // stretching. On a 640x480 canvas the limit is 160x160, so a 200x250 face becomes 128x160.
        const QSize inset = face.size().scaled(canvas.width() / 4, canvas.height() / 3, Qt::KeepAspectRatio);
        const QRect card(8, 8, inset.width(), inset.height());
        // Opaque, so the clear parts of the cut-out show this colour and not the movie frame
        // beneath.
        painter.fillRect(card, QColor(70, 110, 160));
        painter.drawImage(card, face);
        painter.setPen(QPen(haveFace ? Qt::white : Qt::gray, 1));
        // A one-pixel outline runs one pixel past the rectangle on the right and bottom, hence the
        // trim.
        painter.drawRect(card.adjusted(0, 0, -1, -1));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::uint32_t key = 0xFFE0A080;
    bool records = false;
    int maxFrames = -1;
    QString resources = QStringLiteral(TANDREL_BUILD_RESOURCES);
    QStringList paths;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        bool ok = true;
        // An option that lacks its value fails this kind of test and drops through to the "--"
        // branch, which ends in the usage text. Base 16 accepts the number with or without 0x.
        if (a == QLatin1String("--key") && i + 1 < args.size())
            key = args[++i].toUInt(&ok, 16);
        else if (a == QLatin1String("--records"))
            records = true;
        else if (a == QLatin1String("--frames") && i + 1 < args.size())
            maxFrames = args[++i].toInt(&ok);
        else if (a == QLatin1String("--resources") && i + 1 < args.size())
            resources = args[++i];
        else if (a.startsWith(QLatin1String("--")))
            ok = false;
        else
            paths << a;
        if (!ok)
            return usage(argv[0]);
    }
    if (paths.size() != 2)
        return usage(argv[0]);

    // Set before the tracker exists, because its load error is read straight after construction.
    AppPaths::setResourcesFolder(resources);
    TDFaceTracker tracker;
    if (!tracker.loadError().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(tracker.loadError()));
        return 1;
    }
    tracker.setColorKey(key);

    QString error;
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(paths[0], {}, &error);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(paths[0]), qPrintable(error));
        return 1;
    }
    const MovieFile &movie = reader->movie();
    const AVRational rate = movie.stream(movie.videoStream())->avg_frame_rate;
    // The rate is a fraction, so 30000/1001 gives a step of about 0.03337 s. A zero in either part
    // means the rate is unknown, and 30 frames a second is assumed rather than dividing by zero.
    const double step = rate.num > 0 && rate.den > 0 ? double(rate.den) / rate.num : 1.0 / 30;

    const QString out = paths[1];
    const bool toMovie = out.endsWith(QLatin1String(".mp4")) || out.endsWith(QLatin1String(".mov"));
    std::unique_ptr<MovieWriter> writer;
    if (toMovie) {
        MovieWriter::Settings settings;
        settings.frameSize = reader->outputSize();
        settings.sound = MovieWriter::Sound::None;
        settings.keyFrameInterval = 30;
        writer = MovieWriter::create(out, settings, &error);
        if (!writer) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(out), qPrintable(error));
            return 1;
        }
    } else if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(out));
        return 1;
    }

    if (records)
        std::printf("frame time hasFace pt1x pt1y pt2x pt2y pt3x pt3y pt4x pt4y\n");
    int index = 0, withFace = 0;
    double lastTime = -1;
    // A negative limit means no limit; zero handles no frames at all.
    for (; maxFrames < 0 || index < maxFrames;) {
        // Half a frame in, so rounding of the stamps never picks the frame before.
        const QImage frame = reader->frameAt((index + 0.5) * step);
        // A time that has not advanced means the reader gave the same frame again, which ends the
        // run like a null frame. Starting lastTime at -1 lets a first frame stamped 0 through.
        if (frame.isNull() || reader->frameTime() <= lastTime)
            break;
        lastTime = reader->frameTime();
        // Tracking comes first: both the face record and the overlay read the result it leaves in
        // the tracker.
        tracker.trackFace(frame);
        const TDFace face = tracker.createFaceInfo();
        withFace += face.hasFace() ? 1 : 0;
        if (records) {
            std::printf("%d %.4f %d", index, lastTime, face.hasFace() ? 1 : 0);
            for (const QPointF &p : {face.pt1(), face.pt2(), face.pt3(), face.pt4()})
                std::printf(" %.5f %.5f", p.x(), p.y());
            std::printf("\n");
        }
        // Painting goes to a separate image, so the frame itself keeps its pixels.
        QImage canvas = frame.convertToFormat(QImage::Format_ARGB32);
        drawOverlay(canvas, tracker, face.hasFace());
        // The movie stamp is the time in seconds times 600, cut to a whole number: 1.5 s becomes
        // 900. Without a writer, index 12 is saved as frame00012.png.
        const bool written = writer ? writer->appendVideoFrame(canvas, std::int64_t(lastTime * 600))
                                    : canvas.save(QStringLiteral("%1/frame%2.png").arg(out).arg(index, 5, 10, QLatin1Char('0')));
        if (!written) {
            std::fprintf(stderr, "cannot write frame %d: %s\n", index,
                         writer ? qPrintable(writer->errorString()) : "PNG");
            return 1;
        }
        ++index;
    }
    // Closed by hand and not left to the destructor, so that a failure while finishing the movie
    // is reported and changes the exit status.
    if (writer && !writer->close(&error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(out), qPrintable(error));
        return 1;
    }
    // Goes to stderr, which leaves stdout to the records alone. The index grows after a successful
    // write, so here it equals the number of frames written.
    std::fprintf(stderr, "%d frames, %d with a face\n", index, withFace);
    return 0;
}
