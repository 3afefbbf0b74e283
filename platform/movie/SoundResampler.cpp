/*
 * Converts decoded frames to planar float at the output's rate and channel count. convert() builds
 * the resampling context when there is none or the input differs, then run() sizes the shared
 * buffer and fills it. drain() uses the same path with no input, so each call may overwrite or
 * move the samples of the one before. After reset() the next frame builds a new context.
 */
#include "platform/movie/SoundResampler.h"

SoundResampler::SoundResampler(SoundFormat output)
    : m_output(output)
{
}

SoundResampler::~SoundResampler()
{
    av_channel_layout_uninit(&m_inputLayout);
    // The first plane's pointer owns the samples of all channels; the pointer array is a separate
    // allocation.
    if (m_buffer)
        av_freep(&m_buffer[0]);
    av_freep(&m_buffer);
}

// Grows the buffer without keeping its contents. The capacity is zeroed before allocating, so a
// failure makes the next call try again.
bool SoundResampler::reserve(int samples)
{
    if (samples <= m_capacity)
        return true;
    if (m_buffer)
        av_freep(&m_buffer[0]);
    av_freep(&m_buffer);
    m_capacity = 0;
    if (av_samples_alloc_array_and_samples(&m_buffer, nullptr, m_output.channels, samples, AV_SAMPLE_FMT_FLTP, 0) < 0)
        return false;
    m_capacity = samples;
    return true;
}

int SoundResampler::run(const uint8_t **input, int samples)
{
    // An upper bound that includes samples still held from earlier input, so the result may be
    // shorter.
    const int capacity = swr_get_out_samples(m_context.get(), samples);
    if (capacity <= 0)
        return 0;
    if (!reserve(capacity))
        return -1;
    return swr_convert(m_context.get(), m_buffer, capacity, input, samples);
}

int SoundResampler::convert(const AVFrame *frame)
{
    const bool changed = !m_context || m_inputRate != frame->sample_rate || m_inputFormat != frame->format
                         || av_channel_layout_compare(&m_inputLayout, &frame->ch_layout) != 0;
    if (changed) {
        av_channel_layout_uninit(&m_inputLayout);
        // A layout without channel order (some devices and files) is taken as the usual one.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&m_inputLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&m_inputLayout, &frame->ch_layout);
        AVChannelLayout output{};
        av_channel_layout_default(&output, m_output.channels);
        SwrContext *context = nullptr;
        swr_alloc_set_opts2(&context, &output, AV_SAMPLE_FMT_FLTP, m_output.sampleRate, &m_inputLayout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&output);
        m_context.reset(context);
        if (!context || swr_init(context) < 0) {
            // Dropping the half-built context makes the next frame try again and lets drain()
            // return 0.
            m_context.reset();
            return -1;
        }
        m_inputRate = frame->sample_rate;
        m_inputFormat = frame->format;
    }
    return run(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
}

// Null input flushes the context's delayed samples.
int SoundResampler::drain()
{
    return m_context ? run(nullptr, 0) : 0;
}
