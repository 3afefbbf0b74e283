#pragma once

// A page movie as the recorder writes it (640x480, all key frames, fragmented, a tone), a ball
// moving over a colour, for the publishing benchmarks. Header-only: benchmarks are one file
// each.

#include "platform/movie/MovieWriter.h"
#include "story/faces/TDFace.h"

#include <QList>
#include <QPainter>

#include <cmath>
#include <vector>

namespace PageMovie {

// With `faces`, the ball's box in every frame as the page's face track.
inline bool write(const QString &path, int page, double seconds, QList<TDFace> *faces = nullptr)
{
    MovieWriter::Settings settings;
    settings.frameSize = QSize(640, 480);
    settings.cutSoundAtVideoEnd = true;
    settings.fragmented = true;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
    if (!writer)
        return false;
    const int frames = int(seconds * 15);
    std::vector<float> left(2940), right(2940);
    int64_t sample = 0;
    for (int i = 0; i < frames; ++i) {
        QImage image(settings.frameSize, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((page * 36 + i) % 360, 180, 200));
        const QPoint centre(80 + (i * 7) % 480, 240 + int(120 * std::sin(i / 10.0)));
        QPainter painter(&image);
        painter.setBrush(faces ? QColor(230, 190, 160) : QColor(Qt::white));
        painter.drawEllipse(centre, 60, faces ? 70 : 60);
        painter.end();
        if (!writer->appendVideoFrame(image, int64_t(i) * 40, 40))
            return false;
        for (int s = 0; s < 2940; ++s, ++sample)
            left[size_t(s)] = right[size_t(s)] = 0.3f * float(std::sin(2 * M_PI * 330 * double(sample) / 44100));
        const float *planes[2] = {left.data(), right.data()};
        if (!writer->appendSoundPlanes(planes, 2940))
            return false;
        if (faces) {
            const double x0 = (centre.x() - 60) / 640.0, x1 = (centre.x() + 60) / 640.0;
            const double y0 = 1 - (centre.y() + 70) / 480.0, y1 = 1 - (centre.y() - 70) / 480.0;
            TDFace face;
            face.setStamp(i / 15.0);
            face.setHasFace(true);
            face.setPt1({x0, y1});
            face.setPt2({x0, y0});
            face.setPt3({x1, y1});
            face.setPt4({x1, y0});
            faces->append(face);
        }
    }
    return writer->close();
}

}
