#pragma once

#include "platform/movie/BgraScaler.h"
#include "platform/movie/MovieFile.h"

#include <QImage>

// The frame showing at a given time of one movie's video, as a 32-bit BGRA image
// (QImage::Format_ARGB32 is B,G,R,A in memory). It decodes forward from where it stands and
// seeks only for a step back or a jump far enough that a key frame lies between, so playing
// forward costs one decode per frame and an all-key-frame movie is cheap everywhere.
class VideoFrameReader
{
public:
    // An empty `outputSize` delivers frames at the movie's natural size.
    // Forward reading decodes on frame threads, several frames at once; random access (the
    // default) on slice threads, which keep no frames in flight to refill after a seek.
    enum class Access { Random, Forward };
    static std::unique_ptr<VideoFrameReader> open(const QString &path, QSize outputSize = {}, QString *error = nullptr,
                                                  Access access = Access::Random);
    ~VideoFrameReader();

    // The last frame that starts at or before `seconds` (the first frame before the first, the
    // last one after the end). Null only when the movie yields no frame at all.
    QImage frameAt(double seconds);
    // Start time of the frame that frameAt returned last.
    double frameTime() const { return m_imageTime; }

    const MovieFile &movie() const { return *m_movie; }
    QSize outputSize() const { return m_outputSize; }
    // How often the reader went back to a key frame; playback tests read it.
    int seekCount() const { return m_seekCount; }

private:
    VideoFrameReader() = default;
    bool decodeNext(AVFrame *frame);
    void seekTo(double seconds);
    bool shouldSeek(double seconds) const;
    double frameSeconds(const AVFrame *frame) const;
    QImage convert(const AVFrame *frame);

    std::unique_ptr<MovieFile> m_movie;
    int m_stream = -1;
    Ffmpeg::CodecContextPtr m_decoder;
    Ffmpeg::PacketPtr m_packet;
    BgraScaler m_scaler;
    QSize m_outputSize;

    Ffmpeg::FramePtr m_current; // the frame showing, time m_currentTime
    Ffmpeg::FramePtr m_next;    // decoded ahead, starts after the asked time
    bool m_hasCurrent = false;
    bool m_hasNext = false;
    double m_currentTime = 0;
    double m_nextTime = 0;
    bool m_inputEnded = false;
    bool m_decoderEnded = false;

    QImage m_image;
    double m_imageTime = -1;
    bool m_imageValid = false;
    int m_seekCount = 0;
};
