/*
 * Measures the loudness of interleaved sound, one level per channel.
 */
#include "platform/capture/CapturedSound.h"

#include <algorithm>
#include <cmath>

std::vector<float> CapturedSound::averagePowerLevels() const
{
    constexpr float floorDb = -120.0f;
    std::vector<float> levels(std::max(channels, 0), floorDb);
    const int frames = frameCount();
    if (frames == 0)
        return levels;
    for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            const double s = samples[size_t(i) * channels + c];
            sum += s * s;
        }
        const double meanSquare = sum / frames;
        // The logarithm of zero is minus infinity, so pure silence keeps the floor; a constant 0.5
        // has mean square 0.25, about -6 dB.
        if (meanSquare > 0)
            levels[c] = std::max(floorDb, float(10.0 * std::log10(meanSquare)));
    }
    return levels;
}
