/*
 * Keeps the time of a movie as a base plus what has elapsed since the current stretch began,
 * measured by the sound output if there is one and by a monotonic timer otherwise. startRunning
 * and stopRunning open and close a stretch, and changes of sound or position during play go
 * through both. A timer tick feeds the output, leaves it when its sound ends or stalls, and ends
 * playback at the duration.
 */
#include "platform/playback/PlaybackClock.h"

#include "platform/playback/AudioSinkOutput.h"
#include "platform/playback/PlaybackSound.h"

#include <algorithm>

namespace {

// Checks the end and tops up the sound output; short enough that the end is met within a
// display frame and the output never runs dry.
constexpr int kTickMs = 10;
constexpr int kChunkFrames = 4096;
// A sound output whose heard time stands still this long (drained at the sound's end, or a
// stuck device) hands the time back to the monotonic clock.
constexpr qint64 kStallMs = 300;

}

PlaybackClock::PlaybackClock(QObject *parent, OutputFactory outputFactory)
    : QObject(parent)
    , m_outputFactory(outputFactory ? std::move(outputFactory)
                                    : OutputFactory([] { return std::make_unique<AudioSinkOutput>(); }))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &PlaybackClock::tick);
}

PlaybackClock::~PlaybackClock()
{
    stopRunning();
}

void PlaybackClock::setDuration(double seconds)
{
    m_duration = std::max(0.0, seconds);
    // While playing, the tick ends playback at once if the new duration has already passed.
    if (m_playing)
        tick();
    else
        m_base = std::min(m_base, m_duration);
}

void PlaybackClock::setSound(std::shared_ptr<PlaybackSound> sound)
{
    const bool playing = m_playing;
    // Closing the stretch stores the time reached in m_base, and the new sound is started from
    // there.
    if (playing)
        stopRunning();
    m_sound = std::move(sound);
    if (playing)
        startRunning();
}

void PlaybackClock::play()
{
    if (m_playing)
        return;
    if (m_base >= m_duration)
        m_base = 0;
    startRunning();
}

void PlaybackClock::stop()
{
    if (m_playing)
        stopRunning();
}

double PlaybackClock::currentTime() const
{
    if (!m_playing)
        return m_base;
    const double elapsed = m_output ? m_output->playedSeconds() : m_monotonic.nsecsElapsed() / 1e9;
    // A stretch begun at 10 with 2.5 s elapsed reads 12.5, or the duration if that is less.
    return std::min(m_base + elapsed, m_duration);
}

void PlaybackClock::setCurrentTime(double seconds)
{
    const double time = std::clamp(seconds, 0.0, m_duration);
    const bool playing = m_playing;
    if (playing)
        stopRunning();
    // Must follow stopRunning, which overwrites m_base with the time reached.
    m_base = time;
    if (playing)
        startRunning();
}

void PlaybackClock::startRunning()
{
    m_playing = true;
    m_monotonic.start();
    startSound();
    m_timer.start();
}

void PlaybackClock::stopRunning()
{
    // Read while m_playing and the output still stand; after either is cleared, the elapsed part
    // would be lost or come from the wrong timer.
    m_base = currentTime();
    m_playing = false;
    m_timer.stop();
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
}

// Tries to let sound drive the clock. On any early return m_output stays null, and currentTime
// uses the monotonic timer that startRunning has already started.
void PlaybackClock::startSound()
{
    m_soundWrittenFrames = 0;
    m_soundEnded = false;
    if (!m_sound || m_sound->sampleRate() <= 0 || m_sound->channels() <= 0)
        return;
    std::unique_ptr<SoundOutput> output = m_outputFactory();
    if (!output || !output->start(m_sound->sampleRate(), m_sound->channels()))
        return;
    // The output counts from zero, so the sound has to begin at m_base for the two to add up.
    m_sound->seek(m_base);
    m_output = std::move(output);
    m_lastPlayed = 0;
    m_lastProgress.start();
    feedSound();
}

// Fills the room the output has, in chunks: 12000 free frames are asked for as 4096, 4096 and
// 3808. A short read writes and counts just what came, and the loop asks again until the room is
// full or the sound ends.
void PlaybackClock::feedSound()
{
    const int channels = m_sound->channels();
    int writable = m_output->writableFrames();
    while (writable > 0 && !m_soundEnded) {
        const int frames = std::min(writable, kChunkFrames);
        m_buffer.resize(size_t(frames) * channels);
        const int read = m_sound->read(m_buffer.data(), frames);
        if (read <= 0) {
            m_soundEnded = true;
            break;
        }
        m_output->write(m_buffer.data(), read);
        m_soundWrittenFrames += read;
        writable -= read;
    }
}

// Continues from the time the sound reached, on the monotonic clock.
void PlaybackClock::fallBackToMonotonic()
{
    // The order matters: the time is taken while the output still gives it, and the timer restarts
    // because it has run since the stretch began and would count that part twice.
    m_base = currentTime();
    m_output->stop();
    m_output.reset();
    m_monotonic.start();
}

void PlaybackClock::tick()
{
    if (!m_playing)
        return;
    if (m_output) {
        const double played = m_output->playedSeconds();
        if (played != m_lastPlayed) {
            m_lastPlayed = played;
            m_lastProgress.start();
        }
        if (m_output->failed() || m_lastProgress.elapsed() > kStallMs)
            fallBackToMonotonic();
        else if (m_soundEnded && played >= double(m_soundWrittenFrames) / m_sound->sampleRate() - 1e-6)
            fallBackToMonotonic(); // the sound is shorter than the movie
        else
            feedSound();
    }
    if (currentTime() >= m_duration) {
        stopRunning();
        m_base = m_duration;
        // Sent last, so a slot that calls play finds the clock stopped at its end and starts again
        // from 0.
        emit ended();
    }
}
