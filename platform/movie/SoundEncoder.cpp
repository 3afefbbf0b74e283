/*
 * Turns planar float sound of arbitrary length into compressed packets. encode() queues samples in
 * m_fifo and calls sendFrame() for as long as a whole codec frame is waiting, with receive()
 * collecting finished packets after each one. finish() sends the remainder and drains the codec,
 * after which encode() refuses more input. The queue holds planar float whatever the codec wants;
 * m_converter exists only when the codec takes another sample format.
 */
#include "platform/movie/SoundEncoder.h"

SoundEncoder::~SoundEncoder() = default;

std::unique_ptr<SoundEncoder> SoundEncoder::create(Codec codec, int sampleRate, int channels, QString *error)
{
    auto failed = [error](const QString &message) {
        if (error)
            *error = message;
        return nullptr;
    };
    if (sampleRate <= 0 || channels <= 0)
        return failed(QStringLiteral("Sound needs a sample rate and at least one channel."));
    const AVCodec *encoder = codec == Codec::Aac ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                 : avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_QT);
    if (!encoder)
        return failed(QStringLiteral("No sound encoder for this format is installed."));

    std::unique_ptr<SoundEncoder> self(new SoundEncoder);
    self->m_codec = codec;
    self->m_context.reset(avcodec_alloc_context3(encoder));
    AVCodecContext *context = self->m_context.get();
    if (!context)
        return failed(QStringLiteral("Out of memory."));
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    context->time_base = AVRational{1, sampleRate};
    if (codec == Codec::Aac) {
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // The first two channels get 64000 bits per second each and further ones 32000, so stereo
        // gets 128000 and six channels get 128000 + 128000 = 256000.
        context->bit_rate = 64000 * std::min(channels, 2) + 32000 * std::max(0, channels - 2);
    }
    // Muxers for files with a header (QuickTime) want the codec set-up there, not in-band.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Opening the codec is what sets frame_size, so the queue can be sized only after this.
    const int result = avcodec_open2(context, encoder, nullptr);
    if (result < 0)
        return failed(QStringLiteral("The sound encoder refused %1 Hz with %2 channels (%3).")
                          .arg(sampleRate).arg(channels).arg(Ffmpeg::errorString(result)));
    // A codec that takes frames of any length leaves frame_size at 0, but encode() needs a
    // positive size to cut by.
    if (context->frame_size <= 0)
        context->frame_size = 1024;

    // Four frames is just the starting size, since av_audio_fifo_write enlarges the queue when
    // needed.
    self->m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, context->frame_size * 4));
    self->m_frame = Ffmpeg::makeFrame();
    if (!self->m_fifo || !self->m_frame)
        return failed(QStringLiteral("Out of memory."));
    // Rate and layout are the same on both sides, so only the sample format changes and the sample
    // count stays equal, which sendFrame() relies on.
    if (context->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        SwrContext *converter = nullptr;
        swr_alloc_set_opts2(&converter, &context->ch_layout, context->sample_fmt, sampleRate, &context->ch_layout,
                            AV_SAMPLE_FMT_FLTP, sampleRate, 0, nullptr);
        self->m_converter.reset(converter);
        if (!converter || swr_init(converter) < 0)
            return failed(QStringLiteral("The sound encoder's sample format cannot be made."));
    }
    return self;
}

// For stereo this gives 34 * 2 = 68 bytes for IMA and 768 * 2 + 16 = 1552 for AAC, 768 bytes being
// the 6144 bits.
int SoundEncoder::maximumPacketSize() const
{
    if (m_codec == Codec::ImaAdpcm)
        return 34 * channels();
    // An AAC frame carries at most 6144 bits per channel.
    return 768 * channels() + 16;
}

// With 1024-sample frames, 2500 samples into an empty queue send two frames and leave 452 for the
// next call. Success with no packet appended is normal, as the codec may hold frames back.
bool SoundEncoder::encode(const float *const *planes, int frames, std::vector<Ffmpeg::PacketPtr> &packets)
{
    if (m_finished)
        return false;
    if (frames > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(const_cast<float **>(planes)), frames) < frames)
        return false;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize()) {
        if (!sendFrame(frameSize()) || !receive(packets))
            return false;
    }
    return true;
}

bool SoundEncoder::finish(std::vector<Ffmpeg::PacketPtr> &packets)
{
    if (m_finished)
        return true;
    // Set before any work, so a finish() that fails is not run again: later calls return true and
    // append nothing.
    m_finished = true;
    const int rest = av_audio_fifo_size(m_fifo.get());
    if (rest > 0) {
        // AAC takes a short last frame; IMA 4:1 blocks are whole, so pad those with silence.
        const bool whole = m_codec == Codec::ImaAdpcm;
        if (!sendFrame(whole ? frameSize() : rest) || !receive(packets))
            return false;
    }
    // A null frame tells the codec that input is over, and receive() then collects packets until
    // it reports the end.
    avcodec_send_frame(m_context.get(), nullptr);
    return receive(packets);
}

bool SoundEncoder::sendFrame(int frames)
{
    AVFrame *frame = m_frame.get();
    // The frame object is reused, but unreferencing clears its fields and lets go of its buffer.
    // The codec may still hold the old samples, so each pass describes and allocates the frame
    // afresh.
    av_frame_unref(frame);
    frame->nb_samples = frames;
    frame->format = m_context->sample_fmt;
    frame->sample_rate = m_context->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &m_context->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    // Fewer samples than asked for are queued only when finish() pads the last block: 40 left of a
    // 64-sample block means 24 of silence.
    const int available = std::min(frames, av_audio_fifo_size(m_fifo.get()));
    if (!m_converter) {
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(frame->extended_data), available);
        if (available < frames)
            av_samples_set_silence(frame->extended_data, available, frames - available, channels(), AV_SAMPLE_FMT_FLTP);
    } else {
        uint8_t **floats = nullptr;
        if (av_samples_alloc_array_and_samples(&floats, nullptr, channels(), frames, AV_SAMPLE_FMT_FLTP, 0) < 0)
            return false;
        // Silencing the whole buffer first leaves the tail silent when the read below comes up
        // short.
        av_samples_set_silence(floats, 0, frames, channels(), AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(floats), available);
        const int converted = swr_convert(m_converter.get(), frame->extended_data, frames,
                                          const_cast<const uint8_t **>(floats), frames);
        // The first pointer owns the samples of all planes, so it is freed before the pointer
        // array itself.
        av_freep(&floats[0]);
        av_freep(&floats);
        if (converted != frames)
            return false;
    }
    // Time counts in samples, matching the 1/sampleRate time base: 1024-sample frames are stamped
    // 0, 1024, 2048. Padding counts too.
    frame->pts = m_samplesSent;
    m_samplesSent += frames;
    return avcodec_send_frame(m_context.get(), frame) >= 0;
}

bool SoundEncoder::receive(std::vector<Ffmpeg::PacketPtr> &packets)
{
    for (;;) {
        Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
        const int result = avcodec_receive_packet(m_context.get(), packet.get());
        // Wanting more input and being fully drained are both normal ends of the loop; other
        // negative results are failures.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        if (packet->duration <= 0)
            packet->duration = frameSize();
        packets.push_back(std::move(packet));
    }
}
