#include "platform/capture/CameraCapture.h"

#include "platform/capture/CaptureClock.h"

namespace {

// FFmpeg still hands out the old full-range formats for MJPEG cameras; swscale wants the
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

// swscale has no fast path from the packed 4:2:2 formats most webcams send to BGRA; unpacking
// to planar 4:2:2 first (itself a fast path) and converting from there is about five times
// cheaper.
bool unpacksFirst(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422 || format == AV_PIX_FMT_YVYU422;
}

}

std::unique_ptr<CameraCapture> CameraCapture::open(const CaptureSource &source, QSize size, QString *error)
{
    if (size.isEmpty()) {
        if (error)
            *error = QStringLiteral("Could not open the camera \"%1\": no picture size was given").arg(source.address);
        return nullptr;
    }
    CaptureSource sized = source;
    if ((source.inputFormat == QLatin1String("v4l2") || source.inputFormat == QLatin1String("video4linux2"))
        && !sized.options.contains(QStringLiteral("video_size")))
        sized.options.insert(QStringLiteral("video_size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));

    std::unique_ptr<CameraCapture> camera(new CameraCapture);
    camera->m_size = size;
    if (!camera->start(sized, AVMEDIA_TYPE_VIDEO, kQueuedFrames, error))
        return nullptr;
    camera->m_frame = Ffmpeg::makeFrame();
    return camera;
}

std::optional<CapturedFrame> CameraCapture::takeFrame(int timeoutMs)
{
    while (decode(m_frame.get(), timeoutMs)) {
        std::optional<CapturedFrame> frame = convert(m_frame.get());
        av_frame_unref(m_frame.get());
        if (frame)
            return frame;
        timeoutMs = 0;
    }
    return std::nullopt;
}

std::optional<CapturedFrame> CameraCapture::convert(const AVFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0) {
        countError();
        return std::nullopt;
    }
    bool fullRange = false;
    const AVPixelFormat format = plainFormat(AVPixelFormat(frame->format), &fullRange);
    fullRange = fullRange || frame->color_range == AVCOL_RANGE_JPEG;
    const bool scaling = frame->width != m_size.width() || frame->height != m_size.height();
    const ScaleKey key{frame->width, frame->height, format, fullRange};
    if (!m_scale || !(key == m_scaleKey)) {
        m_unpack.reset();
        m_unpacked.reset();
        AVPixelFormat scaleFrom = format;
        if (unpacksFirst(format)) {
            m_unpacked = Ffmpeg::makeFrame();
            m_unpacked->format = AV_PIX_FMT_YUV422P;
            m_unpacked->width = frame->width;
            m_unpacked->height = frame->height;
            if (av_frame_get_buffer(m_unpacked.get(), 0) < 0) {
                countError();
                return std::nullopt;
            }
            m_unpack.reset(sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                          AV_PIX_FMT_YUV422P, SWS_POINT, nullptr, nullptr, nullptr));
            scaleFrom = AV_PIX_FMT_YUV422P;
        }
        m_scale.reset(sws_getContext(frame->width, frame->height, scaleFrom, m_size.width(), m_size.height(),
                                     AV_PIX_FMT_BGRA, scaling ? SWS_BILINEAR : SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_scale || (m_unpacked && !m_unpack)) {
            m_scale.reset();
            countError();
            return std::nullopt;
        }
        const int *coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_scale.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        m_scaleKey = key;
    }
    const uint8_t *const *source = frame->data;
    const int *sourceStride = frame->linesize;
    if (m_unpack) {
        sws_scale(m_unpack.get(), frame->data, frame->linesize, 0, frame->height, m_unpacked->data,
                  m_unpacked->linesize);
        source = m_unpacked->data;
        sourceStride = m_unpacked->linesize;
    }

    CapturedFrame captured;
    captured.image = QImage(m_size, QImage::Format_ARGB32);
    uint8_t *destination[4] = {captured.image.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(captured.image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scale.get(), source, sourceStride, 0, frame->height, destination, destinationStride);
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    captured.timestamp = pts != AV_NOPTS_VALUE ? pts / 1e6 : CaptureClock::now();
    return captured;
}
