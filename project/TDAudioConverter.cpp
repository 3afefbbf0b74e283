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
    int32_t &result = status ? *status : ignored;
    result = SoundStatus::Ok;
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
    mInputFormat = SoundStreamDescription{};
    mInputFormat.sampleRate = summary->sampleRate;
    mInputFormat.formatID = SoundFormatId::LinearPcm;
    mInputFormat.formatFlags = SoundFormatFlag::Float | SoundFormatFlag::Packed | SoundFormatFlag::NonInterleaved;
    mInputFormat.bytesPerPacket = 4;
    mInputFormat.framesPerPacket = 1;
    mInputFormat.bytesPerFrame = 4;
    mInputFormat.channelsPerFrame = uint32_t(summary->channels);
    mInputFormat.bitsPerChannel = 32;

    mInputChannelLayoutPtr.reset(new (std::nothrow) AVChannelLayout{});
    if (!mInputChannelLayoutPtr)
        return failed(SoundStatus::OutOfMemory);
    av_channel_layout_default(mInputChannelLayoutPtr.get(), summary->channels);
    mInputChannelLayoutSize = sizeof(AVChannelLayout);
    mChannelLayout = mInputChannelLayoutPtr.get();
    mChannelLayoutSize = mInputChannelLayoutSize;

    // The compression component completes the output format for this input.
    SoundConverter::AacChoice choice;
    const int32_t chosen = SoundConverter::chooseAacFormat(mInputFormat, *mInputChannelLayoutPtr, &choice);
    if (chosen != SoundStatus::Ok)
        return failed(chosen);
    mOutputFormat = choice.format;
    mOutputChannelLayoutPtr.reset(new (std::nothrow) AVChannelLayout(choice.layout));
    if (!mOutputChannelLayoutPtr)
        return failed(SoundStatus::OutOfMemory);
    mOutputChannelLayoutSize = sizeof(AVChannelLayout);
    mRenderQuality = highRenderQuality;
    mCodecSpecificSettings.reset(); // FFmpeg's AAC encoder has no settings to hand on
    mMagicCookie = choice.magicCookie;
    mFormatRequiresPacketDescriptions = choice.needsPacketDescriptions ? 1 : 0;

    // When the encoder takes fewer channels, the source is asked for the output's.
    if (mInputFormat.channelsPerFrame != mOutputFormat.channelsPerFrame) {
        mInputFormat.channelsPerFrame = mOutputFormat.channelsPerFrame;
        mChannelLayout = mOutputChannelLayoutPtr.get();
        mChannelLayoutSize = mOutputChannelLayoutSize;
    }

    int32_t created = SoundStatus::Ok;
    mAudioConverter = SoundConverter::create(mInputFormat, mOutputFormat, &created);
    if (!mAudioConverter)
        return failed(created);
    int32_t set = mAudioConverter->setProperty(SoundConverterProperty::OutputChannelLayout, mOutputChannelLayoutSize,
                                               mOutputChannelLayoutPtr.get());
    if (set != SoundStatus::Ok)
        return failed(set);
    mAudioConverter->setProperty(SoundConverterProperty::SampleRateConverterQuality, sizeof mRenderQuality, &mRenderQuality);
    if (mCodecSpecificSettings)
        set = mAudioConverter->setProperty(SoundConverterProperty::CodecSettings, uint32_t(mCodecSpecificSettings->size()),
                                           mCodecSpecificSettings->constData());
    else if (!mMagicCookie.isEmpty())
        set = mAudioConverter->setProperty(SoundConverterProperty::MagicCookie, magicCookieSize(), mMagicCookie.constData());
    if (set != SoundStatus::Ok)
        return failed(set);
    return true;
}

int32_t TDAudioConverter::convert(uint32_t *packetCount, SoundPacketDescription *packetDescriptions, void *userData)
{
    if (!mAudioConverter || !mReadInputDataProcPtr || !mOutputBufferList) {
        SystemLog::format("The AudioConverter Object is Incorrectly Configured!\n");
        return SoundStatus::ParameterError;
    }
    return mAudioConverter->fillComplexBuffer(mReadInputDataProcPtr, userData, packetCount, mOutputBufferList,
                                              packetDescriptions);
}

int32_t TDAudioConverter::getPropertyInfo(uint32_t property, uint32_t *size, bool *writable)
{
    return mAudioConverter ? mAudioConverter->getPropertyInfo(property, size, writable) : SoundStatus::ParameterError;
}

int32_t TDAudioConverter::getProperty(uint32_t property, uint32_t *size, void *data)
{
    return mAudioConverter ? mAudioConverter->getProperty(property, size, data) : SoundStatus::ParameterError;
}

int32_t TDAudioConverter::setProperty(uint32_t property, uint32_t size, const void *data)
{
    return mAudioConverter ? mAudioConverter->setProperty(property, size, data) : SoundStatus::ParameterError;
}

void TDAudioConverter::reset()
{
    if (mInputChannelLayoutPtr)
        av_channel_layout_uninit(mInputChannelLayoutPtr.get());
    if (mOutputChannelLayoutPtr)
        av_channel_layout_uninit(mOutputChannelLayoutPtr.get());
    mInputChannelLayoutPtr.reset();
    mOutputChannelLayoutPtr.reset();
    mInputChannelLayoutSize = mOutputChannelLayoutSize = 0;
    mMagicCookie.clear();
    mCodecSpecificSettings.reset();
    mAudioConverter.reset();
    mInputFormat = SoundStreamDescription{};
    mOutputFormat = SoundStreamDescription{};
    mChannelLayout = nullptr;
    mChannelLayoutSize = 0;
    mRenderQuality = 0;
    mFormatRequiresPacketDescriptions = 0;
    mReadInputDataProcPtr = nullptr;
    mOutputBufferList = nullptr;
}
