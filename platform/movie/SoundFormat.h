#pragma once

// PCM as the movie layer hands it out and takes it in: 32-bit float samples, one plane per
// channel (non-interleaved), at a given rate.
struct SoundFormat {
    int sampleRate = 44100;
    int channels = 2;

    friend bool operator==(const SoundFormat &, const SoundFormat &) = default;
};
