/*
 * Gives the picture of an edited movie at a time: it finds the segment, maps the time into its
 * source and asks a reader for that file, or uses a converted still. Readers are kept by path up
 * to a limit, the least recently used closing first. readAhead() makes a piece of work that opens
 * the next file on another thread, and readerFor() collects its reader through an Ahead they
 * share. The object's other state has no lock, so its methods belong to one thread.
 */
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
    // Where 600 source units play over 1200, 300 units in is 150 source units, 0.25 s past the
    // source start. The result stays a double, so slow playback isn't rounded to 600ths. A segment
    // of no length gives its source start.
    const double scaled = segment.destLength > 0 ? double(into) * double(segment.sourceLength) / double(segment.destLength) : 0;
    return EditedMovie::toSeconds(segment.sourceStart) + scaled / EditedMovie::TimeScale;
}

// Closes the least recently used readers until one more fits within `most`.
void EditedMovieFrames::makeRoom(size_t most)
{
    // Stops one short of the limit, leaving a place for the reader about to be added.
    while (!m_readers.empty() && m_readers.size() >= most)
        m_readers.erase(std::min_element(m_readers.begin(), m_readers.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        }));
}

VideoFrameReader *EditedMovieFrames::readerFor(const QString &path, size_t segmentIndex)
{
    const bool forward = m_access == VideoFrameReader::Access::Forward;
    // Reading forward never returns to an earlier segment, so a file whose last use lies behind
    // this one is closed at once.
    if (forward)
        std::erase_if(m_readers, [&](const auto &entry) {
            const auto last = m_lastSegment.find(entry.first);
            return last == m_lastSegment.end() || last->second < segmentIndex;
        });
    auto found = m_readers.find(path);
    if (found == m_readers.end()) {
        // A file that failed is not tried again, which would cost an open and a log line for every
        // frame.
        if (m_unreadable.count(path))
            return nullptr;
        QString error;
        std::unique_ptr<VideoFrameReader> reader = takeReadAhead(path, &error);
        // A null error means that no read-ahead was tried. If one failed, its error is set and the
        // file is not opened a second time.
        if (!reader && error.isNull())
            reader = VideoFrameReader::open(path, m_movie.naturalSize(), &error, m_access);
        if (!reader) {
            SystemLog::write(QStringLiteral("Movie frames unavailable: %1").arg(error));
            m_unreadable.insert(path);
            return nullptr;
        }
        // Room is made before the new reader goes in, so it can't be the one closed.
        makeRoom(forward ? kForwardReaders : kRandomReaders);
        found = m_readers.emplace(path, Reader{std::move(reader)}).first;
    }
    found->second.lastUse = ++m_uses;
    return found->second.reader.get();
}

// Starts nothing itself: the caller runs the returned work on a thread of its choice. An empty
// function means there is nothing to open, because the segment is a still or its file is open,
// failed or already being opened.
std::function<void()> EditedMovieFrames::readAhead(qint64 time)
{
    if (m_movie.duration() <= 0)
        return {};
    const EditedMovie::VideoSegment *segment = m_movie.segmentAt(std::clamp<qint64>(time, 0, m_movie.duration() - 1));
    if (!segment || segment->isStill() || m_readers.count(segment->path) || m_unreadable.count(segment->path))
        return {};
    if (m_ahead && m_ahead->path == segment->path)
        return {};
    // The reader of the moment stays (it is the last used); an older one makes way.
    makeRoom(m_access == VideoFrameReader::Access::Forward ? kForwardReaders : kRandomReaders);
    auto ahead = std::make_shared<Ahead>();
    ahead->path = segment->path;
    m_ahead = ahead;
    const QSize size = m_movie.naturalSize();
    const VideoFrameReader::Access access = m_access;
    // Worked out now, so that the work needs nothing of this object.
    const double seconds = sourceSeconds(*segment, std::clamp(time, segment->destStart,
                                                              std::max(segment->destStart, segment->destEnd() - 1)));
    // The work holds its own share, so it may outlive this object (a reader dropped then
    // closes on the thread that opened it).
    return [ahead, size, access, seconds] {
        {
            // started and dropped are tested and set under one lock, so either this work opens the
            // file or the reading thread does, not both.
            const std::lock_guard lock(ahead->mutex);
            if (ahead->dropped)
                return;
            ahead->started = true;
        }
        QString error;
        std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(ahead->path, size, &error, access);
        if (reader)
            reader->frameAt(seconds); // the decoder's first frames, the slow part of starting
        const std::lock_guard lock(ahead->mutex);
        ahead->reader = std::move(reader);
        // The path stands in for a missing message, since readerFor() would take a null error for
        // a read-ahead that never ran and open the file again.
        ahead->error = ahead->reader ? QString() : (error.isEmpty() ? ahead->path : error);
        ahead->finished = true;
        ahead->done.notify_all();
    };
}

// Null with a null error when no work is opening `path`, or it has not started (it then never will).
std::unique_ptr<VideoFrameReader> EditedMovieFrames::takeReadAhead(const QString &path, QString *error)
{
    if (!m_ahead || m_ahead->path != path)
        return nullptr;
    // Moved out so that the reader is collected once; this share also keeps the mutex alive until
    // the lock below is released.
    const std::shared_ptr<Ahead> ahead = std::move(m_ahead);
    std::unique_lock lock(ahead->mutex);
    // Work still waiting for a thread might not run for long, so the caller opens the file itself
    // instead of waiting.
    if (!ahead->started) {
        ahead->dropped = true;
        return nullptr;
    }
    // Opening has begun, so waiting for it costs less than starting over.
    ahead->done.wait(lock, [&] { return ahead->finished; });
    *error = ahead->error;
    return std::move(ahead->reader);
}

QImage EditedMovieFrames::black()
{
    // Made again just when the natural size has changed; otherwise the same picture is shared.
    if (m_black.size() != m_movie.naturalSize()) {
        m_black = QImage(m_movie.naturalSize(), QImage::Format_ARGB32);
        m_black.fill(Qt::black);
    }
    return m_black;
}

QImage EditedMovieFrames::frameAt(qint64 time)
{
    // Times at or past the end show the movie's last unit.
    const EditedMovie::VideoSegment *segment = m_movie.segmentAt(std::min(time, m_movie.duration() - 1));
    if (!segment)
        return QImage();
    if (segment->isStill()) {
        // Kept by the segment's address, so a still is converted and scaled once, however many
        // frames show it.
        QImage &still = m_stills[segment];
        if (still.isNull()) {
            still = segment->still.convertToFormat(QImage::Format_ARGB32);
            if (still.size() != m_movie.naturalSize())
                still = still.scaled(m_movie.naturalSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return still.isNull() ? black() : still;
    }
    // The segment points into the movie's own list, so the distance from its start is the index
    // that m_lastSegment uses.
    VideoFrameReader *reader = readerFor(segment->path, size_t(segment - m_movie.videoSegments().data()));
    if (!reader)
        return black();
    // The last unit of a segment still belongs to it, so a frame never comes from past its source range.
    const qint64 clamped = std::min(time, segment->destEnd() - 1);
    const QImage frame = reader->frameAt(sourceSeconds(*segment, clamped));
    // A frame that can't be read shows black, so null is left to mean that the movie has no video.
    return frame.isNull() ? black() : frame;
}
