/*
 * Turns a decoded frame into a BGRA image in one or two libswscale passes. convert() settles the
 * size, has prepare() build the contexts or keep those of the last frame, and then scales into a
 * fresh image from makeImage(). Packed 4:2:2 sources pass through m_unpacked, a planar frame used
 * again for each picture. The contexts and that frame belong to the object and are changed by a
 * conversion, so one object serves one conversion at a time.
 */
#include "platform/movie/BgraScaler.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBlockPixels = 16;

// FFmpeg still hands out the old full-range formats for MJPEG sources; libswscale wants the
// plain format with the range stated.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange)
{
    *fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    default: *fullRange = false; return format;
    }
}

// libswscale has no fast path from the packed 4:2:2 formats most webcams send to BGRA;
// unpacking to planar 4:2:2 first (itself a fast path) and converting from there is about
// five times cheaper.
bool unpacksFirst(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422 || format == AV_PIX_FMT_YVYU422;
}

// A format without a descriptor counts as not YUV, and so does grey, which has fewer than three
// components.
bool isYuv(AVPixelFormat format)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
}

}

qsizetype BgraScaler::rowBytes(int width)
{
    // Rounds up to whole blocks: a width of 100 takes 7 blocks, 112 pixels or 448 bytes. A width
    // of 0 or less counts as 1 and takes 64 bytes.
    const qsizetype blocks = (qsizetype(std::max(width, 1)) + kBlockPixels - 1) / kBlockPixels;
    return blocks * kBlockPixels * 4;
}

QImage BgraScaler::makeImage(QSize size)
{
    if (size.isEmpty())
        return QImage();
    const qsizetype stride = rowBytes(size.width());
    // The factors are widened before they are multiplied, so a large picture does not overflow
    // int.
    auto *buffer = static_cast<uchar *>(std::malloc((size_t(size.height()) + 1) * size_t(stride)));
    if (!buffer)
        return QImage();
    // Every row is written by the conversion; the spare one stays blank.
    std::memset(buffer + qsizetype(size.height()) * stride, 0, size_t(stride));
    // The image works in this buffer without copying it, and the cleanup function frees it when
    // the last image sharing it goes.
    return QImage(buffer, size.width(), size.height(), stride, QImage::Format_ARGB32,
                  [](void *memory) { std::free(memory); }, buffer);
}

bool BgraScaler::prepare(const AVFrame *frame, QSize size)
{
    bool fullRange = false;
    const AVPixelFormat format = plainFormat(AVPixelFormat(frame->format), &fullRange);
    // Full range may be told by the old format or by the frame's own tag; either is enough.
    fullRange = fullRange || frame->color_range == AVCOL_RANGE_JPEG;
    const Key key{frame->width, frame->height, format, fullRange, size};
    // Frames of one stream mostly share a key, so the contexts are built at the first and kept
    // until the size, format or range changes.
    if (m_scale && key == m_key)
        return true;
    // The key is cleared first and set again only at the end, so a failure halfway leaves nothing
    // that the next call could take for ready.
    m_key = Key();
    m_scale.reset();
    m_unpack.reset();
    m_unpacked.reset();
    AVPixelFormat scaleFrom = format;
    if (unpacksFirst(format)) {
        m_unpacked = Ffmpeg::makeFrame();
        m_unpacked->format = AV_PIX_FMT_YUV422P;
        m_unpacked->width = frame->width;
        m_unpacked->height = frame->height;
        if (av_frame_get_buffer(m_unpacked.get(), 0) < 0)
            return false;
        // The size stays the same and just the layout changes, so point sampling loses nothing
        // here.
        m_unpack.reset(sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                      AV_PIX_FMT_YUV422P, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_unpack)
            return false;
        scaleFrom = AV_PIX_FMT_YUV422P;
    }
    const bool scaling = QSize(frame->width, frame->height) != size;
    m_scale.reset(sws_getContext(frame->width, frame->height, scaleFrom, size.width(), size.height(), AV_PIX_FMT_BGRA,
                                 scaling ? SWS_BILINEAR : SWS_POINT, nullptr, nullptr, nullptr));
    if (!m_scale)
        return false;
    // Just YUV has a range and a matrix to state. The output is full range, brightness stays at 0,
    // and contrast and saturation are 1.0 in 16.16 fixed point.
    if (isYuv(scaleFrom)) {
        const int *coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_scale.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    m_key = key;
    return true;
}

QImage BgraScaler::convert(const AVFrame *frame, QSize size)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return QImage();
    // Filled in before prepare(), so that an empty size and the frame's own size given outright
    // make the same key.
    if (size.isEmpty())
        size = QSize(frame->width, frame->height);
    if (!prepare(frame, size))
        return QImage();
    QImage image = makeImage(size);
    if (image.isNull())
        return image;
    const uint8_t *const *source = frame->data;
    const int *sourceStride = frame->linesize;
    if (m_unpack) {
        sws_scale(m_unpack.get(), frame->data, frame->linesize, 0, frame->height, m_unpacked->data,
                  m_unpacked->linesize);
        source = m_unpacked->data;
        sourceStride = m_unpacked->linesize;
    }
    // BGRA is packed, so the first plane holds all of it and the others stay null.
    uint8_t *destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // The result is the number of rows written; none, or a negative error, gives a null image.
    if (sws_scale(m_scale.get(), source, sourceStride, 0, frame->height, destination, destinationStride) <= 0)
        return QImage();
    return image;
}
