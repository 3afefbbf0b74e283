/*
 * Records one page's picture and sound through a MovieWriter. Opening first recovers an unfinished
 * take at the path, then tries the sound codecs in turn until a writer starts. After that, frames
 * are checked for rising times before they reach the writer, sound passes straight through, and
 * close finishes the file.
 */
#include "recording/TDPageMovie.h"

#include "platform/SystemLog.h"
#include "project/PageTake.h"

#include <QFileInfo>

std::unique_ptr<TDPageMovie> TDPageMovie::open(const QString &path, const Format &format, QString *error,
                                               int *systemError)
{
    return open(path, format, {MovieWriter::Sound::Aac, MovieWriter::Sound::ImaAdpcm}, error, systemError);
}

std::unique_ptr<TDPageMovie> TDPageMovie::open(const QString &path, const Format &format,
                                               std::initializer_list<MovieWriter::Sound> codecs, QString *error,
                                               int *systemError)
{
    SystemLog::write(QStringLiteral("Open movie as %1").arg(path));
    // Only the take's own track may come with what a dead take left, which the writer alone
    // would not know; what cannot be settled stays in the way rather than go in alone.
    const PageTake take(path);
    // A failed recovery blocks the new take only while the partial movie still exists.
    if (take.recover() == PageTake::Recovery::Failed && QFileInfo::exists(take.partialMoviePath())) {
        if (error)
            *error = QStringLiteral("The unfinished recording “%1” is in the way and cannot be recovered.")
                         .arg(QFileInfo(take.partialMoviePath()).fileName());
        return nullptr;
    }

    MovieWriter::Settings settings;
    settings.frameSize = format.frameSize;
    settings.videoTimeScale = format.videoTimeScale;
    settings.keyFrameInterval = 1;
    // The camera's two sizes get the encoder's normal and its high quality.
    settings.quality = format.frameSize.height() >= 400 ? 18 : 23;
    settings.sampleRate = format.sampleRate;
    settings.channels = format.channels;
    settings.cutSoundAtVideoEnd = true;
    settings.fragmented = true;
    if (!format.take.isEmpty())
        settings.metadata.emplace_back(PageTake::kMovieKey, format.take);

    // Stands only for an empty codec list; otherwise the error comes from the attempts below,
    // which share this string.
    QString reason = QStringLiteral("No sound codec was offered.");
    for (MovieWriter::Sound codec : codecs) {
        settings.sound = codec;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings, &reason, systemError);
        if (!writer)
            continue;
        // The constructor is private, so std::make_unique cannot be used here.
        std::unique_ptr<TDPageMovie> movie(new TDPageMovie);
        movie->m_writer = std::move(writer);
        movie->m_codec = codec;
        movie->m_format = format;
        return movie;
    }
    if (error)
        *error = reason;
    return nullptr;
}

bool TDPageMovie::addVideoFrame(const QImage &frame, int64_t time, int64_t duration)
{
    // The first frame may start at 0, which equals the initial m_lastTime; m_hasFrame lets it
    // through. After a frame at 33000, another at 33000 is dropped.
    if (frame.isNull() || duration == 0 || (m_hasFrame && time <= m_lastTime) || time < 0) {
        ++m_dropped;
        return false;
    }
    if (!m_writer->appendVideoFrame(frame, time, duration)) {
        SystemLog::write(QStringLiteral("addMediaSample2 Error: %1").arg(m_writer->errorString()));
        ++m_dropped;
        return false;
    }
    // Set only once the writer has accepted the frame, so a failed one does not block a later
    // frame with the same time.
    m_hasFrame = true;
    m_lastTime = time;
    // TDRecorder reads this count when a take ends and discards the movie unclosed if it is still
    // zero.
    ++m_added;
    return true;
}

bool TDPageMovie::addSound(const float *interleaved, int frames)
{
    // An empty block counts as success and never reaches the writer.
    if (frames <= 0)
        return true;
    return m_writer->appendSound(interleaved, frames);
}

bool TDPageMovie::close(QString *error)
{
    return m_writer->close(error);
}
