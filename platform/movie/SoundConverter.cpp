/*
 * Turns planar float PCM into AAC packets on demand, reporting results as status codes.
 * chooseAacFormat() finds out what an AAC encoder would produce, and create() opens a converter
 * for a matching pair of formats. fillComplexBuffer() then pulls PCM through the caller's
 * callback, encodes it, and copies finished packets into the caller's buffer. Packets that do not
 * fit stay in m_ready for the next call, and m_inputEnded records that the sound is over.
 */
#include "platform/movie/SoundConverter.h"

#include <cstring>

namespace {

// A codec without a layout list states no limits, so 1 to 8 channels are accepted. A list ends at
// an entry with zero channels, and a comparison that fails with an error counts as no match.
bool encoderTakes(const AVCodec *codec, const AVChannelLayout &layout)
{
    if (!codec->ch_layouts)
        return layout.nb_channels >= 1 && layout.nb_channels <= 8;
    for (const AVChannelLayout *known = codec->ch_layouts; known->nb_channels; ++known)
        if (av_channel_layout_compare(known, &layout) == 0)
            return true;
    return false;
}

bool isFloatPlanes(const SoundStreamDescription &format)
{
    // In non-interleaved PCM a frame's bytes are counted for one channel, so 32-bit float gives 4
    // for stereo as well as mono. fillComplexBuffer() relies on this check when it reads each
    // buffer as a float array.
    return format.formatID == SoundFormatId::LinearPcm && (format.formatFlags & SoundFormatFlag::Float)
           && (format.formatFlags & SoundFormatFlag::NonInterleaved) && format.bitsPerChannel == 32
           && format.bytesPerFrame == 4 && format.channelsPerFrame > 0 && format.sampleRate > 0;
}

}

// Fills `choice` only on success; the error returns leave it as it was. Its layout must already be
// initialised, since the old one is released before being replaced.
int32_t SoundConverter::chooseAacFormat(const SoundStreamDescription &input, const AVChannelLayout &inputLayout,
                                        AacChoice *choice)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec || input.sampleRate <= 0)
        return SoundStatus::FormatNotSupported;
    AVChannelLayout layout{};
    // An input without a layout, or with one the encoder does not list, falls back to stereo.
    if (inputLayout.nb_channels > 0 && encoderTakes(codec, inputLayout))
        av_channel_layout_copy(&layout, &inputLayout);
    else
        av_channel_layout_default(&layout, 2);
    // Opening an encoder is the way to learn its set-up bytes.
    std::unique_ptr<SoundEncoder> encoder = SoundEncoder::create(SoundEncoder::Codec::Aac, int(input.sampleRate), layout.nb_channels);
    if (!encoder) {
        av_channel_layout_uninit(&layout);
        return SoundStatus::FormatNotSupported;
    }
    av_channel_layout_uninit(&choice->layout);
    // The assignment hands over whatever the layout owns, so the local copy must not be
    // uninitialised after this point.
    choice->layout = layout;
    choice->format = SoundStreamDescription{};
    choice->format.sampleRate = input.sampleRate;
    choice->format.formatID = SoundFormatId::Aac;
    choice->format.framesPerPacket = uint32_t(encoder->frameSize());
    choice->format.channelsPerFrame = uint32_t(layout.nb_channels);
    const AVCodecContext *context = encoder->context();
    // The bytes are copied because the encoder that owns them is destroyed on return.
    choice->magicCookie = QByteArray(reinterpret_cast<const char *>(context->extradata), context->extradata_size);
    choice->needsPacketDescriptions = true;
    return SoundStatus::Ok;
}

SoundConverter::~SoundConverter() = default;

std::unique_ptr<SoundConverter> SoundConverter::create(const SoundStreamDescription &input,
                                                       const SoundStreamDescription &output, int32_t *status)
{
    auto failed = [status](int32_t code) {
        if (status)
            *status = code;
        return nullptr;
    };
    // The converter neither resamples nor mixes channels, so both must agree: 44100 Hz in and
    // 48000 Hz out is refused.
    if (!isFloatPlanes(input) || output.formatID != SoundFormatId::Aac || output.sampleRate != input.sampleRate
        || output.channelsPerFrame != input.channelsPerFrame)
        return failed(SoundStatus::FormatNotSupported);
    std::unique_ptr<SoundConverter> converter(new SoundConverter);
    converter->m_encoder = SoundEncoder::create(SoundEncoder::Codec::Aac, int(input.sampleRate), int(input.channelsPerFrame));
    if (!converter->m_encoder)
        return failed(SoundStatus::FormatNotSupported);
    converter->m_input = input;
    converter->m_output = output;
    if (status)
        *status = SoundStatus::Ok;
    return converter;
}

