#pragma once

#include "platform/movie/EditedMovie.h"
#include "platform/playback/PlaybackClock.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class EditedMovieFrames;

// A movie as the views that show one play it: a clock that runs with the movie's sound, and
// the frame showing at the clock's time, exact to the frame. A recorded page's movie and the
// project's whole composed movie both play through it. Main thread.
class MoviePlayer : public QObject
{
    Q_OBJECT
public:
    // `outputFactory` makes the sound output for each play (the system's by default).
    explicit MoviePlayer(std::shared_ptr<const EditedMovie> movie, QObject *parent = nullptr,
                         PlaybackClock::OutputFactory outputFactory = {});
    ~MoviePlayer() override;

    // The movie file as a whole; null, with the reason, when it is no movie.
    static std::unique_ptr<MoviePlayer> open(const QString &path, QString *error = nullptr,
                                             PlaybackClock::OutputFactory outputFactory = {});

    const EditedMovie &movie() const { return *m_movie; }
    double duration() const { return m_movie->durationSeconds(); }
    QSize naturalSize() const { return m_movie->naturalSize(); }

    void play();
    // Stops where the movie is.
    void stop();
    bool isPlaying() const { return m_clock.isPlaying(); }
    double currentTime() const { return m_clock.currentTime(); }
    void setCurrentTime(double seconds);

    // The frame showing at the current time as 32-bit BGRA; null for a movie without video.
    QImage currentFrame();
    QImage frameAt(double seconds);
    // The work of opening the source that shows at `seconds`, for another thread to do before
    // the frame there is asked for (see EditedMovieFrames::readAhead).
    std::function<void()> readAhead(double seconds);

signals:
    // The movie played to its end; it stands there, stopped.
    void ended();

private:
    std::shared_ptr<const EditedMovie> m_movie;
    std::unique_ptr<EditedMovieFrames> m_frames;
    PlaybackClock m_clock;
};
