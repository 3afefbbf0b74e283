/*
 * Decodes a whole sound file into memory and lets a playback clock read it back at a chosen rate,
 * interpolating between samples. open() fills the buffer, gives it the current rate and puts it on
 * the clock; play() rewinds and starts that clock, whose end signal is passed on as the player's
 * own. Two scales meet here: the clock and its duration count playing time, while the buffer's
 * position counts source frames.
 */
#include "recording/TDSoundPlayer.h"

#include "platform/movie/SoundReader.h"
#include "platform/playback/PlaybackSound.h"

#include <algorithm>
#include <cmath>

// A decoded sound read at a rate by linear interpolation, as a playback clock plays it.
class BufferedSound : public PlaybackSound
{
public:
    BufferedSound(std::vector<float> samples, SoundFormat format)
        : m_samples(std::move(samples))
        , m_format(format)
    {
    }

    int sampleRate() const override { return m_format.sampleRate; }
    int channels() const override { return m_format.channels; }
    double sourceSeconds() const { return double(frames()) / m_format.sampleRate; }
    void setRate(double rate) { m_rate = rate; }

    // Playing time becomes source frames: 2 s at rate 0.7 is 2 * 0.7 * 44100 = 61740. Times before
    // the start land on 0.
    void seek(double seconds) override { m_position = std::max(0.0, seconds * m_rate * m_format.sampleRate); }

    // Returns fewer than `count` frames once the last source frame is passed, then 0 until a seek.
    // At rate 0.7 from the start, the third output frame sits at 1.4: frame 1 plus 0.4 of the way
    // to frame 2.
    int read(float *interleaved, int count) override
    {
        const int channels = m_format.channels;
        const int64_t last = frames() - 1;
        int written = 0;
        for (; written < count && m_position <= double(last); ++written, m_position += m_rate) {
            const auto at = int64_t(m_position);
            // The last frame has no neighbour, so it is blended with itself instead of reading
            // past the buffer.
            const auto next = std::min(at + 1, last);
            const float t = float(m_position - double(at));
            for (int c = 0; c < channels; ++c) {
                const float a = m_samples[size_t(at * channels + c)];
                const float b = m_samples[size_t(next * channels + c)];
                interleaved[size_t(written) * channels + c] = a + (b - a) * t;
            }
        }
        return written;
    }

private:
    int64_t frames() const { return int64_t(m_samples.size()) / m_format.channels; }

    std::vector<float> m_samples;
    SoundFormat m_format;
    double m_rate = 1.0;
    double m_position = 0; // in source frames
};

TDSoundPlayer::TDSoundPlayer(QObject *parent, PlaybackClock::OutputFactory outputFactory)
    : QObject(parent)
    , m_clock(this, std::move(outputFactory))
{
    connect(&m_clock, &PlaybackClock::ended, this, &TDSoundPlayer::ended);
}

TDSoundPlayer::~TDSoundPlayer() = default;

bool TDSoundPlayer::open(const QString &path, QString *error)
{
    // The old sound goes first, so a failed open leaves the player empty, with a duration of 0.
    stop();
    m_sound.reset();
    m_path.clear();
    m_clock.setSound(nullptr);
    m_clock.setDuration(0);

    const SoundFormat format{44100, 2};
    std::unique_ptr<SoundReader> reader = SoundReader::open(path, format, error);
    if (!reader)
        return false;
    if (reader->duration() > kMaximumSeconds) {
        if (error)
            *error = QStringLiteral("The sound is too long to play here.");
        return false;
    }
    std::vector<float> left(4096), right(4096);
    float *planes[2] = {left.data(), right.data()};
    std::vector<float> samples;
    samples.reserve(size_t(reader->duration() * format.sampleRate + 1) * 2);
    while (const int got = reader->read(planes, 4096)) {
        for (int i = 0; i < got; ++i) {
            samples.push_back(left[size_t(i)]);
            samples.push_back(right[size_t(i)]);
        }
        // Bounds what is really decoded, whatever duration was reported; the samples read so far
        // are kept.
        if (samples.size() > size_t(kMaximumSeconds * format.sampleRate) * 2)
            break;
    }
    if (samples.empty()) {
        if (error)
            *error = QStringLiteral("The sound holds nothing to play.");
        return false;
    }
    m_sound = std::make_shared<BufferedSound>(std::move(samples), format);
    m_path = path;
    // The clock is stopped by now, so this reaches the new buffer and sets the duration: a 3 s
    // sound at rate 0.5 plays for 6 s.
    setRate(m_rate);
    m_clock.setSound(m_sound);
    return true;
}

void TDSoundPlayer::setRate(double rate)
{
    m_rate = rate > 0 ? rate : 1.0;
    if (!m_sound || m_clock.isPlaying())
        return;
    m_sound->setRate(m_rate);
    m_clock.setDuration(m_sound->sourceSeconds() / m_rate);
}

void TDSoundPlayer::play()
{
    if (!m_sound)
        return;
    m_clock.setCurrentTime(0);
    m_clock.play();
}

void TDSoundPlayer::stop()
{
    m_clock.stop();
}
