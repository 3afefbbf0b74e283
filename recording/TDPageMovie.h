#pragma once

#include "platform/movie/MovieWriter.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// The movie of one recorded page: the camera as H.264 with every frame a key frame, in the
// camera's time scale, and the microphone as AAC (IMA 4:1 where no AAC encoder opens). It is
// written fragmented beside its path and put in place when it closes, so a crash mid-take
// leaves the previous take alone and the unfinished one playable; sound that runs past the
// last frame is cut.
class TDPageMovie
{
public:
    struct Format {
        QSize frameSize{320, 240};
        int videoTimeScale = 600;
        int sampleRate = 44100;
        int channels = 2;
        // The take's name, carried in the movie's header (see PageTake).
        QString take;
    };

    // Settles what a dead take left at `path` first (see PageTake::recover), then starts the
    // new one. Null with a reason on failure, and the errno behind it when the disk caused it.
    static std::unique_ptr<TDPageMovie> open(const QString &path, const Format &format, QString *error = nullptr,
                                             int *systemError = nullptr);
    // Sound codecs tried in order; tests narrow it to see the fallback.
    static std::unique_ptr<TDPageMovie> open(const QString &path, const Format &format,
                                             std::initializer_list<MovieWriter::Sound> codecs, QString *error,
                                             int *systemError = nullptr);

    // A frame at `time` in the video time scale lasting `duration` units, or until the next
    // frame when -1. A null frame, a zero duration or a time that does not rise is dropped
    // (answers false) and the movie goes on.
    bool addVideoFrame(const QImage &frame, int64_t time, int64_t duration = -1);
    // Interleaved float sound in the format's rate and channels, in arrival order.
    bool addSound(const float *interleaved, int frames);
    // Finishes the movie and puts it at its path; the previous take stays when this fails.
    bool close(QString *error = nullptr);

    const QString &path() const { return m_writer->path(); }
    MovieWriter::Sound soundCodec() const { return m_codec; }
    // Frames taken by addVideoFrame so far.
    int64_t framesAdded() const { return m_added; }
    int64_t framesDropped() const { return m_dropped; }

private:
    TDPageMovie() = default;

    std::unique_ptr<MovieWriter> m_writer;
    MovieWriter::Sound m_codec = MovieWriter::Sound::Aac;
    Format m_format;
    int64_t m_lastTime = 0;
    bool m_hasFrame = false;
    int64_t m_added = 0;
    int64_t m_dropped = 0;
};
