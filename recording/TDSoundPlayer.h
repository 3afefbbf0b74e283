#pragma once

#include "platform/playback/PlaybackClock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class BufferedSound;

// Plays one short sound file (a word, a sample sentence) to the system's sound output, at a
// chosen rate. The whole sound is decoded when it opens, so a missing or unreadable file fails
// there and then. Without a sound device it runs on the clock alone and still ends on time.
class TDSoundPlayer : public QObject
{
    Q_OBJECT
public:
    // Sounds longer than this are refused: the story's words and samples last seconds.
    static constexpr double kMaximumSeconds = 600;

    explicit TDSoundPlayer(QObject *parent = nullptr, PlaybackClock::OutputFactory outputFactory = {});
    ~TDSoundPlayer() override;

    bool open(const QString &path, QString *error = nullptr);
    bool isOpen() const { return m_sound != nullptr; }
    QString path() const { return m_path; }

    // 1 plays as recorded; 0.7 plays slower and lower. Applies from the next play().
    void setRate(double rate);
    double rate() const { return m_rate; }

    void play();
    void stop();
    bool isPlaying() const { return m_clock.isPlaying(); }
    // Seconds of playing time at the rate, and how far it has played.
    double duration() const { return m_clock.duration(); }
    double currentTime() const { return m_clock.currentTime(); }

signals:
    // The sound played to its end (not sent for stop()).
    void ended();

private:
    PlaybackClock m_clock;
    std::shared_ptr<BufferedSound> m_sound;
    QString m_path;
    double m_rate = 1.0;
};
