/*
 * Joins a playback clock and a frame source over one shared movie. The clock alone holds the time
 * and the playing state; play, stop and setCurrentTime pass straight to it, and currentFrame asks
 * the frame source for whatever time the clock gives. The clock's end is passed on as the player's
 * own signal.
 */
#include "platform/playback/MoviePlayer.h"

#include "platform/movie/EditedMovieFrames.h"
#include "platform/playback/MoviePlaybackSound.h"

MoviePlayer::MoviePlayer(std::shared_ptr<const EditedMovie> movie, QObject *parent,
                         PlaybackClock::OutputFactory outputFactory)
    : QObject(parent)
    , m_movie(std::move(movie))
    , m_frames(std::make_unique<EditedMovieFrames>(*m_movie))
    , m_clock(this, std::move(outputFactory))
{
    // The clock starts with a duration of 0 and clamps its time to it, so without this it could
    // not leave the start.
    m_clock.setDuration(m_movie->durationSeconds());
    // Null for a movie without sound, which the clock takes as silence.
    m_clock.setSound(MoviePlaybackSound::create(*m_movie));
    connect(&m_clock, &PlaybackClock::ended, this, &MoviePlayer::ended);
}

MoviePlayer::~MoviePlayer() = default;

std::unique_ptr<MoviePlayer> MoviePlayer::open(const QString &path, QString *error,
                                               PlaybackClock::OutputFactory outputFactory)
{
    std::optional<EditedMovie> movie = EditedMovie::fromFile(path, error);
    if (!movie)
        return nullptr;
    return std::make_unique<MoviePlayer>(std::make_shared<const EditedMovie>(std::move(*movie)), nullptr,
                                         std::move(outputFactory));
}

void MoviePlayer::play()
{
    m_clock.play();
}

void MoviePlayer::stop()
{
    m_clock.stop();
}

void MoviePlayer::setCurrentTime(double seconds)
{
    m_clock.setCurrentTime(seconds);
}

QImage MoviePlayer::currentFrame()
{
    return frameAt(currentTime());
}

QImage MoviePlayer::frameAt(double seconds)
{
    return m_frames->frameAtSeconds(seconds);
}

// Only returns the work as a function; the caller chooses the thread to run it on.
std::function<void()> MoviePlayer::readAhead(double seconds)
{
    return m_frames->readAheadSeconds(seconds);
}
