#include "platform/movie/EditedMovie.h"
#include "platform/playback/MoviePlaybackSound.h"
#include "platform/playback/PlaybackClock.h"
#include "platform/playback/PlaybackSound.h"
#include "platform/playback/SoundOutput.h"

#include "tests/support/MovieFixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Bounds a hang only; the clock's own times are measured.
constexpr int kHangMs = 30000;

// A sound whose sample at frame n is n, so what reached the output shows where it started.
class CountingSound : public PlaybackSound
{
public:
    explicit CountingSound(int lengthFrames) : m_length(lengthFrames) {}
    int sampleRate() const override { return 1000; }
    int channels() const override { return 1; }
    void seek(double seconds) override
    {
        m_position = int(seconds * 1000);
        seeks.push_back(seconds);
    }
    int read(float *interleaved, int frames) override
    {
        const int count = std::clamp(m_length - m_position, 0, frames);
        for (int i = 0; i < count; ++i)
            interleaved[i] = float(m_position + i);
        m_position += count;
        return count;
    }
    std::vector<double> seeks;

private:
    int m_length;
    int m_position = 0;
};

// A sound device the test plays: it takes what it is given and reports as heard whatever
// the test says.
struct FakeOutputState {
    bool startable = true;
    bool failed = false;
    double played = 0;
    std::vector<float> written;
    int starts = 0;
};

class FakeOutput : public SoundOutput
{
public:
    explicit FakeOutput(std::shared_ptr<FakeOutputState> state) : m_state(std::move(state)) {}
    bool start(int, int) override
    {
        m_state->written.clear();
        m_state->played = 0;
        ++m_state->starts;
        return m_state->startable;
    }
    void stop() override {}
    int writableFrames() const override { return 200; }
    void write(const float *interleaved, int frames) override
    {
        m_state->written.insert(m_state->written.end(), interleaved, interleaved + frames);
    }
    double playedSeconds() const override { return m_state->played; }
    bool failed() const override { return m_state->failed; }

private:
    std::shared_ptr<FakeOutputState> m_state;
};

PlaybackClock::OutputFactory fakeOutputs(std::shared_ptr<FakeOutputState> state)
{
    return [state] { return std::make_unique<FakeOutput>(state); };
}

}

TEST(PlaybackClock, RunsStopsSeeksAndEndsOnTheMonotonicClock)
{
    // The default output: on a machine without a sound device the clock plays silently.
    PlaybackClock clock;
    clock.setDuration(0.6);
    clock.setSound(std::make_shared<CountingSound>(100000));
    QSignalSpy ended(&clock, &PlaybackClock::ended);

    EXPECT_EQ(clock.currentTime(), 0.0);
    // Held to the time that passed, however long a busy machine let the wait run.
    QElapsedTimer waited;
    waited.start();
    clock.play();
    QTest::qWait(150);
    const double running = clock.currentTime();
    EXPECT_GT(running, 0.1);
    EXPECT_LE(running, waited.nsecsElapsed() / 1e9);

    clock.stop();
    const double stopped = clock.currentTime();
    QTest::qWait(60);
    EXPECT_EQ(clock.currentTime(), stopped);

    clock.setCurrentTime(0.4);
    EXPECT_EQ(clock.currentTime(), 0.4);
    clock.play();
    ASSERT_TRUE(ended.wait(kHangMs));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(clock.isPlaying());
    EXPECT_EQ(clock.currentTime(), 0.6);
    QTest::qWait(50);
    EXPECT_EQ(ended.count(), 1);

    // Playing from the end starts again.
    waited.start();
    clock.play();
    QTest::qWait(30);
    const double again = clock.currentTime();
    EXPECT_LE(again, waited.nsecsElapsed() / 1e9);
    clock.stop();

    // Seeks are held to the movie.
    clock.setCurrentTime(-3);
    EXPECT_EQ(clock.currentTime(), 0.0);
    clock.setCurrentTime(9);
    EXPECT_EQ(clock.currentTime(), 0.6);
}

TEST(PlaybackClock, FollowsTheSoundThatWasHeard)
{
    auto output = std::make_shared<FakeOutputState>();
    auto sound = std::make_shared<CountingSound>(5000);
    PlaybackClock clock(nullptr, fakeOutputs(output));
    clock.setDuration(10);
    clock.setSound(sound);

    clock.setCurrentTime(2.5);
    clock.play();
    ASSERT_TRUE(clock.isDrivenBySound());
    // The sound starts where the movie stands.
    ASSERT_EQ(sound->seeks, std::vector<double>{2.5});
    ASSERT_FALSE(output->written.empty());
    EXPECT_EQ(output->written.front(), 2500.0f);

    // Nothing heard yet: the time waits for the sound however long that takes. The clock's
    // own ticks are held meanwhile: a busy machine's late tick would take the silence for a
    // stuck device.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(clock.currentTime(), 2.5);
    output->played = 0.75;
    EXPECT_DOUBLE_EQ(clock.currentTime(), 3.25);
    // The output is kept topped up as it drains.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->written.size() > 200u; }, kHangMs));
    EXPECT_EQ(output->written[200], 2700.0f);

    // Stopping keeps the heard time; playing again restarts the sound from there.
    clock.stop();
    EXPECT_DOUBLE_EQ(clock.currentTime(), 3.25);
    clock.play();
    EXPECT_EQ(output->starts, 2);
    EXPECT_EQ(sound->seeks.back(), 3.25);
    EXPECT_EQ(output->written.front(), 3250.0f);
    clock.stop();
}

