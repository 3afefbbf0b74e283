#pragma once

#include <vector>

// A run of decoded microphone sound: interleaved 32-bit float samples in the format the
// microphone was opened with; `timestamp` is the capture time of the first sample in
// seconds on the capture clock.
struct CapturedSound {
    std::vector<float> samples;
    int sampleRate = 0;
    int channels = 0;
    double timestamp = 0;

    int frameCount() const { return channels > 0 ? int(samples.size()) / channels : 0; }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }
    // Mean power of each channel in decibels relative to full scale (a full-scale square
    // wave is 0 dB); silence gives the floor, -120 dB. Level meters show these.
    std::vector<float> averagePowerLevels() const;
};
