/*
 * Opens a camera through the decoder base class and hands out its frames as images of one fixed
 * size with a time in seconds. Each request decodes into one reused frame, scales it and stamps
 * it.
 */
#include "platform/capture/CameraCapture.h"

#include "platform/capture/CaptureClock.h"

std::unique_ptr<CameraCapture> CameraCapture::open(const CaptureSource &source, QSize size, QString *error)
{
    // True when either side is zero or negative.
    if (size.isEmpty()) {
        if (error)
            *error = QStringLiteral("Could not open the camera \"%1\": no picture size was given").arg(source.address);
        return nullptr;
    }
    CaptureSource sized = source;
    // Only V4L2 sources are asked for a size, such as "640x480", and one already in the options
    // wins.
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
        // The wait has been spent: after an unconvertible frame only what is ready now is tried.
        timeoutMs = 0;
    }
    return std::nullopt;
}

std::optional<CapturedFrame> CameraCapture::convert(const AVFrame *frame)
{
    CapturedFrame captured;
    captured.image = m_scaler.convert(frame, m_size);
    if (captured.image.isNull()) {
        countError();
        return std::nullopt;
    }
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // Microseconds become seconds, so 2500000 gives 2.5; a frame without a time stamp gets the
    // current time.
    captured.timestamp = pts != AV_NOPTS_VALUE ? pts / 1e6 : CaptureClock::now();
    return captured;
}
