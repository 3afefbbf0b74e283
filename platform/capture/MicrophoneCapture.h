#pragma once

#include "platform/capture/CaptureReader.h"
#include "platform/capture/CaptureSource.h"
#include "platform/capture/CapturedSound.h"

#include <QString>

#include <memory>
#include <optional>

// A running microphone: sound is queued without limit on the reader's thread (none of it is
// ever dropped) and decoded to interleaved float at the asked rate and channel count on the
// thread that takes it.
class MicrophoneCapture
{
public:
    static std::unique_ptr<MicrophoneCapture> open(const CaptureSource &source, int sampleRate, int channels,
                                                   QString *error);
    ~MicrophoneCapture();

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // The next run of sound in capture order, or nothing when none is ready after `timeoutMs`.
    std::optional<CapturedSound> takeSound(int timeoutMs = 0);

    bool atEnd() const;
    QString errorString() const;
    CaptureReader::Statistics statistics() const { return m_reader->statistics(); }
    int64_t decodeErrors() const { return m_decodeErrors; }

    void stop() { m_reader->stop(); }

private:
    MicrophoneCapture() = default;
    std::optional<CapturedSound> convert(const AVFrame *frame);

    std::unique_ptr<CaptureReader> m_reader;
    Ffmpeg::CodecContextPtr m_decoder;
    Ffmpeg::FramePtr m_frame;
    Ffmpeg::ResampleContextPtr m_resampler;
    int m_sampleRate = 0;
    int m_channels = 0;
    int64_t m_decodeErrors = 0;
};
