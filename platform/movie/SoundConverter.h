#pragma once

#include "platform/movie/FfmpegUtil.h"
#include "platform/movie/SoundEncoder.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <vector>

// PCM to AAC in whole packets, pulled through an input procedure: the shape of a platform audio
// converter, over FFmpeg's AAC encoder. Formats, properties and statuses keep four-character
// codes, since stored sound descriptions and callers speak in them.

constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
           | uint32_t(uint8_t(code[3]));
}

// 40 bytes: rate, then eight 32-bit fields.
struct SoundStreamDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

namespace SoundFormatId {
constexpr uint32_t LinearPcm = fourCharCode("lpcm");
constexpr uint32_t Aac = fourCharCode("aac ");
}
namespace SoundFormatFlag {
constexpr uint32_t Float = 1;
constexpr uint32_t Packed = 8;
constexpr uint32_t NonInterleaved = 32;
}
namespace SoundConverterProperty {
constexpr uint32_t MaximumOutputPacketSize = fourCharCode("xops"); // uint32_t
constexpr uint32_t OutputChannelLayout = fourCharCode("ocl ");     // AVChannelLayout
constexpr uint32_t SampleRateConverterQuality = fourCharCode("srcq"); // uint32_t
constexpr uint32_t CodecSettings = fourCharCode("acps");
constexpr uint32_t MagicCookie = fourCharCode("cmgc"); // bytes
}
namespace SoundStatus {
constexpr int32_t Ok = 0;
constexpr int32_t ParameterError = -50;
constexpr int32_t OutOfMemory = -108;
constexpr int32_t NoSound = -2195; // the movie has no sound to describe
constexpr int32_t FormatNotSupported = int32_t(fourCharCode("fmt?"));
constexpr int32_t PropertyNotSupported = int32_t(fourCharCode("prop"));
constexpr int32_t BadPropertySize = int32_t(fourCharCode("!siz"));
constexpr int32_t OutputBufferTooSmall = int32_t(fourCharCode("otsz")); // not even one packet fits
}

// One buffer of a list: one channel of non-interleaved PCM, or all channels of packets.
struct SoundBuffer {
    uint32_t channels = 0;
    uint32_t byteSize = 0;
    void *data = nullptr;
};
struct SoundBufferList {
    std::vector<SoundBuffer> buffers;
};
struct SoundPacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFrames = 0;
    uint32_t byteSize = 0;
};

class SoundConverter;
// Delivers input: sets *packetCount to the frames delivered (0 with status 0 ends the input)
// and points the list's buffers at them.
using SoundConverterInputProc = int32_t (*)(SoundConverter *converter, uint32_t *packetCount, SoundBufferList *data,
                                            SoundPacketDescription **descriptions, void *userData);

class SoundConverter
{
public:
    // What an AAC compression component makes of a PCM input: the output format completed, the
    // channel layout the encoder takes (stereo when it takes none of that many channels), the
    // codec's set-up bytes ("magic cookie") and that packets are framed externally.
    struct AacChoice {
        SoundStreamDescription format;
        AVChannelLayout layout{};
        QByteArray magicCookie;
        bool needsPacketDescriptions = true;
    };
    static int32_t chooseAacFormat(const SoundStreamDescription &input, const AVChannelLayout &inputLayout,
                                   AacChoice *choice);
    // Non-interleaved 32-bit float PCM in, AAC out at the same rate and channel count.
    static std::unique_ptr<SoundConverter> create(const SoundStreamDescription &input,
                                                  const SoundStreamDescription &output, int32_t *status);
    ~SoundConverter();

    // Fills the first buffer of `output` with up to *packetCount packets (in: wanted, out: made),
    // describing each in `descriptions`; after the input has ended it flushes, then makes none.
    // On any status *packetCount and the buffer's byteSize say what was written; a buffer too
    // small for the next packet answers OutputBufferTooSmall, never 0 packets with status 0.
    int32_t fillComplexBuffer(SoundConverterInputProc input, void *userData, uint32_t *packetCount,
                              SoundBufferList *output, SoundPacketDescription *descriptions);

    int32_t getPropertyInfo(uint32_t property, uint32_t *size, bool *writable) const;
    int32_t getProperty(uint32_t property, uint32_t *size, void *data) const;
    int32_t setProperty(uint32_t property, uint32_t size, const void *data);

    // Codec parameters for the sound track of the file the packets go into.
    bool codecParameters(AVCodecParameters *parameters) const;

private:
    SoundConverter() = default;

    std::unique_ptr<SoundEncoder> m_encoder;
    SoundStreamDescription m_input;
    SoundStreamDescription m_output;
    uint32_t m_quality = 0;
    std::deque<Ffmpeg::PacketPtr> m_ready;
    bool m_inputEnded = false;
};
