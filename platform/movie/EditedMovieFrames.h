#pragma once

#include "platform/movie/EditedMovie.h"
#include "platform/movie/VideoFrameReader.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// Frame at a time over an edited movie, at its natural size: one reader per source file, so
// playing forward through a segment decodes each of its frames once. Only a few readers stay
// open (each holds decoder threads and frames): forward reading closes a source's reader once
// its last segment is behind, and the least recently used one goes when more are open. The
// movie must outlive this object and stay unchanged while it is used.
class EditedMovieFrames
{
public:
    // `access` as the caller reads: the exporter only forward, the preview also seeking.
    explicit EditedMovieFrames(const EditedMovie &movie,
                               VideoFrameReader::Access access = VideoFrameReader::Access::Random);
    ~EditedMovieFrames();

    // The frame showing at `time` (600ths); black where a source cannot be read, null only
    // for a movie without video.
    QImage frameAt(qint64 time);
    QImage frameAtSeconds(double seconds) { return frameAt(EditedMovie::toUnits(seconds)); }
    // Position of `time` in its segment's source, in seconds (what frameAt looks up).
    static double sourceSeconds(const EditedMovie::VideoSegment &segment, qint64 time);

    // Readers open at most at once: forward reading needs the one it reads and the next, and
    // random access a few for seeking back and forth between neighbours.
    static constexpr size_t kForwardReaders = 2;
    static constexpr size_t kRandomReaders = 4;
    size_t openReaders() const { return m_readers.size(); }

    // Opening a source and decoding its first frames takes longer than a frame may hold the
    // windows up: the work of opening the source that shows at `time`, to run once on another
    // thread; the frame that reaches that source then takes the reader made there, waiting
    // for the work if it is still running. Empty when there is nothing to open (a still, a
    // source open already or unreadable). Only the last one asked for is kept; it counts
    // among the open readers, so one of those may be closed to make room for it.
    std::function<void()> readAhead(qint64 time);
    // Rounded to the nearest unit, as frameAtSeconds is: a scene's start in seconds, times 600,
    // can fall just short of the unit where its segment starts.
    std::function<void()> readAheadSeconds(double seconds) { return readAhead(EditedMovie::toUnits(seconds)); }

private:
    VideoFrameReader *readerFor(const QString &path, size_t segmentIndex);
    std::unique_ptr<VideoFrameReader> takeReadAhead(const QString &path, QString *error);
    void makeRoom(size_t most);
    QImage black();

    // A reader being opened on another thread; the two threads meet under `mutex`.
    struct Ahead {
        QString path;
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
        bool finished = false;
        bool dropped = false; // taken over before it started: the work does nothing
        std::unique_ptr<VideoFrameReader> reader;
        QString error;
    };
    std::shared_ptr<Ahead> m_ahead;

    struct Reader {
        std::unique_ptr<VideoFrameReader> reader;
        quint64 lastUse = 0;
    };

    const EditedMovie &m_movie;
    VideoFrameReader::Access m_access;
    std::map<QString, Reader> m_readers;
    std::set<QString> m_unreadable; // logged once, not tried again
    std::map<QString, size_t> m_lastSegment; // each source's last segment, for forward reading
    quint64 m_uses = 0;
    std::map<const EditedMovie::VideoSegment *, QImage> m_stills;
    QImage m_black;
};
