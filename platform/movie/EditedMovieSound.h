#pragma once

#include "platform/movie/EditedMovie.h"
#include "platform/movie/SoundReader.h"

#include <map>

// The mixed sound of an edited movie: every sound segment decoded, resampled to one format,
// shaped by its track's gain envelope and summed, read in chunks from any start time to the
// movie's end. The movie must outlive this object and stay unchanged while it is used.
class EditedMovieSound
{
public:
    EditedMovieSound(const EditedMovie &movie, SoundFormat format);
    ~EditedMovieSound();

    SoundFormat format() const { return m_format; }
    void seek(double seconds);
    // Up to `frames` samples of every channel (planar float). Fewer only at the movie's end,
    // where `ended` turns true.
    int read(float *const *planes, int frames, bool *ended = nullptr);
    bool atEnd() const { return m_position >= m_total; }
    int64_t position() const { return m_position; }
    int64_t totalFrames() const { return m_total; }

private:
    struct Piece {
        const EditedMovie::SoundSegment *segment = nullptr;
        const GainEnvelope *gain = nullptr;
        int64_t start = 0; // output samples
        int64_t end = 0;
    };
    struct Open {
        std::unique_ptr<SoundReader> reader;
        int64_t next = 0; // output sample the reader delivers next
    };

    SoundFormat m_format;
    std::vector<Piece> m_pieces;
    std::map<size_t, Open> m_open; // by piece; a null reader marks a file that failed
    int64_t m_position = 0;
    int64_t m_total = 0;
    std::vector<float> m_scratch;
};
