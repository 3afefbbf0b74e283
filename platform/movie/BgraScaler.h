#pragma once

#include "platform/movie/FfmpegUtil.h"

#include <QImage>

// Converts decoded pictures to 32-bit BGRA images (QImage::Format_ARGB32 is B,G,R,A in memory)
// through libswscale, for every reader of movies and cameras. libswscale's vector code stores
// whole blocks of 16 pixels, so a row whose width is no multiple of 16 is written past its end:
// each image made here has rows padded to 16 pixels and one spare row after the last.
class BgraScaler
{
public:
    // Bytes per row of an image of `width` pixels that libswscale may fill.
    static qsizetype rowBytes(int width);

    // The picture of `frame` at `size` (its own size when empty); null when it cannot be
    // converted. The same size copies pixels, another one scales bilinearly.
    QImage convert(const AVFrame *frame, QSize size = {});

private:
    // An image of `size` laid out as above, its pixels not yet set; null when `size` is empty
    // or memory runs out.
    static QImage makeImage(QSize size);
    bool prepare(const AVFrame *frame, QSize size);

    struct Key {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool fullRange = false;
        QSize size;
        bool operator==(const Key &) const = default;
    };
    Key m_key;
    Ffmpeg::ScaleContextPtr m_scale;
    Ffmpeg::ScaleContextPtr m_unpack; // packed 4:2:2 to planar first, when the source is that
    Ffmpeg::FramePtr m_unpacked;
};
