#include "platform/movie/EditedMovieFrames.h"

#include "platform/SystemLog.h"

#include <algorithm>

EditedMovieFrames::EditedMovieFrames(const EditedMovie &movie, VideoFrameReader::Access access)
    : m_movie(movie), m_access(access)
{
    const auto &segments = m_movie.videoSegments();
    for (size_t i = 0; i < segments.size(); ++i)
        if (!segments[i].isStill())
            m_lastSegment[segments[i].path] = i;
}

EditedMovieFrames::~EditedMovieFrames() = default;

double EditedMovieFrames::sourceSeconds(const EditedMovie::VideoSegment &segment, qint64 time)
{
    const qint64 into = std::clamp<qint64>(time - segment.destStart, 0, std::max<qint64>(0, segment.destLength));
    const double scaled = segment.destLength > 0 ? double(into) * double(segment.sourceLength) / double(segment.destLength) : 0;
    return EditedMovie::toSeconds(segment.sourceStart) + scaled / EditedMovie::TimeScale;
}

VideoFrameReader *EditedMovieFrames::readerFor(const QString &path, size_t segmentIndex)
{
    const bool forward = m_access == VideoFrameReader::Access::Forward;
    if (forward)
        std::erase_if(m_readers, [&](const auto &entry) {
            const auto last = m_lastSegment.find(entry.first);
            return last == m_lastSegment.end() || last->second < segmentIndex;
        });
    auto found = m_readers.find(path);
    if (found == m_readers.end()) {
        if (m_unreadable.count(path))
            return nullptr;
        QString error;
        std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(path, m_movie.naturalSize(), &error, m_access);
        if (!reader) {
            SystemLog::write(QStringLiteral("Movie frames unavailable: %1").arg(error));
            m_unreadable.insert(path);
            return nullptr;
        }
        const size_t most = forward ? kForwardReaders : kRandomReaders;
        while (m_readers.size() >= most)
            m_readers.erase(std::min_element(m_readers.begin(), m_readers.end(), [](const auto &a, const auto &b) {
                return a.second.lastUse < b.second.lastUse;
            }));
        found = m_readers.emplace(path, Reader{std::move(reader)}).first;
    }
    found->second.lastUse = ++m_uses;
    return found->second.reader.get();
}

QImage EditedMovieFrames::black()
{
    if (m_black.size() != m_movie.naturalSize()) {
        m_black = QImage(m_movie.naturalSize(), QImage::Format_ARGB32);
        m_black.fill(Qt::black);
    }
    return m_black;
}

QImage EditedMovieFrames::frameAt(qint64 time)
{
    const EditedMovie::VideoSegment *segment = m_movie.segmentAt(std::min(time, m_movie.duration() - 1));
    if (!segment)
        return QImage();
    if (segment->isStill()) {
        QImage &still = m_stills[segment];
        if (still.isNull()) {
            still = segment->still.convertToFormat(QImage::Format_ARGB32);
            if (still.size() != m_movie.naturalSize())
                still = still.scaled(m_movie.naturalSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return still.isNull() ? black() : still;
    }
    VideoFrameReader *reader = readerFor(segment->path, size_t(segment - m_movie.videoSegments().data()));
    if (!reader)
        return black();
    // The last unit of a segment still belongs to it, so a frame never comes from past its source range.
    const qint64 clamped = std::min(time, segment->destEnd() - 1);
    const QImage frame = reader->frameAt(sourceSeconds(*segment, clamped));
    return frame.isNull() ? black() : frame;
}