// `packetCount` and the first buffer's byteSize are read as limits and written back as what was
// delivered. Waiting packets go out first, and the callback is asked for PCM only when the queue
// is empty, so a call may need no input or several rounds of it.
int32_t SoundConverter::fillComplexBuffer(SoundConverterInputProc input, void *userData, uint32_t *packetCount,
                                          SoundBufferList *output, SoundPacketDescription *descriptions)
{
    if (!input || !packetCount || !output || output->buffers.empty() || !output->buffers[0].data)
        return SoundStatus::ParameterError;
    SoundBuffer &target = output->buffers[0];
    const uint32_t capacity = target.byteSize;
    const uint32_t wanted = *packetCount;
    const int channels = int(m_input.channelsPerFrame);
    uint32_t made = 0;
    uint32_t bytes = 0;
    // Whatever ends the call, the counts tell what the buffer holds: packets copied in are
    // gone from the queue, so a caller that met an error must still take them.
    auto finished = [&](int32_t status) {
        *packetCount = made;
        target.byteSize = bytes;
        target.channels = m_output.channelsPerFrame;
        return status;
    };
    while (made < wanted) {
        if (!m_ready.empty()) {
            const AVPacket *packet = m_ready.front().get();
            // With room for 1000 bytes and three packets of 400, two are copied and the call
            // returns 2 packets with 800 bytes; the third stays at the front of the queue.
            if (bytes + uint32_t(packet->size) > capacity) {
                // No packets with status 0 means the end of the sound, so a buffer too small for
                // even one packet is an error; otherwise the rest waits for the next call.
                return finished(made == 0 ? SoundStatus::OutputBufferTooSmall : SoundStatus::Ok);
            }
            std::memcpy(static_cast<uint8_t *>(target.data) + bytes, packet->data, size_t(packet->size));
            // Records where the packet starts in the buffer, how many frames it holds and its
            // size, as AAC packets vary in length and cannot be told apart otherwise.
            if (descriptions)
                descriptions[made] = SoundPacketDescription{bytes, uint32_t(packet->duration), uint32_t(packet->size)};
            bytes += uint32_t(packet->size);
            ++made;
            m_ready.pop_front();
            continue;
        }
        // Reached only with an empty queue, so the packets from the encoder's finish have been
        // delivered by then. A later call ends here with 0 packets and status Ok.
        if (m_inputEnded)
            break;
        std::vector<Ffmpeg::PacketPtr> packets;
        SoundBufferList pcm;
        pcm.buffers.resize(size_t(channels));
        // Asks for the PCM the missing packets would need: with 4 wanted, 1 made and 1024 frames
        // per packet, that is 3072. The callback may change the number to what it supplies.
        uint32_t frames = (wanted - made) * m_output.framesPerPacket;
        SoundPacketDescription *inputDescriptions = nullptr;
        // A status other than Ok goes back to the caller unchanged. The input is not marked as
        // ended, so the next call asks the callback again.
        const int32_t status = input(this, &frames, &pcm, &inputDescriptions, userData);
        if (status != SoundStatus::Ok)
            return finished(status);
        if (frames == 0) {
            // Zero frames mean the end for good: the flag stops further calls of the callback and
            // keeps finish() from running twice.
            m_inputEnded = true;
            if (!m_encoder->finish(packets))
                return finished(SoundStatus::FormatNotSupported);
        } else {
            // The callback may have altered the list, so its count is checked before indexing, and
            // each plane must hold what was promised: 1024 frames need 4096 bytes.
            if (pcm.buffers.size() != size_t(channels))
                return finished(SoundStatus::ParameterError);
            std::vector<const float *> planes(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c) {
                const SoundBuffer &buffer = pcm.buffers[size_t(c)];
                if (!buffer.data || buffer.byteSize < frames * m_input.bytesPerFrame)
                    return finished(SoundStatus::ParameterError);
                planes[size_t(c)] = static_cast<const float *>(buffer.data);
            }
            if (!m_encoder->encode(planes.data(), int(frames), packets))
                return finished(SoundStatus::FormatNotSupported);
        }
        // The encoder may return nothing until it has enough samples; the loop then asks for more
        // input.
        for (Ffmpeg::PacketPtr &packet : packets)
            m_ready.push_back(std::move(packet));
    }
    return finished(SoundStatus::Ok);
}

