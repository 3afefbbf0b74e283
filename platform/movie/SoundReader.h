#pragma once

#include "platform/movie/MovieFile.h"
#include "platform/movie/SoundFormat.h"
#include "platform/movie/SoundResampler.h"

// A movie's sound track decoded and resampled to a given format, read forward in chunks
// from any start time. It ends where the track ends, so the padding an AAC encoder adds to
// its last packet is never heard.
class SoundReader
{
public:
    static std::unique_ptr<SoundReader> open(const QString &path, SoundFormat format, QString *error = nullptr);
    ~SoundReader();

    // Positions the next read at `seconds` of the movie, to the sample.
    void seek(double seconds);
    // Fills up to `frames` samples of every channel; fewer only at the end of the track.
    int read(float *const *planes, int frames);
    bool atEnd() const { return m_ended && av_audio_fifo_size(m_fifo.get()) == 0; }

    const MovieFile &movie() const { return *m_movie; }
    SoundFormat format() const { return m_format; }
    double duration() const { return m_trackEnd; }

private:
    SoundReader() = default;
    bool decodeMore();
    bool resample(const AVFrame *frame);
    void push(uint8_t **planes, int frames);

    std::unique_ptr<MovieFile> m_movie;
    SoundFormat m_format;
    int m_stream = -1;
    double m_trackEnd = 0; // seconds
    Ffmpeg::CodecContextPtr m_decoder;
    std::unique_ptr<SoundResampler> m_resampler;
    Ffmpeg::PacketPtr m_packet;
    Ffmpeg::FramePtr m_frame;
    Ffmpeg::AudioFifoPtr m_fifo;
    int64_t m_position = 0;  // output samples from movie time 0 of the next sample pushed
    int64_t m_emitted = 0;   // output samples from movie time 0 of the next sample queued
    int64_t m_limit = 0;     // the track's end in output samples
    bool m_positionKnown = false;
    bool m_inputEnded = false;
    bool m_ended = false;
};