TEST(PlaybackClock, CarriesOnWithoutTheSound)
{
    struct Case {
        const char *name;
        bool startable;
        bool failsWhilePlaying;
    };
    for (const Case &c : {Case{"no sound device", false, false}, Case{"device lost while playing", true, true}}) {
        SCOPED_TRACE(c.name);
        auto output = std::make_shared<FakeOutputState>();
        output->startable = c.startable;
        PlaybackClock clock(nullptr, fakeOutputs(output));
        clock.setDuration(0.5);
        clock.setSound(std::make_shared<CountingSound>(100000));
        QSignalSpy ended(&clock, &PlaybackClock::ended);
        clock.play();
        EXPECT_EQ(clock.isDrivenBySound(), c.startable);
        if (c.failsWhilePlaying) {
            output->played = 0.2;
            QTest::qWait(20);
            output->failed = true;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !clock.isDrivenBySound(); }, kHangMs));
            // It goes on from where the sound had got to.
            EXPECT_GE(clock.currentTime(), 0.2);
        }
        ASSERT_TRUE(ended.wait(kHangMs));
        EXPECT_EQ(clock.currentTime(), 0.5);
    }
}

TEST(PlaybackClock, ReachesTheEndOfAMovieLongerThanItsSound)
{
    auto output = std::make_shared<FakeOutputState>();
    auto sound = std::make_shared<CountingSound>(300); // 0.3 s of sound in a 0.6 s movie
    PlaybackClock clock(nullptr, fakeOutputs(output));
    clock.setDuration(0.6);
    clock.setSound(sound);
    QSignalSpy ended(&clock, &PlaybackClock::ended);
    clock.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->written.size() >= 300u; }, kHangMs));
    EXPECT_EQ(output->written.size(), 300u);
    output->played = 0.3; // all of it heard
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clock.isDrivenBySound(); }, kHangMs));
    EXPECT_GE(clock.currentTime(), 0.3);
    ASSERT_TRUE(ended.wait(kHangMs));
    EXPECT_EQ(clock.currentTime(), 0.6);

    // A sound device that stops reporting progress does not hold the movie up either.
    output->played = 0;
    clock.setCurrentTime(0);
    clock.play();
    ASSERT_TRUE(ended.wait(kHangMs));
}

TEST(MoviePlaybackSound, PlaysAMoviesSoundFromAnyTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MovieFixtures::Recipe toned; // one second of picture and tone
    ASSERT_EQ(MovieFixtures::write(dir.filePath(QStringLiteral("toned.mov")), toned), QString());
    MovieFixtures::Recipe silent;
    silent.soundSeconds = 0;
    ASSERT_EQ(MovieFixtures::write(dir.filePath(QStringLiteral("silent.mov")), silent), QString());

    EXPECT_FALSE(MoviePlaybackSound::create(*EditedMovie::fromFile(dir.filePath(QStringLiteral("silent.mov")))));
    std::shared_ptr<MoviePlaybackSound> sound =
        MoviePlaybackSound::create(*EditedMovie::fromFile(dir.filePath(QStringLiteral("toned.mov"))));
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->sampleRate(), 44100);
    ASSERT_EQ(sound->channels(), 2);

    sound->seek(0.5);
    std::vector<float> samples;
    std::vector<float> chunk(2 * 1000);
    while (const int frames = sound->read(chunk.data(), 1000))
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + 2 * frames);
    EXPECT_NEAR(samples.size() / 2.0, 0.5 * 44100, 1024);
    // Interleaved: both channels carry the tone, sample by sample.
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left += samples[i] * samples[i];
        right += samples[i + 1] * samples[i + 1];
    }
    EXPECT_GT(left, 0.01 * samples.size());
    EXPECT_NEAR(left, right, 0.05 * left);

    // The clock starts it where the movie stands.
    auto output = std::make_shared<FakeOutputState>();
    PlaybackClock clock(nullptr, fakeOutputs(output));
    clock.setDuration(1.0);
    clock.setSound(sound);
    clock.setCurrentTime(0.25);
    clock.play();
    ASSERT_GE(output->written.size(), 200u);
    EXPECT_GT(std::abs(output->written[100]) + std::abs(output->written[102]), 0.0f);
    clock.stop();
}
