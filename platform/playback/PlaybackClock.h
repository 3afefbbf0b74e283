#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class PlaybackSound;
class SoundOutput;

// The time of a playing movie. While its sound plays the clock follows what the listener has
// heard, so pictures stay in step with the sound; without sound, past the sound's end, or with
// no sound device, it follows the monotonic clock. Stopping keeps the time; reaching the
// duration stops the clock there and sends ended(). Lives on a thread with an event loop.
class PlaybackClock : public QObject
{
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;

    // `outputFactory` makes the sound output for each play; by default the system's.
    explicit PlaybackClock(QObject *parent = nullptr, OutputFactory outputFactory = {});
    ~PlaybackClock() override;

    void setDuration(double seconds);
    double duration() const { return m_duration; }
    // The sound to play along, or null for silence. Takes effect at once, also while playing.
    void setSound(std::shared_ptr<PlaybackSound> sound);

    // Plays from the current time; from the start when the clock stands at its end.
    void play();
    void stop();
    bool isPlaying() const { return m_playing; }

    double currentTime() const;
    void setCurrentTime(double seconds);

    // True while the time comes from the sound device rather than the monotonic clock.
    bool isDrivenBySound() const { return m_output != nullptr; }

signals:
    void ended();

private:
    void tick();
    void startRunning();
    void stopRunning();
    void startSound();
    void feedSound();
    void fallBackToMonotonic();

    OutputFactory m_outputFactory;
    std::shared_ptr<PlaybackSound> m_sound;
    std::unique_ptr<SoundOutput> m_output;
    std::vector<float> m_buffer;
    QTimer m_timer;
    QElapsedTimer m_monotonic;
    QElapsedTimer m_lastProgress; // since the sound output's heard time last moved
    double m_lastPlayed = 0;
    double m_duration = 0;
    double m_base = 0;           // the time when the running stretch began
    int64_t m_soundWrittenFrames = 0; // sound handed to the output in this stretch
    bool m_soundEnded = false;
    bool m_playing = false;
};
