#pragma once

#include <QImage>
#include <QString>

// Tiny movies the tests make for themselves: each frame carries its own number as eight black
// or white bars (which survive lossy compression), the sound is a steady tone.
namespace MovieFixtures {

QImage codedFrame(QSize size, int index);
// The number painted by codedFrame, or -1 when the bars are unreadable.
int frameNumber(const QImage &frame);

struct Recipe {
    QSize size{160, 120};
    int frames = 30;
    int fps = 30;
    int keyFrameInterval = 1;
    double soundSeconds = -1; // -1: as long as the video; 0: no sound
    double toneHz = 440;
    bool fragmented = false;
    int firstNumber = 0; // frame i carries firstNumber + i
};
// Writes the movie through the project's own writer; empty on success, else the error.
QString write(const QString &path, const Recipe &recipe);

// Starts a fragmented recording of `path` in a child process (its header naming the take
// `take` when given), lets it hand `frames` frames to the writer with their sound and kills it
// there, as a power cut would. Fails the calling test when that goes wrong.
void killWriterAfter(const QString &path, int frames, const QString &take = {});

// A planar stereo tone at 44100 Hz, `frames` samples from sample `offset`.
void tone(float *left, float *right, int frames, int64_t offset, double hz, float level = 0.5f);

}
