#pragma once

#include "platform/movie/EditedMovie.h"
#include "platform/movie/VideoFrameReader.h"

#include <map>

// Frame at a time over an edited movie, at its natural size: one reader per source file, so
// playing forward through a segment decodes each of its frames once. The movie must outlive
// this object and stay unchanged while it is used.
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

private:
    VideoFrameReader *readerFor(const QString &path);
    QImage black();

    const EditedMovie &m_movie;
    VideoFrameReader::Access m_access;
    std::map<QString, std::unique_ptr<VideoFrameReader>> m_readers; // null: could not be opened
    std::map<const EditedMovie::VideoSegment *, QImage> m_stills;
    QImage m_black;
};
