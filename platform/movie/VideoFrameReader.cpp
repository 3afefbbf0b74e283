/*
 * Turns a time in seconds into the picture showing then, by decoding one video stream forward. Two
 * frames are held, the one showing and the one after it, whose start time tells when the first has
 * run out. frameAt drives the rest: it keeps the showing frame while that covers the time,
 * otherwise lets shouldSeek choose between seekTo and decoding on, and converts the result.
 */
#include "platform/movie/VideoFrameReader.h"

#include <QThread>

#include <algorithm>

namespace {
// Frame times compare with this slack: times reach here through seconds and back.
constexpr double timeSlack = 1e-6;
// A forward jump shorter than this is decoded through rather than sought.
constexpr double nearJump = 0.5;
}

VideoFrameReader::~VideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(const QString &path, QSize outputSize, QString *error,
                                                        Access access)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<VideoFrameReader> reader(new VideoFrameReader);
    reader->m_movie = MovieFile::openForReading(path, MovieTrack::Kind::Video, &reader->m_stream, error);
    if (!reader->m_movie)
        return nullptr;
    reader->m_decoder = reader->m_movie->openDecoder(reader->m_stream, std::clamp(QThread::idealThreadCount(), 1, 4), error,
                                                     access == Access::Forward);
    if (!reader->m_decoder)
        return nullptr;
    reader->m_packet = Ffmpeg::makePacket();
    reader->m_current = Ffmpeg::makeFrame();
    reader->m_next = Ffmpeg::makeFrame();
    reader->m_outputSize = outputSize.isEmpty() ? reader->m_movie->naturalSize() : outputSize;
    // Checked after the natural size has been filled in, so the limit holds for a requested size
    // and for the movie's own.
    if (reader->m_outputSize.width() > MovieFile::kMaximumSide || reader->m_outputSize.height() > MovieFile::kMaximumSide) {
        if (error)
            *error = QStringLiteral("Frames of %1 by %2 pixels are larger than any movie is shown.")
                         .arg(reader->m_outputSize.width())
                         .arg(reader->m_outputSize.height());
        return nullptr;
    }
    return reader;
}

double VideoFrameReader::frameSeconds(const AVFrame *frame) const
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    // A frame without a timestamp takes the time of the one showing, so it counts as due at once.
    return pts == AV_NOPTS_VALUE ? m_currentTime : m_movie->secondsOf(m_stream, pts);
}

// Pulls one frame out of the decoder, feeding packets while it answers EAGAIN. After the input
// ends the decoder still hands out the frames it holds; the next EAGAIN or any other error ends
// decoding until seekTo clears the flags.
bool VideoFrameReader::decodeNext(AVFrame *frame)
{
    while (!m_decoderEnded) {
        int result = avcodec_receive_frame(m_decoder.get(), frame);
        if (result == 0)
            return true;
        if (result != AVERROR(EAGAIN)) {
            m_decoderEnded = true;
            break;
        }
        if (m_inputEnded) {
            m_decoderEnded = true;
            break;
        }
        m_inputEnded = !m_movie->feed(m_decoder.get(), m_stream, m_packet.get());
    }
    return false;
}

bool VideoFrameReader::shouldSeek(double seconds) const
{
    if (!m_hasCurrent)
        return seconds > nearJump;
    if (seconds + timeSlack < m_currentTime)
        return true;
    // With the frame at 2.0 showing, 2.4 is reached by decoding on. For 6.0 the index decides: a
    // key frame at 4.0 is worth a seek, while one at 1.0 would only repeat frames already passed.
    if (seconds - m_currentTime <= nearJump)
        return false;
    // Far ahead: worth it only when a key frame lies between here and there.
    AVStream *stream = m_movie->stream(m_stream);
    const int index = av_index_search_timestamp(stream, m_movie->timestampOf(m_stream, seconds), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry *entry = index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
    if (!entry)
        return true;
    return m_movie->secondsOf(m_stream, entry->timestamp) > m_currentTime + timeSlack;
}

void VideoFrameReader::seekTo(double seconds)
{
    ++m_seekCount;
    av_seek_frame(m_movie->context(), m_stream, m_movie->timestampOf(m_stream, seconds), AVSEEK_FLAG_BACKWARD);
    // The decoder still holds frames from the old position, and once drained it takes no packets
    // until flushed. Both end flags and both held frames belong to that position too.
    avcodec_flush_buffers(m_decoder.get());
    m_inputEnded = m_decoderEnded = false;
    m_hasCurrent = m_hasNext = false;
    av_frame_unref(m_current.get());
    av_frame_unref(m_next.get());
}

QImage VideoFrameReader::frameAt(double seconds)
{
    seconds = std::max(0.0, seconds);
    // With frames at 1.00 and 1.04, asking for 1.02 keeps the first and asking for 1.04 moves on.
    // Without a next frame, the showing one is known to last only when the decoder has ended.
    const bool showing = m_hasCurrent && seconds + timeSlack >= m_currentTime
                         && (m_hasNext ? seconds + timeSlack < m_nextTime : m_decoderEnded);
    if (!showing) {
        if (shouldSeek(seconds))
            seekTo(seconds);
        for (;;) {
            if (!m_hasNext) {
                if (!decodeNext(m_next.get()))
                    break; // the end: the last frame stays
                m_nextTime = frameSeconds(m_next.get());
                m_hasNext = true;
            }
            // The decoded frame stays in m_next, so a later call can take it up without decoding
            // it again.
            if (m_hasCurrent && m_nextTime > seconds + timeSlack)
                break;
            // The frame ahead is due, or nothing shows yet: it becomes the one showing.
            std::swap(m_current, m_next);
            m_currentTime = m_nextTime;
            m_hasCurrent = true;
            m_hasNext = false;
            av_frame_unref(m_next.get());
            if (m_currentTime > seconds + timeSlack)
                break; // asked before the first frame: the first one shows
        }
    }
    if (!m_hasCurrent)
        return QImage();
    // Repeated calls within one frame share the converted image. A null conversion is not marked
    // valid, so the next call tries again.
    if (!m_imageValid || m_imageTime != m_currentTime) {
        m_image = convert(m_current.get());
        m_imageTime = m_currentTime;
        m_imageValid = !m_image.isNull();
    }
    return m_image;
}

QImage VideoFrameReader::convert(const AVFrame *frame)
{
    return m_scaler.convert(frame, m_outputSize);
}
