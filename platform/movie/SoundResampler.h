#pragma once

#include "platform/movie/FfmpegUtil.h"
#include "platform/movie/SoundFormat.h"

// Decoded sound frames of any sample format, rate and layout to float planes of one format;
// rebuilds itself when the input's format changes mid-stream.
class SoundResampler
{
public:
    explicit SoundResampler(SoundFormat output);
    ~SoundResampler();
    SoundResampler(const SoundResampler &) = delete;
    SoundResampler &operator=(const SoundResampler &) = delete;

    // The samples made from `frame` (some may come later), or -1. planes() holds them until the next call.
    int convert(const AVFrame *frame);
    // What the resampler still holds, at the end of the input.
    int drain();
    // Forgets what it holds (after a seek).
    void reset() { m_context.reset(); }
    float *const *planes() const { return reinterpret_cast<float *const *>(m_buffer); }

private:
    bool reserve(int samples);
    int run(const uint8_t **input, int samples);

    SoundFormat m_output;
    Ffmpeg::ResampleContextPtr m_context;
    AVChannelLayout m_inputLayout{};
    int m_inputRate = 0;
    int m_inputFormat = -1;
    uint8_t **m_buffer = nullptr;
    int m_capacity = 0;
};
