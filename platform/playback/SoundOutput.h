#pragma once

// Where a playback clock sends its sound. The clock only ever pushes PCM and asks how much
// has been heard, so tests can stand in for the sound device.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;

    // Starts a fresh stream of interleaved float PCM; false when there is no sound device or
    // it refuses the format, in which case the clock plays silently.
    virtual bool start(int sampleRate, int channels) = 0;
    virtual void stop() = 0;
    // Frames the output takes now without blocking.
    virtual int writableFrames() const = 0;
    virtual void write(const float *interleaved, int frames) = 0;
    // Seconds of this stream heard so far: played by the device, not merely handed to it.
    virtual double playedSeconds() const = 0;
    // The device went away or broke after start().
    virtual bool failed() const = 0;
};
