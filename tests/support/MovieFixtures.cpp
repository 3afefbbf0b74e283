/*
 * Paints numbered frames and reads the numbers back, and makes movies from them with a matching
 * tone. write() produces a finished file in this process and reports errors as text.
 * killWriterAfter() leaves an unfinished one by killing a forked child that still holds its writer
 * open. Both feed each video frame first and then the sound that belongs to it.
 */
#include "tests/support/MovieFixtures.h"

#include "platform/movie/MovieWriter.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace MovieFixtures {

QImage codedFrame(QSize size, int index)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((index * 29) % 360, 200, 160));
    QPainter painter(&image);
    const int barWidth = size.width() / 8;
    // The highest bit is leftmost: index 5 is 00000101, so bars 5 and 7 are white. Only eight bits
    // fit, so index 256 reads back as 0.
    for (int bit = 0; bit < 8; ++bit) {
        const bool on = (index >> (7 - bit)) & 1;
        painter.fillRect(bit * barWidth, size.height() / 4, barWidth, size.height() / 2, on ? Qt::white : Qt::black);
    }
    return image;
}

int frameNumber(const QImage &frame)
{
    if (frame.isNull())
        return -1;
    const int barWidth = frame.width() / 8;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Samples the middle of each bar, away from edges that compression blurs. In a 160 by 120
        // frame the first sample is at (10, 60).
        const QColor colour = frame.pixelColor(bit * barWidth + barWidth / 2, frame.height() / 2);
        const int grey = (colour.red() + colour.green() + colour.blue()) / 3;
        // A grey from 41 to 214 is refused rather than guessed, so a damaged frame gives -1
        // instead of a wrong number.
        if (grey > 40 && grey < 215)
            return -1;
        number = number * 2 + (grey >= 128 ? 1 : 0);
    }
    return number;
}

void tone(float *left, float *right, int frames, int64_t offset, double hz, float level)
{
    for (int i = 0; i < frames; ++i) {
        // The phase follows the position in the whole track, not in this chunk, so consecutive
        // chunks join without a jump.
        const float value = level * float(std::sin(2 * M_PI * hz * double(offset + i) / 44100.0));
        left[i] = value;
        right[i] = value;
    }
}

QString write(const QString &path, const Recipe &recipe)
{
    MovieWriter::Settings settings;
    settings.frameSize = recipe.size;
    settings.keyFrameInterval = recipe.keyFrameInterval;
    settings.sound = recipe.soundSeconds == 0 ? MovieWriter::Sound::None : MovieWriter::Sound::Aac;
    settings.fragmented = recipe.fragmented;
    settings.preset = "ultrafast";
    QString error;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings, &error);
    if (!writer)
        return error;
    // A negative length means that of the video: 30 frames at 30 fps give 1 s, or 44100 samples.
    const double soundSeconds = recipe.soundSeconds < 0 ? double(recipe.frames) / recipe.fps : recipe.soundSeconds;
    const int64_t soundTotal = int64_t(std::llround(soundSeconds * 44100));
    int64_t soundDone = 0;
    std::vector<float> left(4410), right(4410);
    // Sound follows the video in 0.1 s chunks, as a device would deliver it.
    auto soundUpTo = [&](int64_t due) {
        while (settings.sound != MovieWriter::Sound::None && soundDone < due) {
            const int chunk = int(std::min<int64_t>(4410, due - soundDone));
            tone(left.data(), right.data(), chunk, soundDone, recipe.toneHz);
            const float *planes[2] = {left.data(), right.data()};
            if (!writer->appendSoundPlanes(planes, chunk))
                return false;
            soundDone += chunk;
        }
        return true;
    };
    for (int i = 0; i < recipe.frames; ++i) {
        // Times are in 600ths of a second: at 30 fps frame i starts at 20 * i and lasts 20. A rate
        // that divides 600 keeps the steps even. After frame 0 sound is due up to sample 1470, and
        // never beyond the total.
        if (!writer->appendVideoFrame(codedFrame(recipe.size, recipe.firstNumber + i), int64_t(i) * 600 / recipe.fps, 600 / recipe.fps)
            || !soundUpTo(std::min(soundTotal, int64_t(std::llround((i + 1) * 44100.0 / recipe.fps)))))
            return writer->errorString();
    }
    // Sends what is left when the sound outlasts the video.
    if (!soundUpTo(soundTotal))
        return writer->errorString();
    if (!writer->close(&error))
        return error;
    return QString();
}

void killWriterAfter(const QString &path, int frames, const QString &take)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit or the kill, so it never returns into the test runner it
    // was copied from.
    if (child == 0) {
        ::close(ready[0]);
        MovieWriter::Settings settings;
        settings.frameSize = QSize(160, 120);
        settings.preset = "ultrafast";
        settings.fragmented = true;
        settings.cutSoundAtVideoEnd = true;
        if (!take.isEmpty())
            settings.metadata.emplace_back("comment", take);
        std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, settings);
        if (!writer)
            _exit(2);
        std::vector<float> left(1470), right(1470);
        const float *planes[2] = {left.data(), right.data()};
        for (int i = 0; i < frames; ++i) {
            // One frame lasts 20/600 s, which is 1/30 s, and 44100 / 30 = 1470 samples cover the
            // same time.
            writer->appendVideoFrame(codedFrame(settings.frameSize, i), int64_t(i) * 20);
            tone(left.data(), right.data(), 1470, int64_t(i) * 1470, 440);
            writer->appendSoundPlanes(planes, 1470);
        }
        if (::write(ready[1], "r", 1) != 1)
            _exit(3);
        // Waiting here keeps the writer from being closed or destroyed, so the file stays as it
        // was when the kill comes.
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char signal = 0;
    // A child that exited early closes the pipe, so the read returns 0 and the test fails.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that a signal ended the child, not an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));
}

}
