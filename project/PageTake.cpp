/*
 * Puts a page's recorded take in place and repairs what an interrupted recording left. A take is a
 * movie and a face track, each written under a partial name and then renamed over the old one,
 * movie first. The same take name is kept in both files and shows whether they belong together.
 * recoverFolder() finds the leftovers and lets recover() place, complete or remove each;
 * setAsideDamaged() tests the movies already in place and moves those that cannot be played out of
 * the way.
 */
#include "project/PageTake.h"

#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/VideoFrameReader.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cstdio>

namespace {

// recoverFolder() looks for this same ending.
const QString kPartial = QStringLiteral(".partial");

// rename() replaces an existing target in one step, where QFile::rename() would refuse; there is
// no moment without a file at `to`.
bool replaceWith(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}

const char *const PageTake::kMovieKey = "comment";

PageTake::PageTake(const QString &moviePath)
    : m_moviePath(moviePath)
{
    const QFileInfo movie(moviePath);
    // Only the last suffix is exchanged: “3.mov” has its track in “3.plist” beside it.
    m_trackPath = movie.path() + QLatin1Char('/') + movie.completeBaseName() + QStringLiteral(".plist");
}

QString PageTake::partialMoviePath() const
{
    return MovieWriter::partialPath(m_moviePath);
}

QString PageTake::partialTrackPath() const
{
    return m_trackPath + kPartial;
}

QString PageTake::newName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString PageTake::movieName(const QString &path)
{
    return MovieWriter::metadata(path, kMovieKey);
}

// Empty for a track that carries no name, which recover() and recoverUnnamed() tell apart from a
// named one.
QString PageTake::trackName(const QString &path)
{
    TDSceneFaceProfile track;
    track.setFilePath(path);
    track.load();
    return track.take();
}

// Touches the partial file only; the track in place stays until commitTrack().
bool PageTake::saveTrack(const QString &name, const QList<TDFace> &faces) const
{
    TDSceneFaceProfile track;
    track.setFilePath(partialTrackPath());
    track.setTake(name);
    track.setFaces(faces);
    return track.save();
}

bool PageTake::commitTrack() const
{
    return replaceWith(partialTrackPath(), m_trackPath);
}

void PageTake::discardTrack() const
{
    QFile::remove(partialTrackPath());
}

// Checks the partial movie and moves it over the page's. Removed means both partial files were
// deleted; Failed leaves them there, so a later recover() can try again. The cut, the sync and the
// rename run in that order and stop at the first failure, so the older take is replaced only by a
// file already cut and synced.
PageTake::Placing PageTake::placeMovie() const
{
    const QString partial = partialMoviePath();
    const QString name = QFileInfo(m_moviePath).fileName();
    auto removed = [&](const QString &why) {
        QFile::remove(partial);
        QFile::remove(partialTrackPath());
        SystemLog::write(QStringLiteral("The unfinished recording of “%1” was removed: %2.").arg(name, why));
        return Placing::Removed;
    };
    QString openError;
    std::unique_ptr<MovieFile> movie = MovieFile::open(partial, &openError);
    if (!movie)
        return removed(openError);
    const MovieFile::WholeVideo video = movie->wholeVideo();
    // A negative length means no cut. Both values are read now because the movie is closed before
    // its file is changed.
    const qint64 wholeLength = movie->wholeLength();
    movie.reset();
    // A take stopped almost at once, or killed before its first frame, never stands in for the
    // take already there.
    if (video.frames == 0)
        return removed(QStringLiteral("it holds no whole frame"));
    if (video.seconds < kRecoveredTakeSeconds)
        return removed(QStringLiteral("it holds only %1 s of video").arg(video.seconds, 0, 'f', 2));
    // The torn last fragment goes, so the page's movie reads to its end.
    if ((wholeLength >= 0 && !QFile::resize(partial, wholeLength)) || !RegularFile::sync(partial)
        || !replaceWith(partial, m_moviePath)) {
        SystemLog::write(QStringLiteral("The unfinished recording of “%1” cannot be put in place.").arg(name));
        return Placing::Failed;
    }
    SystemLog::write(QStringLiteral("The unfinished recording of “%1” was recovered as the newer take: %2 frames, %3 s.")
                         .arg(name)
                         .arg(video.frames)
                         .arg(video.seconds, 0, 'f', 2));
    return Placing::Placed;
}

// Tells from the files left how far a take came. With a partial movie, nothing was placed yet, and
// movie and track follow one after the other; with a partial track alone, either the last step is
// missing or the track has no movie; with neither there is nothing to do.
PageTake::Recovery PageTake::recover() const
{
    const QString movie = partialMoviePath();
    const QString track = partialTrackPath();
    const QString name = QFileInfo(m_moviePath).fileName();
    // Asked before exists(), which follows links and would report one with a missing target as
    // absent. Removing it deletes the link, not its target.
    if (QFileInfo(movie).isSymLink()) {
        // A link under a take's name is no take, and is never read through.
        QFile::remove(movie);
        QFile::remove(track);
        return Recovery::Removed;
    }
    if (QFileInfo::exists(movie)) {
        const QString take = movieName(movie);
        if (take.isEmpty())
            return recoverUnnamed();
        // A partial movie named A beside a partial track named B loses both; the take already in
        // place is not touched.
        if (!QFileInfo::exists(track) || trackName(track) != take) {
            // Without its own track the take would show another take's face, or none.
            QFile::remove(track);
            QFile::remove(movie);
            SystemLog::write(
                QStringLiteral("The unfinished recording of “%1” was removed: it has no face track of its own.").arg(name));
            return Recovery::Removed;
        }
        if (const Placing placing = placeMovie(); placing != Placing::Placed)
            return placing == Placing::Failed ? Recovery::Failed : Recovery::Removed;
        // If this fails or is never reached, the partial track stays beside a movie of the same
        // name, and the next recover() ends in Completed.
        if (!commitTrack()) {
            SystemLog::write(QStringLiteral("The face track of the recovered recording of “%1” cannot be put beside it.")
                                 .arg(name));
            return Recovery::Failed;
        }
        // Read back from its final place for the number of records in the log.
        TDSceneFaceProfile recovered;
        recovered.setFilePath(m_trackPath);
        recovered.load();
        SystemLog::write(QStringLiteral("The recovered recording of “%1” keeps its own face track: %2 records.")
                             .arg(name)
                             .arg(recovered.faceCount()));
        return Recovery::Recovered;
    }
    if (!QFileInfo::exists(track))
        return Recovery::Nothing;
    // A take is put in place movie first, then track: a track whose movie is in place is the
    // last step of a finished take.
    const QString take = trackName(track);
    // The name must not be empty, or an unnamed track would match any unnamed movie.
    if (!take.isEmpty() && QFileInfo::exists(m_moviePath) && movieName(m_moviePath) == take) {
        if (!commitTrack())
            return Recovery::Failed;
        SystemLog::write(QStringLiteral("The face track of “%1” was put beside it.").arg(name));
        return Recovery::Completed;
    }
    // Reached when the track is unnamed, the page has no movie or its movie is another take; the
    // files in place stay.
    QFile::remove(track);
    SystemLog::write(QStringLiteral("A face track without its recording was removed beside “%1”.").arg(name));
    return Recovery::Removed;
}

// Builds before takes were named wrote the movie alone: when whole it is the page's take, and a
// track beside it stays only when it is unnamed too (the page's own track was the take before's).
PageTake::Recovery PageTake::recoverUnnamed() const
{
    const QString track = partialTrackPath();
    // Existence is tested first, so that a missing track does not pass for an unnamed one.
    const bool ownTrack = QFileInfo::exists(track) && trackName(track).isEmpty();
    if (const Placing placing = placeMovie(); placing != Placing::Placed)
        return placing == Placing::Failed ? Recovery::Failed : Recovery::Removed;
    if (ownTrack) {
        if (!commitTrack())
            return Recovery::Failed;
    } else {
        // The partial track is named, so it belongs to another take, and the track in place went
        // with the movie just replaced. Left there, it would be paired with the recovered movie.
        QFile::remove(track);
        if (QFile::remove(m_trackPath))
            SystemLog::write(QStringLiteral("The face track of the take before “%1” was removed: it does not belong to "
                                            "the recovered recording.")
                                 .arg(QFileInfo(m_moviePath).fileName()));
    }
    return Recovery::Recovered;
}

// The set makes each page be recovered once: “3.mov.partial” and “3.plist.partial” both give “3”,
// and one recover() deals with the two files.
void PageTake::recoverFolder(const QString &folder)
{
    const QDir dir(folder);
    QSet<QString> pages;
    for (const QString &file : dir.entryList({QStringLiteral("*.mov.partial"), QStringLiteral("*.plist.partial")},
                                             QDir::Files | QDir::Hidden)) {
        const QString base = file.left(file.indexOf(QLatin1Char('.')));
        if (!base.isEmpty())
            pages.insert(base);
    }
    for (const QString &base : pages)
        PageTake(dir.filePath(base + QStringLiteral(".mov"))).recover();
}

// An empty answer means no damage was found, which includes a page without a movie. The tests go
// from the file's structure to its first picture and then to the track.
QString PageTake::damage() const
{
    if (!QFileInfo(m_moviePath).isFile())
        return QString();
    std::unique_ptr<MovieFile> movie = MovieFile::open(m_moviePath);
    if (!movie)
        return QStringLiteral("its movie cannot be read");
    if (!movie->hasVideo() || movie->wholeVideo().frames == 0)
        return QStringLiteral("its movie holds no picture");
    movie.reset();
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(m_moviePath);
    // A movie can open and list its frames while the pictures themselves do not decode, so the
    // first one is really read.
    if (!reader || reader->frameAt(0).isNull())
        return QStringLiteral("its movie's pictures cannot be read");
    // A missing track is no damage. exists() is false for a link whose target is gone, so the
    // second test brings such a link to the reading below.
    if (QFileInfo::exists(m_trackPath) || QFileInfo(m_trackPath).isSymLink()) {
        const QVariant track = PropertyList::readFile(m_trackPath, TDSceneFaceProfile::kMaximumFileBytes);
        if (track.typeId() != QMetaType::QVariantMap)
            return QStringLiteral("its face track cannot be read");
    }
    return QString();
}

// Gives one sentence for each page set aside, to be shown to the user; an empty list when there
// was none.
QStringList PageTake::setAsideDamaged(const QString &folder)
{
    // Only names made of digits are pages: “12.mov” is tested, “12 copy.mov” is left alone.
    static const QRegularExpression pageMovie(QStringLiteral("^(\\d{1,9})\\.mov$"));
    QStringList told;
    const QDir dir(folder);
    for (const QString &file : dir.entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch page = pageMovie.match(file);
        if (!page.hasMatch())
            continue;
        const PageTake take(dir.filePath(file));
        const QString why = take.damage();
        if (why.isEmpty())
            continue;
        const QString movieAside = RegularFile::setAside(take.moviePath());
        // Logged but not told, since the sentence below would name a file that does not exist.
        if (movieAside.isEmpty()) {
            SystemLog::write(QStringLiteral("The damaged recording “%1” cannot be set aside: %2.").arg(file, why));
            continue;
        }
        // The track follows only once the movie has moved, so a failed move leaves the pair
        // together.
        if (QFileInfo::exists(take.trackPath()))
            RegularFile::setAside(take.trackPath());
        // Files count from 0 and pages from 1: “0.mov” is told as page 1.
        const QString sentence = QStringLiteral("Page %1 cannot be played: %2. It is kept as “%3” in the project's "
                                                "recordings folder; record the page again.")
                                     .arg(page.captured(1).toLongLong() + 1)
                                     .arg(why, QFileInfo(movieAside).fileName());
        SystemLog::write(sentence);
        told << sentence;
    }
    return told;
}
