#pragma once

#include "platform/capture/CaptureReader.h"
#include "platform/capture/CaptureSource.h"
#include "platform/capture/CapturedFrame.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// A running camera. Packets are read on the reader's thread; decoding to BGRA happens on
// the thread that takes the frames, so the caller decides where that work runs.
class CameraCapture
{
public:
    // Frames waiting to be decoded before the oldest is dropped: about a quarter of a second
    // at 30 frames a second, enough to ride out a busy consumer without growing latency.
    static constexpr size_t kQueuedFrames = 8;

    // Opens the camera asking for `size`; frames are delivered at exactly that size even when
    // the device chose another. Answers null with a message for a missing or unusable device.
    static std::unique_ptr<CameraCapture> open(const CaptureSource &source, QSize size, QString *error);
    ~CameraCapture();

    QSize size() const { return m_size; }

    // The next frame in capture order, or nothing when none is ready after `timeoutMs`.
    std::optional<CapturedFrame> takeFrame(int timeoutMs = 0);

    // The device has ended (a generated source ran out) or failed; see errorString().
    bool atEnd() const;
    QString errorString() const;
    CaptureReader::Statistics statistics() const { return m_reader->statistics(); }
    // Frames the decoder rejected (a damaged packet, or one whose reference was dropped).
    int64_t decodeErrors() const { return m_decodeErrors; }

    void stop() { m_reader->stop(); }

private:
    CameraCapture() = default;
    std::optional<CapturedFrame> convert(const AVFrame *frame);

    std::unique_ptr<CaptureReader> m_reader;
    Ffmpeg::CodecContextPtr m_decoder;
    Ffmpeg::FramePtr m_frame;
    struct ScaleKey {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool fullRange = false;
        bool operator==(const ScaleKey &) const = default;
    };
    Ffmpeg::ScaleContextPtr m_scale;
    Ffmpeg::ScaleContextPtr m_unpack; // packed 4:2:2 to planar, when the camera sends it
    Ffmpeg::FramePtr m_unpacked;
    ScaleKey m_scaleKey;
    QSize m_size;
    int64_t m_decodeErrors = 0;
};
