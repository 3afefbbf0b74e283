#include "project/PageTake.h"

#include "platform/SystemLog.h"
#include "platform/movie/MovieWriter.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cstdio>

namespace {

const QString kPartial = QStringLiteral(".partial");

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

QString PageTake::trackName(const QString &path)
{
    TDSceneFaceProfile track;
    track.setFilePath(path);
    track.load();
    return track.take();
}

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

PageTake::Recovery PageTake::recover() const
{
    const QString movie = partialMoviePath();
    const QString track = partialTrackPath();
    const QString name = QFileInfo(m_moviePath).fileName();
    if (QFileInfo::exists(movie)) {
        const QString take = movieName(movie);
        if (take.isEmpty() || !QFileInfo::exists(track) || trackName(track) != take) {
            // Without its own track the take would show another take's face, or none.
            QFile::remove(track);
            QFile::remove(movie);
            SystemLog::write(
                QStringLiteral("The unfinished recording of “%1” was removed: it has no face track of its own.").arg(name));
            return Recovery::Removed;
        }
        if (MovieWriter::recoverPartial(m_moviePath)) {
            if (!commitTrack()) {
                SystemLog::write(QStringLiteral("The face track of the recovered recording of “%1” cannot be put beside it.")
                                     .arg(name));
                return Recovery::Failed;
            }
            TDSceneFaceProfile recovered;
            recovered.setFilePath(m_trackPath);
            recovered.load();
            SystemLog::write(QStringLiteral("The recovered recording of “%1” keeps its own face track: %2 records.")
                                 .arg(name)
                                 .arg(recovered.faceCount()));
            return Recovery::Recovered;
        }
        if (QFileInfo::exists(movie))
            return Recovery::Failed;
        QFile::remove(track);
        return Recovery::Removed;
    }
    if (!QFileInfo::exists(track))
        return Recovery::Nothing;
    // A take is put in place movie first, then track: a track whose movie is in place is the
    // last step of a finished take.
    const QString take = trackName(track);
    if (!take.isEmpty() && QFileInfo::exists(m_moviePath) && movieName(m_moviePath) == take) {
        if (!commitTrack())
            return Recovery::Failed;
        SystemLog::write(QStringLiteral("The face track of “%1” was put beside it.").arg(name));
        return Recovery::Completed;
    }
    QFile::remove(track);
    SystemLog::write(QStringLiteral("A face track without its recording was removed beside “%1”.").arg(name));
    return Recovery::Removed;
}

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
