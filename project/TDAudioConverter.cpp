/*
 * Prepares an AAC converter from a movie's summary sound format and forwards conversion and
 * property calls to it. initWithMovie() describes the input as float planes, has an output format
 * chosen for it, brings the input's channel count into line, then creates and configures the
 * converter. A failing step goes through reset(), which leaves the object empty. Since
 * initWithMovie() also begins with reset(), the input procedure and the output buffer list have to
 * be set after it and before convert().
 */
#include "project/TDAudioConverter.h"

#include "platform/SystemLog.h"
#include "platform/movie/EditedMovie.h"

namespace {
// The quality asked of sample-rate conversion and of the sound source: "high".
constexpr uint32_t highRenderQuality = 32768;
}

TDAudioConverter::~TDAudioConverter()
{
    reset();
}

std::unique_ptr<TDAudioConverter> TDAudioConverter::newAudioConverterWithMovie(const EditedMovie *movie, int32_t *status)
{
    if (!movie) {
        SystemLog::format("Can't create an AudioConverter object, the Movie is invalid!\n");
        return nullptr;
    }
    auto converter = std::make_unique<TDAudioConverter>();
    if (!converter->initWithMovie(movie, status))
        return nullptr;
    return converter;
}

bool TDAudioConverter::initWithMovie(const EditedMovie *movie, int32_t *status)
{
    int32_t ignored = 0;
    // A caller that passes no status gets the code written to a local, so the steps below need no
    // null check.
    int32_t &result = status ? *status : ignored;
    result = SoundStatus::Ok;
    // Clears first, so a failure halfway leaves no part of the set-up behind; the code lives
    // outside the object and survives reset().
    auto failed = [this, &result](int32_t code) {
        reset();
        result = code;
        return false;
    };
    reset();
    if (!movie)
        return failed(SoundStatus::ParameterError);

    // The movie's summary: the mix it will deliver, as float planes.
    const std::optional<SoundFormat> summary = movie->summarySoundFormat();
    if (!summary)
        return failed(SoundStatus::NoSound);
    m_inputFormat = SoundStreamDescription{};
    m_inputFormat.sampleRate = summary->sampleRate;
    m_inputFormat.formatID = SoundFormatId::LinearPcm;
    m_inputFormat.formatFlags = SoundFormatFlag::Float | SoundFormatFlag::Packed | SoundFormatFlag::NonInterleaved;
    // The planes are not interleaved, so sizes count one channel: a 32-bit float is 4 bytes, and a
    // packet of 1 frame is 4 bytes whatever the channel count.
    m_inputFormat.bytesPerPacket = 4;
    m_inputFormat.framesPerPacket = 1;
    m_inputFormat.bytesPerFrame = 4;
    m_inputFormat.channelsPerFrame = uint32_t(summary->channels);
    m_inputFormat.bitsPerChannel = 32;

    // nothrow turns a failed allocation into a status instead of an exception.
    m_inputChannelLayoutPtr.reset(new (std::nothrow) AVChannelLayout{});
    if (!m_inputChannelLayoutPtr)
        return failed(SoundStatus::OutOfMemory);
    av_channel_layout_default(m_inputChannelLayoutPtr.get(), summary->channels);
    m_inputChannelLayoutSize = sizeof(AVChannelLayout);
    // Points at the input layout until the channel counts are compared below.
    m_channelLayout = m_inputChannelLayoutPtr.get();
    m_channelLayoutSize = m_inputChannelLayoutSize;

    // The compression component completes the output format for this input.
    SoundConverter::AacChoice choice;
    const int32_t chosen = SoundConverter::chooseAacFormat(m_inputFormat, *m_inputChannelLayoutPtr, &choice);
    if (chosen != SoundStatus::Ok)
        return failed(chosen);
    m_outputFormat = choice.format;
    m_outputChannelLayoutPtr.reset(new (std::nothrow) AVChannelLayout(choice.layout));
    if (!m_outputChannelLayoutPtr)
        return failed(SoundStatus::OutOfMemory);
    m_outputChannelLayoutSize = sizeof(AVChannelLayout);
    m_renderQuality = highRenderQuality;
    m_codecSpecificSettings.reset(); // FFmpeg's AAC encoder has no settings to hand on
    m_magicCookie = choice.magicCookie;
    m_formatRequiresPacketDescriptions = choice.needsPacketDescriptions ? 1 : 0;

    // When the encoder takes fewer channels, the source is asked for the output's.
    if (m_inputFormat.channelsPerFrame != m_outputFormat.channelsPerFrame) {
        // With 6 channels in and 2 chosen, the input description becomes 2 and channelLayout()
        // returns the output's layout. bytesPerFrame stays 4, being per plane. This has to come
        // before create(), which is given both descriptions.
        m_inputFormat.channelsPerFrame = m_outputFormat.channelsPerFrame;
        m_channelLayout = m_outputChannelLayoutPtr.get();
        m_channelLayoutSize = m_outputChannelLayoutSize;
    }

    int32_t created = SoundStatus::Ok;
    m_audioConverter = SoundConverter::create(m_inputFormat, m_outputFormat, &created);
    if (!m_audioConverter)
        return failed(created);
    int32_t set = m_audioConverter->setProperty(SoundConverterProperty::OutputChannelLayout, m_outputChannelLayoutSize,
                                               m_outputChannelLayoutPtr.get());
    if (set != SoundStatus::Ok)
        return failed(set);
    // The result is not kept: a refused quality does not fail the set-up, unlike the layout before
    // it and the cookie after it.
    m_audioConverter->setProperty(SoundConverterProperty::SampleRateConverterQuality, sizeof m_renderQuality, &m_renderQuality);
    if (m_codecSpecificSettings)
        set = m_audioConverter->setProperty(SoundConverterProperty::CodecSettings, uint32_t(m_codecSpecificSettings->size()),
                                           m_codecSpecificSettings->constData());
    else if (!m_magicCookie.isEmpty())
        set = m_audioConverter->setProperty(SoundConverterProperty::MagicCookie, magicCookieSize(), m_magicCookie.constData());
    // When neither settings nor a cookie were handed over, `set` still holds the layout's Ok and
    // this passes.
    if (set != SoundStatus::Ok)
        return failed(set);
    return true;
}

