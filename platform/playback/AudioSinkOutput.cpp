/*
 * Plays pushed float PCM on the default audio device and reports how far the device has got. start
 * opens a new sink and its stream, after which the caller asks writableFrames, writes that much
 * and reads playedSeconds. When start fails no sink is left, and the other calls then do nothing
 * or answer zero, except failed, which answers true.
 */
#include "platform/playback/AudioSinkOutput.h"

#include "platform/SystemLog.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

// Enough sound queued to ride out a frame of face work on the main thread; the clock reads
// what has been heard, so the depth adds no lag to the picture.
constexpr double kBufferSeconds = 0.25;

AudioSinkOutput::AudioSinkOutput() = default;

AudioSinkOutput::~AudioSinkOutput()
{
    stop();
}

bool AudioSinkOutput::start(int sampleRate, int channels)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        SystemLog::format("Sound output \"%s\" cannot play %d Hz, %d channels; playing silently.",
                          qPrintable(device.description()), sampleRate, channels);
        return false;
    }
    m_format = format;
    m_sink = std::make_unique<QAudioSink>(device, format);
    // The size is in bytes: 0.25 s is 250000 µs, which for 48000 Hz stereo float at 8 bytes a
    // frame makes 96000 bytes.
    m_sink->setBufferSize(format.bytesForDuration(qint64(kBufferSeconds * 1e6)));
    m_stream = m_sink->start();
    if (!m_stream || m_sink->error() != QAudio::NoError) {
        SystemLog::format("Sound output \"%s\" could not start; playing silently.", qPrintable(device.description()));
        stop();
        return false;
    }
    return true;
}

void AudioSinkOutput::stop()
{
    if (m_sink)
        m_sink->stop();
    // The stream belongs to the sink, so the pointer is dropped before the sink is destroyed.
    m_stream = nullptr;
    m_sink.reset();
}

int AudioSinkOutput::writableFrames() const
{
    if (!m_sink || !m_stream)
        return 0;
    // Rounds down to whole frames, so a write of this size never splits one.
    return int(m_sink->bytesFree() / m_format.bytesPerFrame());
}

void AudioSinkOutput::write(const float *interleaved, int frames)
{
    if (m_stream && frames > 0)
        m_stream->write(reinterpret_cast<const char *>(interleaved), qint64(frames) * m_format.bytesPerFrame());
}

double AudioSinkOutput::playedSeconds() const
{
    // Counted from the sink's own start, so each new sink begins at zero again.
    return m_sink ? m_sink->processedUSecs() / 1e6 : 0;
}

bool AudioSinkOutput::failed() const
{
    if (!m_sink)
        return true;
    // An underrun is not in the list: the device still works and plays on once more sound arrives.
    const QAudio::Error error = m_sink->error();
    return error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError;
}
