#pragma once

#include "platform/capture/CaptureDecoder.h"
#include "platform/capture/CapturedFrame.h"
#include "platform/movie/BgraScaler.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// A running camera whose frames come out as BGRA at the size it was opened with.
class CameraCapture : public CaptureDecoder
{
public:
    // Frames waiting to be decoded before the oldest is dropped: about a quarter of a second
    // at 30 frames a second, enough to ride out a busy consumer without growing latency.
    static constexpr size_t kQueuedFrames = 8;

    // Opens the camera asking for `size`; frames are delivered at exactly that size even when
    // the device chose another. Answers null with a message for a missing or unusable device.
    static std::unique_ptr<CameraCapture> open(const CaptureSource &source, QSize size, QString *error);

    QSize size() const { return m_size; }

    // The next frame in capture order, or nothing when none is ready after `timeoutMs`.
    std::optional<CapturedFrame> takeFrame(int timeoutMs = 0);

private:
    CameraCapture() = default;
    std::optional<CapturedFrame> convert(const AVFrame *frame);

    Ffmpeg::FramePtr m_frame;
    BgraScaler m_scaler;
    QSize m_size;
};
