#pragma once

#include "platform/capture/CaptureDecoder.h"
#include "platform/capture/CapturedSound.h"

#include <QString>

#include <memory>
#include <optional>

// A running microphone: sound is queued without limit (none of it is ever dropped) and comes
// out as interleaved float at the asked rate and channel count.
class MicrophoneCapture : public CaptureDecoder
{
public:
    static std::unique_ptr<MicrophoneCapture> open(const CaptureSource &source, int sampleRate, int channels,
                                                   QString *error);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // The next run of sound in capture order, or nothing when none is ready after `timeoutMs`.
    std::optional<CapturedSound> takeSound(int timeoutMs = 0);

private:
    MicrophoneCapture() = default;
    std::optional<CapturedSound> convert(const AVFrame *frame);

    Ffmpeg::FramePtr m_frame;
    Ffmpeg::ResampleContextPtr m_resampler;
    int m_sampleRate = 0;
    int m_channels = 0;
};
