#pragma once

#include "platform/movie/FfmpegUtil.h"

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

// One track of a movie file as probing found it.
struct MovieTrack {
    enum class Kind { Video, Sound, Other };
    Kind kind = Kind::Other;
    int streamIndex = -1;
    QString codec;
    double duration = 0; // seconds
    QSize size;          // video: display size
    int sampleRate = 0;  // sound
    int channels = 0;    // sound
};

// An opened, probed movie file: the demuxer behind the frame and sound readers. Opening
// refuses what is not a readable movie with a message fit for the user, so callers never
// meet a half-usable file.
class MovieFile
{
public:
    // Movies beyond these are refused (and logged): pictures wider or taller than this, tracks
    // longer than a day.
    static constexpr int kMaximumSide = 4096;
    static constexpr double kMaximumSeconds = 24 * 3600;

    static std::unique_ptr<MovieFile> open(const QString &path, QString *error = nullptr);
    // A movie opened to read one kind of track only: its first video or sound track, in *stream.
    static std::unique_ptr<MovieFile> openForReading(const QString &path, MovieTrack::Kind kind, int *stream,
                                                     QString *error = nullptr);

    const QString &path() const { return m_path; }
    double duration() const { return m_duration; }
    // Display size of the first video track; empty without video.
    QSize naturalSize() const;
    const std::vector<MovieTrack> &tracks() const { return m_tracks; }
    bool hasVideo() const { return videoStream() >= 0; }
    bool hasSound() const { return soundStream() >= 0; }
    const MovieTrack *videoTrack() const;
    const MovieTrack *soundTrack() const;
    int videoStream() const;
    int soundStream() const;

    // An opened decoder for `stream` (slice threads when `threads` > 1).
    // Slice threads by default; frame threads decode several frames at once, for reading that
    // only goes forward (a seek then refills their pipeline).
    Ffmpeg::CodecContextPtr openDecoder(int stream, int threads, QString *error = nullptr,
                                        bool frameThreads = false) const;

    // The next packet of the file, false at its end (for a recording cut off mid-write, the end
    // of its last whole fragment).
    bool readPacket(AVPacket *packet);
    // Bytes of the file that hold whole fragments, when it was cut off inside its last one; -1
    // for a complete file.
    qint64 wholeLength() const;
    // How much whole video the file holds, read packet by packet (a recording cut off mid-write
    // may declare more than it has). Reads the file to its end.
    struct WholeVideo {
        int64_t frames = 0;
        double seconds = 0;
    };
    WholeVideo wholeVideo();
    ~MovieFile();

    // Reads the next packet and hands it to `decoder` when it belongs to `stream`; at the end of
    // the file sends the decoder its flush and answers false.
    bool feed(AVCodecContext *decoder, int stream, AVPacket *packet);

    AVFormatContext *context() const { return m_context.get(); }
    AVStream *stream(int index) const { return m_context->streams[index]; }
    // Seconds of movie time for a timestamp of `stream`: time 0 is the start of the file.
    double secondsOf(int stream, int64_t timestamp) const;
    // The timestamp at or just before `seconds`.
    int64_t timestampOf(int stream, double seconds) const;

private:
    MovieFile();
    struct FileView;

    QString m_path;
    std::unique_ptr<FileView> m_view; // outlives the context reading through it
    Ffmpeg::InputContextPtr m_context;
    std::vector<MovieTrack> m_tracks;
    double m_duration = 0;
    int64_t m_origin = 0; // AV_TIME_BASE units
};
