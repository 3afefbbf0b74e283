#pragma once

#include "story/faces/TDFace.h"

#include <QList>
#include <QStringList>
#include <QString>

// The files of one page's takes in a project's recordings folder: the page's movie with its
// face track beside it ("N.mov", "N.plist"), and while a take runs, its movie and its track
// written beside those ("N.mov.partial", "N.plist.partial"). The movie and the track of a take
// carry the take's name, so a movie is only ever put beside its own track: a take that dies or
// fails leaves the page's movie and track as they were, or, when enough of it survived with its
// own track, replaces both.
class PageTake
{
public:
    // The take whose movie is `moviePath`; its track lies beside it under the same name.
    explicit PageTake(const QString &moviePath);

    const QString &moviePath() const { return m_moviePath; }
    const QString &trackPath() const { return m_trackPath; }
    QString partialMoviePath() const;
    QString partialTrackPath() const;

    // A name no other take has.
    static QString newName();
    // The name in a movie's header, or in a track file; empty without one.
    static QString movieName(const QString &path);
    static QString trackName(const QString &path);
    // The key under which a movie's header holds its take's name.
    static const char *const kMovieKey;

    enum class Recovery {
        Nothing,   // no take was left unfinished
        Recovered, // the dead take, with its track, is the page's take now
        Completed, // a finished take's track, left beside it, was put in place
        Removed,   // what was left could not stand as a take and is gone
        Failed,    // the files could not be changed; they stay for the next try
    };
    // A dead take with less whole video than this never replaces the page's take.
    static constexpr double kRecoveredTakeSeconds = 1.0;
    // Settles what a dead take left, and logs what it did: with its own track and at least
    // kRecoveredTakeSeconds of whole video it is the newer take (a torn last fragment cut off);
    // otherwise it goes and the page keeps what it had.
    Recovery recover() const;
    // Settles every page of a recordings folder.
    static void recoverFolder(const QString &folder);

    // Why the take cannot be played, in words (its movie or its face track is damaged); empty
    // when it can, or when the page has no take.
    QString damage() const;
    // Sets every take of a recordings folder that cannot be played aside, movie and track, so
    // that its page shows as not recorded and nothing replaces the files: one sentence per
    // page that says why, for the family.
    static QStringList setAsideDamaged(const QString &folder);

    // The track of the take `name` so far, replacing the previous save as a whole.
    bool saveTrack(const QString &name, const QList<TDFace> &faces) const;
    // After the take's movie went in place: its track goes beside it.
    bool commitTrack() const;
    // The take is dropped: its track goes too.
    void discardTrack() const;

private:
    enum class Placing { Placed, Removed, Failed };
    // The dead take's movie in place by the rule of recover(), or removed with its track.
    Placing placeMovie() const;
    Recovery recoverUnnamed() const;

    QString m_moviePath;
    QString m_trackPath;
};
