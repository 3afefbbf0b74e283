#pragma once

// The sound a playback clock plays and is driven by: interleaved float PCM that can be read
// from any position. A movie's mixed sound track stands behind it in the player views.
class PlaybackSound
{
public:
    virtual ~PlaybackSound() = default;

    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Positions the next read at `seconds` from the start of the sound.
    virtual void seek(double seconds) = 0;
    // Fills up to `frames` frames; answers how many were written, 0 once the sound has ended.
    virtual int read(float *interleaved, int frames) = 0;
};
