/*
 * Checks that a sound player can open, run and end with no output device. One test gives it an
 * absent path and a file of plain text; the other plays a real word slowed down and holds the time
 * to its end signal against the stretched length.
 */
#include "platform/playback/SoundOutput.h"
#include "recording/TDSoundPlayer.h"

#include "tests/support/Fixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// No sound device: the player runs on the clock alone and is silent.
PlaybackClock::OutputFactory silent()
{
    return [] { return std::unique_ptr<SoundOutput>(); };
}

QString wordSound(const char *word)
{
    return Fixtures::resourcesDir() + QStringLiteral("/Stories/moonlit-acorn/Words/%1.mp3").arg(QLatin1String(word));
}

}

TEST(TDSoundPlayer, MissingOrUnreadableSoundFailsAtOnce)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a sound at all");
    junk.close();
    for (const QString &path : {dir.filePath(QStringLiteral("missing.mp3")), junk.fileName()}) {
        TDSoundPlayer player(nullptr, silent());
        QString error;
        EXPECT_FALSE(player.open(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(player.isOpen());
        // A failed open must leave play() without effect, so a caller that ignores the error still
        // has a stopped player.
        player.play();
        EXPECT_FALSE(player.isPlaying());
    }
}

TEST(TDSoundPlayer, PlaysToItsEndAtTheRateWithoutASoundDevice)
{
    TDSoundPlayer player(nullptr, silent());
    ASSERT_TRUE(player.open(wordSound("acorn")));
    const double normal = player.duration();
    ASSERT_GT(normal, 0.2);
    player.setRate(0.7);
    EXPECT_NEAR(player.duration(), normal / 0.7, 1e-6);

    QSignalSpy ended(&player, &TDSoundPlayer::ended);
    QElapsedTimer clock;
    clock.start();
    player.play();
    EXPECT_TRUE(player.isPlaying());
    // wait() runs the event loop that brings the signal. A word of 0.7 s at rate 0.7 lasts 1 s, so
    // the wait gives up after 3 s.
    ASSERT_TRUE(ended.wait(int(player.duration() * 1000) + 2000));
    // Not before its slowed length; after it only by what a busy machine delays the end.
    EXPECT_GE(clock.elapsed() / 1000.0, normal / 0.7 - 0.05);
    EXPECT_LT(clock.elapsed() / 1000.0, normal / 0.7 + 0.75);
    EXPECT_FALSE(player.isPlaying());
}
