#pragma once

#include "story/faces/TDFace.h"
#include "story/faces/TDFaceAnimation.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// The face track and face-placement keyframes of one recorded page, stored as a property list
// beside the page's movie. The recorder thread appends records while the main thread searches
// and saves, so every member takes the profile's own lock; records and keyframes are handed
// out as copies.
class TDSceneFaceProfile
{
public:
    // The largest profile file read: an hour of records at 30 frames a second takes about
    // 55 MiB (57,315,728 bytes measured).
    static constexpr qint64 kMaximumFileBytes = qint64(64) * 1024 * 1024;

    TDSceneFaceProfile();

    QString filePath() const;
    void setFilePath(const QString &path);

    QList<TDFace> faces() const;
    void setFaces(const QList<TDFace> &faces);
    void appendFace(const TDFace &face);
    void clearFaces();
    qsizetype faceCount() const;

    // The name of the take the track was recorded in, which its movie carries too; empty for a
    // file written before takes were named.
    QString take() const;
    void setTake(const QString &take);

    QList<TDFaceAnimation> animations() const;
    void setAnimations(const QList<TDFaceAnimation> &animations);

    // The automatic placement that starts a keyframe list whose first correction is later
    // than the page's start. Scale 1 and offset (0, 0) until a host sets one.
    TDFaceAnimation defaultAnimation() const;
    void setDefaultAnimation(const TDFaceAnimation &animation);

    // Replaces the track, and the keyframes when the file holds any, with the file's content.
    // The track is emptied first whatever happens; a missing or damaged file leaves it empty.
    void load();
    // The same in two halves, the file read on any thread and its content taken on the one
    // that owns the profile.
    struct Content {
        QList<TDFace> faces;
        QString take;
        std::optional<QList<TDFaceAnimation>> animations; // none: the file holds no keyframes
    };
    static Content read(const QString &path);
    void setContent(Content content);
    // Replaces the file as a whole. On failure the old file stays, a log line says why, and
    // false comes back with the cause in words.
    bool save(QString *error = nullptr);
    // Forgets the search cursor.
    void reset();

    // The record for a time: searching forwards, the first record at or after t; searching
    // backwards, the last at or before t. The cursor makes playing-order searches cheap.
    std::optional<TDFace> faceAtStamp(double t);
    // The record nearest to t, the later one on a tie; uses no cursor.
    std::optional<TDFace> faceAtStamp1(double t) const;
    // The keyframe for a time, interpolated between the keyframes around it.
    std::optional<TDFaceAnimation> animationAtStamp(double t) const;

    // Replaces every keyframe from the new one's stamp on, then saves; the save's outcome.
    bool addAnimation(const TDFaceAnimation &animation, QString *error = nullptr);
    bool clearAnimations(QString *error = nullptr);

private:
    void resetLocked();

    mutable QMutex m_mutex;
    QString m_filePath;
    QList<TDFace> m_faces;
    QList<TDFaceAnimation> m_animations;
    QString m_take;
    int m_lastIndex = -1;
    double m_lastStamp = 0;
    TDFaceAnimation m_defaultAnimation;
};