// Gives the sizes that getProperty() demands, so the two must list the same properties. Either
// result pointer may be null.
int32_t SoundConverter::getPropertyInfo(uint32_t property, uint32_t *size, bool *writable) const
{
    uint32_t bytes = 0;
    bool canWrite = false;
    switch (property) {
    case SoundConverterProperty::MaximumOutputPacketSize:
        bytes = sizeof(uint32_t);
        break;
    case SoundConverterProperty::OutputChannelLayout:
        bytes = sizeof(AVChannelLayout);
        canWrite = true;
        break;
    case SoundConverterProperty::SampleRateConverterQuality:
        bytes = sizeof(uint32_t);
        canWrite = true;
        break;
    case SoundConverterProperty::MagicCookie:
        bytes = uint32_t(m_encoder->context()->extradata_size);
        canWrite = true;
        break;
    default:
        return SoundStatus::PropertyNotSupported;
    }
    if (size)
        *size = bytes;
    if (writable)
        *writable = canWrite;
    return SoundStatus::Ok;
}

int32_t SoundConverter::getProperty(uint32_t property, uint32_t *size, void *data) const
{
    uint32_t needed = 0;
    const int32_t status = getPropertyInfo(property, &needed, nullptr);
    if (status != SoundStatus::Ok)
        return status;
    // A larger buffer than needed is accepted, and `*size` then tells how much of it was filled.
    if (!size || !data || *size < needed)
        return SoundStatus::BadPropertySize;
    switch (property) {
    case SoundConverterProperty::MaximumOutputPacketSize: {
        // Held in a 32-bit variable so that the copied bytes match the size getPropertyInfo()
        // announces.
        const uint32_t value = uint32_t(m_encoder->maximumPacketSize());
        std::memcpy(data, &value, sizeof value);
        break;
    }
    case SoundConverterProperty::OutputChannelLayout: {
        // A native-order layout holds no pointers, so a plain copy is a whole value.
        AVChannelLayout layout{};
        // Built from the channel count alone, so this is FFmpeg's default layout for that number
        // of channels.
        av_channel_layout_default(&layout, m_encoder->channels());
        std::memcpy(data, &layout, sizeof layout);
        break;
    }
    case SoundConverterProperty::SampleRateConverterQuality:
        std::memcpy(data, &m_quality, sizeof m_quality);
        break;
    case SoundConverterProperty::MagicCookie:
        std::memcpy(data, m_encoder->context()->extradata, needed);
        break;
    }
    *size = needed;
    return SoundStatus::Ok;
}

int32_t SoundConverter::setProperty(uint32_t property, uint32_t size, const void *data)
{
    if (!data)
        return SoundStatus::ParameterError;
    switch (property) {
    case SoundConverterProperty::OutputChannelLayout: {
        if (size != sizeof(AVChannelLayout))
            return SoundStatus::BadPropertySize;
        const AVChannelLayout *layout = static_cast<const AVChannelLayout *>(data);
        // The encoder is already open and its channels are fixed, so a layout is checked and not
        // stored: six channels offered to a stereo encoder are refused.
        return layout->nb_channels == m_encoder->channels() ? SoundStatus::Ok : SoundStatus::FormatNotSupported;
    }
    case SoundConverterProperty::SampleRateConverterQuality:
        if (size != sizeof(uint32_t))
            return SoundStatus::BadPropertySize;
        std::memcpy(&m_quality, data, sizeof m_quality);
        return SoundStatus::Ok;
    case SoundConverterProperty::MagicCookie:
        // An encoder makes its own cookie; being handed it back changes nothing.
        return size > 0 ? SoundStatus::Ok : SoundStatus::BadPropertySize;
    default:
        return SoundStatus::PropertyNotSupported;
    }
}

bool SoundConverter::codecParameters(AVCodecParameters *parameters) const
{
    // Overwrites the caller's structure with the open encoder's settings, among them the rate,
    // extradata and initial padding that MovieWriter uses for Sound::EncodedPackets.
    return avcodec_parameters_from_context(parameters, m_encoder->context()) >= 0;
}
