/*
 * Adapts an edited movie's sound, which is read as one plane per channel, to the interleaved
 * samples a playback clock asks for. seek positions the underlying sound and read continues from
 * there.
 */
#include "platform/playback/MoviePlaybackSound.h"

std::shared_ptr<MoviePlaybackSound> MoviePlaybackSound::create(const EditedMovie &movie, SoundFormat format)
{
    if (!movie.hasSound() || format.sampleRate <= 0 || format.channels <= 0)
        return nullptr;
    return std::make_shared<MoviePlaybackSound>(movie, format);
}

MoviePlaybackSound::MoviePlaybackSound(const EditedMovie &movie, SoundFormat format)
    : m_movie(movie)
    , m_format(format)
    , m_sound(m_movie, format)
    , m_planes(size_t(format.channels))
{
}

void MoviePlaybackSound::seek(double seconds)
{
    m_sound.seek(seconds);
}

int MoviePlaybackSound::read(float *interleaved, int frames)
{
    std::vector<float *> planes;
    for (std::vector<float> &plane : m_planes) {
        plane.resize(size_t(std::max(frames, 0)));
        planes.push_back(plane.data());
    }
    const int read = m_sound.read(planes.data(), frames);
    const int channels = m_format.channels;
    for (int i = 0; i < read; ++i) {
        // In stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
        for (int c = 0; c < channels; ++c)
            interleaved[size_t(i) * channels + c] = m_planes[size_t(c)][size_t(i)];
    }
    // A negative result is answered as 0, which the clock takes as the end of the sound.
    return std::max(read, 0);
}
