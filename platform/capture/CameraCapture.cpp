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
    camera->m_reader = CaptureReader::open(sized, AVMEDIA_TYPE_VIDEO, kQueuedFrames, error);
    if (!camera->m_reader)
        return nullptr;

    const AVCodecParameters *parameters = camera->m_reader->codecParameters();
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    camera->m_decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    int result = camera->m_decoder ? avcodec_parameters_to_context(camera->m_decoder.get(), parameters)
                                   : AVERROR_DECODER_NOT_FOUND;
    if (result >= 0) {
        camera->m_decoder->pkt_timebase = AVRational{1, 1000000};
        // One thread: frames arrive one at a time and must come out at once, in order.
        camera->m_decoder->thread_count = 1;
        result = avcodec_open2(camera->m_decoder.get(), codec, nullptr);
    }
    if (result < 0) {
        if (error)
            *error = QStringLiteral("Could not decode the camera \"%1\": %2").arg(source.address, Ffmpeg::errorString(result));
        return nullptr;
    }
    camera->m_frame = Ffmpeg::makeFrame();
    return camera;
}

CameraCapture::~CameraCapture()
{
    if (m_reader)
        m_reader->stop();
}

std::optional<CapturedFrame> CameraCapture::takeFrame(int timeoutMs)
{
    const int64_t deadline = CaptureClock::nowMicroseconds() + int64_t(timeoutMs) * 1000;
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (received == 0) {
            std::optional<CapturedFrame> frame = convert(m_frame.get());
            av_frame_unref(m_frame.get());
            if (frame)
                return frame;
            continue;
        }
        const int64_t left = (deadline - CaptureClock::nowMicroseconds()) / 1000;
        Ffmpeg::PacketPtr packet = m_reader->takePacket(left > 0 ? int(left) : 0);
        if (!packet)
            return std::nullopt;
        if (avcodec_send_packet(m_decoder.get(), packet.get()) < 0)
            ++m_decodeErrors;
    }
}

std::optional<CapturedFrame> CameraCapture::convert(const AVFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0) {
        ++m_decodeErrors;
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
                ++m_decodeErrors;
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
            ++m_decodeErrors;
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

bool CameraCapture::atEnd() const
{
    return m_reader->atEnd();
}

QString CameraCapture::errorString() const
{
    return m_reader->errorString();
}
