#pragma once

#include "platform/movie/FfmpegUtil.h"
#include "platform/movie/BackgroundSoundEncoder.h"
#include "platform/movie/SoundResampler.h"

#include <QImage>

#include <deque>
#include <map>
#include <utility>
#include <vector>

// Writes a QuickTime movie: H.264 video (libx264) from BGRA frames and a sound track, AAC or
// IMA 4:1, from PCM or from packets already encoded. The file is written beside its final
// path and renamed into place by a successful close(), so a failed or abandoned write never
// harms a movie already there. Fragmented writing (page recordings) keeps every finished
// fragment of a file whose writer died.
class MovieWriter
{
public:
    enum class Sound {
        None,
        Aac,            // PCM in, encoded here
        ImaAdpcm,       // PCM in, encoded here (for devices that refuse AAC)
        EncodedPackets, // packets from a caller's encoder; see soundParameters
    };

    struct Settings {
        QSize frameSize{640, 480};
        // Units per second of frame times, and of the video track in the file.
        int videoTimeScale = 600;
        // 1 makes every frame a key frame; larger lets H.264 predict between frames.
        int keyFrameInterval = 1;
        QByteArray preset = "veryfast";
        // An H.264 profile such as "high"; empty lets the encoder choose.
        QByteArray profile;
        int quality = 20; // x264 constant rate factor: lower is better
        Sound sound = Sound::Aac;
        int sampleRate = 44100;
        int channels = 2;
        // For EncodedPackets: codec, rate, layout, extradata and priming of the packets.
        const AVCodecParameters *soundParameters = nullptr;
        // Sound that runs past the last video frame is dropped at close().
        bool cutSoundAtVideoEnd = false;
        // Fragment at every key frame with the header first, flushing as it goes.
        bool fragmented = false;
        // Written into the movie's header, so even the fragments of a dead writer carry them.
        std::vector<std::pair<QByteArray, QString>> metadata;
    };

    static std::unique_ptr<MovieWriter> create(const QString &path, const Settings &settings, QString *error = nullptr,
                                               int *systemError = nullptr);
    // Abandons an unclosed movie: its partial file goes, the path keeps what it held.
    ~MovieWriter();

    // `pts` in the video time scale, rising. A frame lasts `duration` units, or until the next
    // frame when that is -1 (the last one then as long as the one before).
    bool appendVideoFrame(const QImage &frame, int64_t pts, int64_t duration = -1);
    // PCM in arrival order: interleaved float in the settings' rate and channels...
    bool appendSound(const float *interleaved, int frames);
    // ...planar float in the settings' rate and channels...
    bool appendSoundPlanes(const float *const *planes, int frames);
    // ...or any decoded frame (format, rate and layout are converted).
    bool appendSound(const AVFrame *pcm);
    // One encoded packet of `frames` samples (Sound::EncodedPackets).
    bool appendSoundPacket(const uint8_t *data, int size, int frames);

    // Finishes the tracks, writes the header, and puts the file at its path.
    bool close(QString *error = nullptr);
    QString errorString() const { return m_error; }
    // The errno behind the failure when the disk caused it (full, read-only, no permission), else 0.
    int systemError() const { return m_systemError; }

    const QString &path() const { return m_path; }
    int64_t videoFramesWritten() const { return m_videoFrames; }

    // A value the movie's header holds (see Settings::metadata); empty when it has none or the
    // movie cannot be read.
    static QString metadata(const QString &path, const char *key);

    // Where an unfinished movie for `path` is written.
    static QString partialPath(const QString &path);
    // Whether a writer at work, in this program or another, holds the unfinished file.
    static bool isHeldByWriter(const QString &partial);

private:
    MovieWriter() = default;
    bool fail(const QString &message);
    // Keeps the errno inside an FFmpeg result (or errno itself) as systemError().
    void noteSystemError(int code);
    bool openVideo();
    bool openSound();
    bool makeHeldPicture(bool endToEnd);
    bool encodeHeldFrame(int64_t duration);
    bool receiveVideoPackets();
    bool collectSound();
    bool writeSoundUpTo(double seconds);
    void shiftSound(AVPacket *packet) const;
    bool writePacket(AVPacket *packet, AVStream *stream, AVRational from);
    void discard();

    QString m_path;
    QString m_partial;
    Settings m_settings;
    QString m_error;
    int m_systemError = 0;
    bool m_failed = false;
    bool m_closed = false;

    Ffmpeg::OutputContextPtr m_output;
    AVStream *m_videoStream = nullptr;
    AVStream *m_soundStream = nullptr;
    Ffmpeg::CodecContextPtr m_video;
    Ffmpeg::ScaleContextPtr m_scaler;
    QSize m_scalerSource;
    Ffmpeg::FramePtr m_held; // the last frame, sent once its length is known
    bool m_hasHeld = false;
    bool m_heldEndToEnd = false; // its planes in one run, as OpenCV writes them
    int64_t m_heldDuration = -1;
    int64_t m_lastDuration = 0;
    std::map<int64_t, int64_t> m_durations; // pts -> duration of frames in the encoder
    int64_t m_videoFrames = 0;
    double m_videoEnd = 0; // seconds covered by video packets written

    std::unique_ptr<BackgroundSoundEncoder> m_soundEncoder;
    AVRational m_soundTimeBase{1, 44100};
    int64_t m_soundPosition = 0; // EncodedPackets: start of the next packet, in samples
    int64_t m_soundPriming = 0;
    int64_t m_soundDropped = 0; // PCM left out at the start of a fragmented movie, for the priming
    std::deque<Ffmpeg::PacketPtr> m_soundQueue; // held until the video reaches them
    std::unique_ptr<SoundResampler> m_deviceSound; // appendSound(AVFrame) to the track's format
    int m_partialLock = -1; // holds the partial file's lock while this writer lives
};
