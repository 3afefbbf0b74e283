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

    SoundConverter *audioConverter() const { return mAudioConverter.get(); }
    const SoundStreamDescription &inputFormat() const { return mInputFormat; }
    const SoundStreamDescription &outputFormat() const { return mOutputFormat; }
    const AVChannelLayout *channelLayout() const { return mChannelLayout; }
    uint32_t channelLayoutSize() const { return mChannelLayoutSize; }
    const uint32_t &renderQuality() const { return mRenderQuality; }
    const QByteArray &magicCookie() const { return mMagicCookie; }
    uint32_t magicCookieSize() const { return uint32_t(mMagicCookie.size()); }
    uint8_t formatRequiresPacketDescriptions() const { return mFormatRequiresPacketDescriptions; }
    void setInputDataProc(SoundConverterInputProc proc) { mReadInputDataProcPtr = proc; }
    void setOutputAudioBufferList(SoundBufferList *list) { mOutputBufferList = list; }

private:
    std::unique_ptr<SoundConverter> mAudioConverter;
    SoundStreamDescription mInputFormat;
    SoundStreamDescription mOutputFormat;
    std::unique_ptr<AVChannelLayout> mInputChannelLayoutPtr;
    uint32_t mInputChannelLayoutSize = 0;
    std::unique_ptr<AVChannelLayout> mOutputChannelLayoutPtr;
    uint32_t mOutputChannelLayoutSize = 0;
    const AVChannelLayout *mChannelLayout = nullptr; // one of the two above
    uint32_t mChannelLayoutSize = 0;
    uint32_t mRenderQuality = 0;
    std::optional<QByteArray> mCodecSpecificSettings;
    QByteArray mMagicCookie;
    uint8_t mFormatRequiresPacketDescriptions = 0;
    SoundConverterInputProc mReadInputDataProcPtr = nullptr;
    SoundBufferList *mOutputBufferList = nullptr; // the caller's
};