int32_t TDAudioConverter::convert(uint32_t *packetCount, SoundPacketDescription *packetDescriptions, void *userData)
{
    if (!m_audioConverter || !m_readInputDataProcPtr || !m_outputBufferList) {
        SystemLog::format("The AudioConverter Object is Incorrectly Configured!\n");
        return SoundStatus::ParameterError;
    }
    // The buffer list is used through the caller's pointer, so it has to stay alive until this
    // returns.
    return m_audioConverter->fillComplexBuffer(m_readInputDataProcPtr, userData, packetCount, m_outputBufferList,
                                              packetDescriptions);
}

int32_t TDAudioConverter::getPropertyInfo(uint32_t property, uint32_t *size, bool *writable)
{
    // Without a converter, before a successful set-up or after reset(), `size` and `writable` are
    // left untouched.
    return m_audioConverter ? m_audioConverter->getPropertyInfo(property, size, writable) : SoundStatus::ParameterError;
}

int32_t TDAudioConverter::getProperty(uint32_t property, uint32_t *size, void *data)
{
    return m_audioConverter ? m_audioConverter->getProperty(property, size, data) : SoundStatus::ParameterError;
}

int32_t TDAudioConverter::setProperty(uint32_t property, uint32_t size, const void *data)
{
    return m_audioConverter ? m_audioConverter->setProperty(property, size, data) : SoundStatus::ParameterError;
}

void TDAudioConverter::reset()
{
    // A layout can own memory of its own, which av_channel_layout_uninit() frees, so it has to run
    // before the struct is deleted. Either pointer may be null, when set-up failed early or never
    // ran.
    if (m_inputChannelLayoutPtr)
        av_channel_layout_uninit(m_inputChannelLayoutPtr.get());
    if (m_outputChannelLayoutPtr)
        av_channel_layout_uninit(m_outputChannelLayoutPtr.get());
    m_inputChannelLayoutPtr.reset();
    m_outputChannelLayoutPtr.reset();
    m_inputChannelLayoutSize = m_outputChannelLayoutSize = 0;
    m_magicCookie.clear();
    m_codecSpecificSettings.reset();
    m_audioConverter.reset();
    m_inputFormat = SoundStreamDescription{};
    m_outputFormat = SoundStreamDescription{};
    // Pointed at one of the layouts just freed.
    m_channelLayout = nullptr;
    m_channelLayoutSize = 0;
    m_renderQuality = 0;
    m_formatRequiresPacketDescriptions = 0;
    m_readInputDataProcPtr = nullptr;
    m_outputBufferList = nullptr;
}
