#pragma once

#include "platform/movie/GainEnvelope.h"
#include "platform/movie/SoundFormat.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// A movie made of references: video segments over source files (any part of a file, played
// over any length, so a segment can be stretched) or still images, and sound tracks of pieces
// of files under a gain envelope. Nothing is decoded until EditedMovieFrames or
// EditedMovieSound reads it. Times are in 600ths of a second.
class EditedMovie
{
public:
    static constexpr int TimeScale = 600;

    struct VideoSegment {
        QString path; // empty for a still
        QImage still;
        qint64 sourceStart = 0;
        qint64 sourceLength = 0;
        qint64 destStart = 0;
        qint64 destLength = 0;
        bool isStill() const { return path.isEmpty(); }
        qint64 destEnd() const { return destStart + destLength; }
    };
    // Sound plays at its own speed: a stretched segment's sound is not stretched with it.
    struct SoundSegment {
        QString path;
        qint64 sourceStart = 0;
        qint64 length = 0;
        qint64 destStart = 0;
        SoundFormat format; // the file's own
    };
    struct SoundTrack {
        std::vector<SoundSegment> segments;
        GainEnvelope gain;
    };

    EditedMovie();

    // The whole file, its video and sound; nothing (with the reason) when it is no movie.
    static std::optional<EditedMovie> fromFile(const QString &path, QString *error = nullptr);
    // One image shown for `length`.
    static EditedMovie still(const QImage &image, qint64 length);
    static qint64 toUnits(double seconds);
    static double toSeconds(qint64 units) { return double(units) / TimeScale; }

    qint64 duration() const { return m_duration; }
    double durationSeconds() const { return toSeconds(m_duration); }
    // Every frame is shown at this size.
    QSize naturalSize() const { return m_naturalSize; }
    void setNaturalSize(QSize size) { m_naturalSize = size; }

    // Appends all of `source`, or `length` of it from `start`, at the end.
    void append(const EditedMovie &source);
    void append(const EditedMovie &source, qint64 start, qint64 length);
    // Plays the whole movie over `newDuration` (its sound keeps its speed and is cut there).
    void scale(qint64 newDuration);
    void removeSound();

    // A new sound track (the first, track 0, carries the segments' own sound).
    int addSoundTrack(const GainEnvelope &gain = {});
    bool insertSound(int track, const QString &path, qint64 sourceStart, qint64 length, qint64 destStart,
                     QString *error = nullptr);
    // The same for a file whose sound is known to be in `format`: the file is not opened, so a
    // piece laid again and again costs nothing.
    bool insertSound(int track, const QString &path, SoundFormat format, qint64 sourceStart, qint64 length,
                     qint64 destStart, QString *error = nullptr);
    void setGain(int track, const GainEnvelope &gain);

    const std::vector<VideoSegment> &videoSegments() const { return m_video; }
    const std::vector<SoundTrack> &soundTracks() const { return m_sound; }
    bool hasVideo() const { return !m_video.empty(); }
    bool hasSound() const;
    // The segment showing at `time`; the last one at and after the end, none when empty.
    const VideoSegment *segmentAt(qint64 time) const;
    // The mixed sound's natural format: the highest rate and channel count among its sources.
    std::optional<SoundFormat> summarySoundFormat() const;

private:
    void extendTo(qint64 end) { m_duration = std::max(m_duration, end); }

    std::vector<VideoSegment> m_video; // in time order, end to end
    std::vector<SoundTrack> m_sound;
    qint64 m_duration = 0;
    QSize m_naturalSize{640, 480};
};
