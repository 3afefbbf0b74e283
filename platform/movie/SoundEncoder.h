#pragma once

#include "platform/movie/FfmpegUtil.h"

#include <vector>

// PCM to compressed sound packets: AAC (FFmpeg's own encoder) or IMA 4:1. Takes float planes of
// any length and cuts them into the codec's frames (1024 samples for AAC), so callers hand
// over whatever a device or a mix delivers.
class SoundEncoder
{
public:
    enum class Codec { Aac, ImaAdpcm };

    static std::unique_ptr<SoundEncoder> create(Codec codec, int sampleRate, int channels, QString *error = nullptr);
    ~SoundEncoder();

    // Encodes `frames` samples of every channel (planar float); finished packets are appended
    // to `packets`, timed in samples, the first one starting before 0 by the codec's priming.
    bool encode(const float *const *planes, int frames, std::vector<Ffmpeg::PacketPtr> &packets);
    // Encodes what is held back (a short last frame) and drains the codec.
    bool finish(std::vector<Ffmpeg::PacketPtr> &packets);

    const AVCodecContext *context() const { return m_context.get(); }
    Codec codec() const { return m_codec; }
    int frameSize() const { return m_context->frame_size; }
    int channels() const { return m_context->ch_layout.nb_channels; }
    int sampleRate() const { return m_context->sample_rate; }
    // Largest packet the codec can make, for callers that size buffers up front.
    int maximumPacketSize() const;

private:
    SoundEncoder() = default;
    bool sendFrame(int frames);
    bool receive(std::vector<Ffmpeg::PacketPtr> &packets);

    Codec m_codec = Codec::Aac;
    Ffmpeg::CodecContextPtr m_context;
    Ffmpeg::AudioFifoPtr m_fifo;
    Ffmpeg::FramePtr m_frame;
    Ffmpeg::ResampleContextPtr m_converter; // float planes to the codec's sample format
    int64_t m_samplesSent = 0;
    bool m_finished = false;
};
