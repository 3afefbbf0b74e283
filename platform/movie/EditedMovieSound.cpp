/*
 * Flattens the movie's sound segments into pieces on one output-sample timeline, then mixes the
 * pieces that overlap each requested chunk. Reads advance m_position; a piece's reader opens when
 * a chunk first touches it, stays in m_open between reads and closes once its piece has been read
 * to the end. Seeking moves the position and drops the readers, so the next read reopens what it
 * needs there.
 */
#include "platform/movie/EditedMovieSound.h"

#include "platform/SystemLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

EditedMovieSound::EditedMovieSound(const EditedMovie &movie, SoundFormat format)
    : m_format(format)
{
    auto samples = [this](qint64 units) {
        return int64_t(std::llround(double(units) * m_format.sampleRate / EditedMovie::TimeScale));
    };
    for (const EditedMovie::SoundTrack &track : movie.soundTracks())
        for (const EditedMovie::SoundSegment &segment : track.segments) {
            // Both edges are rounded from absolute movie times, so segments that touch share a
            // boundary sample, with no gap or overlap. At 44100 Hz, unit 1 falls on sample 74 and
            // unit 2 on 147.
            const int64_t start = samples(segment.destStart);
            const int64_t end = samples(segment.destStart + segment.length);
            if (end > start)
                m_pieces.push_back(Piece{&segment, &track.gain, start, end});
        }
    m_total = samples(movie.duration());
}

EditedMovieSound::~EditedMovieSound() = default;

void EditedMovieSound::seek(double seconds)
{
    m_position = std::clamp<int64_t>(int64_t(std::llround(seconds * m_format.sampleRate)), 0, m_total);
    m_open.clear();
}

int EditedMovieSound::read(float *const *planes, int frames, bool *ended)
{
    // With 100 samples left and 512 asked for, count is 100; the planes beyond that are not
    // written.
    const int count = int(std::clamp<int64_t>(m_total - m_position, 0, frames));
    for (int c = 0; c < m_format.channels; ++c)
        std::memset(planes[c], 0, sizeof(float) * size_t(count));
    const int64_t from = m_position;
    const int64_t to = m_position + count;
    m_scratch.resize(size_t(count) * size_t(m_format.channels));
    std::vector<float *> scratch(m_format.channels);
    for (int c = 0; c < m_format.channels; ++c)
        scratch[c] = m_scratch.data() + size_t(c) * size_t(count);

    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece &piece = m_pieces[i];
        const int64_t begin = std::max(from, piece.start);
        const int64_t end = std::min(to, piece.end);
        if (end <= begin) {
            if (piece.end <= from)
                m_open.erase(i);
            continue;
        }
        const auto [entry, opened] = m_open.try_emplace(i);
        Open &open = entry->second;
        if (opened) {
            QString error;
            open.reader = SoundReader::open(piece.segment->path, m_format, &error);
            // No begin is negative, so a new reader seeks before its first read.
            open.next = -1;
            if (!open.reader)
                SystemLog::write(QStringLiteral("Movie sound unavailable: %1").arg(error));
        }
        // The null entry stays while the piece is being crossed, so a failed file is not reopened
        // and logged for each chunk.
        if (!open.reader)
            continue;
        // Chunks that follow on continue decoding without a seek.
        if (open.next != begin) {
            open.reader->seek(EditedMovie::toSeconds(piece.segment->sourceStart)
                              + double(begin - piece.start) / m_format.sampleRate);
            open.next = begin;
        }
        const int wanted = int(end - begin);
        const int got = open.reader->read(scratch.data(), wanted);
        open.next += wanted; // a source shorter than its piece leaves silence
        const int offset = int(begin - from);
        const bool unity = piece.gain->isUnity();
        for (int s = 0; s < got; ++s) {
            const float gain = unity ? 1.0f
                                     : piece.gain->gainAt(double(begin + s) * EditedMovie::TimeScale / m_format.sampleRate);
            for (int c = 0; c < m_format.channels; ++c)
                planes[c][offset + s] += scratch[c][s] * gain;
        }
        if (piece.end <= to)
            m_open.erase(i);
    }
    // Clamped only after the whole sum, so that loud pieces can still cancel out: 0.8 + 0.5 - 0.4
    // gives 0.9.
    for (int c = 0; c < m_format.channels; ++c)
        for (int s = 0; s < count; ++s)
            planes[c][s] = std::clamp(planes[c][s], -1.0f, 1.0f);
    m_position = to;
    if (ended)
        *ended = m_position >= m_total;
    return count;
}
