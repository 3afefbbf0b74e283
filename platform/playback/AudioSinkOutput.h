#pragma once

#include "platform/playback/SoundOutput.h"

#include <QAudioFormat>

#include <memory>

class QAudioSink;
class QIODevice;

// The system's default sound output through Qt Multimedia. Lives on the thread that made it,
// which must run an event loop.
class AudioSinkOutput : public SoundOutput
{
public:
    AudioSinkOutput();
    ~AudioSinkOutput() override;

    bool start(int sampleRate, int channels) override;
    void stop() override;
    int writableFrames() const override;
    void write(const float *interleaved, int frames) override;
    double playedSeconds() const override;
    bool failed() const override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_stream = nullptr;
    QAudioFormat m_format;
};
