#pragma once

#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieSound.h"
#include "platform/playback/PlaybackSound.h"

#include <memory>
#include <vector>

// An edited movie's mixed sound as a playback clock plays it. Keeps its own copy of the movie,
// so it stays valid whatever happens to the caller's.
class MoviePlaybackSound : public PlaybackSound
{
public:
    // Null for a movie without sound: the clock then runs silently on its own.
    static std::shared_ptr<MoviePlaybackSound> create(const EditedMovie &movie, SoundFormat format = {});

    explicit MoviePlaybackSound(const EditedMovie &movie, SoundFormat format);
    MoviePlaybackSound(const MoviePlaybackSound &) = delete;
    MoviePlaybackSound &operator=(const MoviePlaybackSound &) = delete;

    int sampleRate() const override { return m_format.sampleRate; }
    int channels() const override { return m_format.channels; }
    void seek(double seconds) override;
    int read(float *interleaved, int frames) override;

private:
    const EditedMovie m_movie;
    const SoundFormat m_format;
    EditedMovieSound m_sound;
    std::vector<std::vector<float>> m_planes;
};
