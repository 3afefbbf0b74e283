/*
 * Opens a microphone through the base class's reading and decoding, and converts what it delivers
 * to the asked rate and channel count. open() turns the wanted format into device options and
 * starts the capture; takeSound() then pulls decoded frames and passes each to convert(). The
 * resampler is set up by the first usable frame and carries held samples from one call to the
 * next, so frames must go through it in capture order.
 */
#include "platform/capture/MicrophoneCapture.h"

#include "platform/capture/CaptureClock.h"

#include <algorithm>
#include <vector>

std::unique_ptr<MicrophoneCapture> MicrophoneCapture::open(const CaptureSource &source, int sampleRate, int channels,
                                                           QString *error)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 8) {
        if (error)
            *error = QStringLiteral("Could not open the microphone \"%1\": %2 Hz with %3 channels is no sound format")
                         .arg(source.address).arg(sampleRate).arg(channels);
        return nullptr;
    }
    CaptureSource asked = source;
    // Only these inputs get the format as options, and a value already in the source wins;
    // convert() resamples if the device delivers another rate.
    if (source.inputFormat == QLatin1String("pulse") || source.inputFormat == QLatin1String("alsa")) {
        if (!asked.options.contains(QStringLiteral("sample_rate")))
            asked.options.insert(QStringLiteral("sample_rate"), QString::number(sampleRate));
        if (!asked.options.contains(QStringLiteral("channels")))
            asked.options.insert(QStringLiteral("channels"), QString::number(channels));
    }
    // Left to itself the sound server hands recordings over in blocks of about two seconds:
    // far too late for a level meter. 20 ms blocks of its 16-bit samples instead.
    if (source.inputFormat == QLatin1String("pulse") && !asked.options.contains(QStringLiteral("fragment_size")))
        asked.options.insert(QStringLiteral("fragment_size"), QString::number(sampleRate / 50 * channels * 2));

    std::unique_ptr<MicrophoneCapture> microphone(new MicrophoneCapture);
    microphone->m_sampleRate = sampleRate;
    microphone->m_channels = channels;
    if (!microphone->start(asked, AVMEDIA_TYPE_AUDIO, 0, error))
        return nullptr;
    microphone->m_frame = Ffmpeg::makeFrame();
    return microphone;
}

std::optional<CapturedSound> MicrophoneCapture::takeSound(int timeoutMs)
{
    while (decode(m_frame.get(), timeoutMs)) {
        std::optional<CapturedSound> sound = convert(m_frame.get());
        av_frame_unref(m_frame.get());
        if (sound)
            return sound;
        // The first frame has used up the wait, so further ones are taken only if ready.
        timeoutMs = 0;
    }
    return std::nullopt;
}

std::optional<CapturedSound> MicrophoneCapture::convert(const AVFrame *frame)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return std::nullopt;
    // Made once, since only the frame tells the real input format; after a failed setup it stays
    // null and the next frame tries again.
    if (!m_resampler) {
        AVChannelLayout input{};
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&input, &frame->ch_layout);
        else
            av_channel_layout_default(&input, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
        AVChannelLayout output{};
        av_channel_layout_default(&output, m_channels);
        SwrContext *resampler = nullptr;
        int result = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_FLT, m_sampleRate, &input,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        // A mono microphone goes to every channel at its own level, not 3 dB down.
        if (result >= 0 && input.nb_channels == 1 && m_channels > 1) {
            // One row per output channel and one column for the single input, hence a stride of 1;
            // stereo gets {1, 1}. The matrix must be set before swr_init.
            const std::vector<double> matrix(size_t(m_channels), 1.0);
            result = swr_set_matrix(resampler, matrix.data(), 1);
        }
        av_channel_layout_uninit(&input);
        av_channel_layout_uninit(&output);
        // Owned before the result is checked, so a failed setup is freed too.
        m_resampler.reset(resampler);
        if (result >= 0)
            result = swr_init(m_resampler.get());
        if (result < 0) {
            m_resampler.reset();
            countError();
            return std::nullopt;
        }
    }

    // Sound still inside the resampler was captured before this frame.
    const double delay = double(swr_get_delay(m_resampler.get(), m_sampleRate)) / m_sampleRate;
    // An upper bound that counts held samples; the buffer is cut to the real count after
    // converting.
    const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
    CapturedSound sound;
    sound.sampleRate = m_sampleRate;
    sound.channels = m_channels;
    sound.samples.resize(size_t(std::max(capacity, 0)) * m_channels);
    uint8_t *output = reinterpret_cast<uint8_t *>(sound.samples.data());
    const int converted = swr_convert(m_resampler.get(), &output, capacity,
                                      const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    // Zero is no error: the resampler took the frame in but has nothing to give yet.
    if (converted <= 0) {
        if (converted < 0)
            countError();
        return std::nullopt;
    }
    sound.samples.resize(size_t(converted) * m_channels);
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // Packet stamps are microseconds. With 480 samples held at 48000 Hz, a pts of 2000000 gives
    // 1.99 s.
    sound.timestamp = (pts != AV_NOPTS_VALUE ? pts / 1e6 : CaptureClock::now()) - delay;
    return sound;
}
