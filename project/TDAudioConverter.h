#pragma once

#include "platform/movie/SoundConverter.h"

#include <QByteArray>

#include <memory>
#include <optional>

class EditedMovie;

// Turns a composed movie's mixed sound into AAC for the exporter: takes the movie's summary
// sound format and channel layout as its input, lets the AAC component complete the output
// format, and converts on request through the caller's input procedure into the caller's
// output buffer list, whole packets at a time.
class TDAudioConverter
{
public:
    TDAudioConverter() = default;
    TDAudioConverter(const TDAudioConverter &) = delete;
    TDAudioConverter &operator=(const TDAudioConverter &) = delete;
    ~TDAudioConverter();

    // Nothing without a movie (the status is then left alone), or when the set-up fails (the
    // status says why).
    static std::unique_ptr<TDAudioConverter> newAudioConverterWithMovie(const EditedMovie *movie, int32_t *status);
    bool initWithMovie(const EditedMovie *movie, int32_t *status);

    int32_t convert(uint32_t *packetCount, SoundPacketDescription *packetDescriptions, void *userData);
    int32_t getPropertyInfo(uint32_t property, uint32_t *size, bool *writable);
    int32_t getProperty(uint32_t property, uint32_t *size, void *data);
    int32_t setProperty(uint32_t property, uint32_t size, const void *data);
    void reset();

    SoundConverter *audioConverter() const { return m_audioConverter.get(); }
    const SoundStreamDescription &inputFormat() const { return m_inputFormat; }
    const SoundStreamDescription &outputFormat() const { return m_outputFormat; }
    const AVChannelLayout *channelLayout() const { return m_channelLayout; }
    uint32_t channelLayoutSize() const { return m_channelLayoutSize; }
    const uint32_t &renderQuality() const { return m_renderQuality; }
    const QByteArray &magicCookie() const { return m_magicCookie; }
    uint32_t magicCookieSize() const { return uint32_t(m_magicCookie.size()); }
    uint8_t formatRequiresPacketDescriptions() const { return m_formatRequiresPacketDescriptions; }
    void setInputDataProc(SoundConverterInputProc proc) { m_readInputDataProcPtr = proc; }
    void setOutputAudioBufferList(SoundBufferList *list) { m_outputBufferList = list; }

private:
    std::unique_ptr<SoundConverter> m_audioConverter;
    SoundStreamDescription m_inputFormat;
    SoundStreamDescription m_outputFormat;
    std::unique_ptr<AVChannelLayout> m_inputChannelLayoutPtr;
    uint32_t m_inputChannelLayoutSize = 0;
    std::unique_ptr<AVChannelLayout> m_outputChannelLayoutPtr;
    uint32_t m_outputChannelLayoutSize = 0;
    const AVChannelLayout *m_channelLayout = nullptr; // one of the two above
    uint32_t m_channelLayoutSize = 0;
    uint32_t m_renderQuality = 0;
    std::optional<QByteArray> m_codecSpecificSettings;
    QByteArray m_magicCookie;
    uint8_t m_formatRequiresPacketDescriptions = 0;
    SoundConverterInputProc m_readInputDataProcPtr = nullptr;
    SoundBufferList *m_outputBufferList = nullptr; // the caller's
};
