/*
 * Edits a movie as lists of timed references, without touching pixels or samples. append() cuts
 * the pieces of another movie that overlap a range and shifts them to this one's end, scale()
 * remaps the destination times, and insertSound() lays sound at any time. Video segments are kept
 * in time order, which segmentAt() needs for its binary search. Sound track 0 exists from
 * construction on, and append() and fromFile() use it unchecked. MovieFile is opened just to learn
 * lengths and formats.
 */
#include "platform/movie/EditedMovie.h"

#include "platform/movie/MovieFile.h"

#include <algorithm>
#include <cmath>

EditedMovie::EditedMovie()
{
    // Track 0 has to exist before anything is appended, even in a movie that stays silent.
    m_sound.emplace_back();
}

qint64 EditedMovie::toUnits(double seconds)
{
    // Rounds to the nearest unit: a frame of 1/24 s is 25 units, and 0.0333 s (19.98 units)
    // becomes 20.
    return qint64(std::llround(seconds * TimeScale));
}

std::optional<EditedMovie> EditedMovie::fromFile(const QString &path, QString *error)
{
    std::unique_ptr<MovieFile> file = MovieFile::open(path, error);
    if (!file)
        return std::nullopt;
    EditedMovie movie;
    const qint64 length = toUnits(file->duration());
    if (file->hasVideo()) {
        movie.m_naturalSize = file->naturalSize();
        movie.m_video.push_back(VideoSegment{path, QImage(), 0, length, 0, length});
    }
    if (const MovieTrack *sound = file->soundTrack()) {
        // Sound running longer than the movie is cut at its end; a track that doesn't state its
        // duration is taken to last as long as the file.
        const qint64 soundLength = std::min(length, toUnits(sound->duration > 0 ? sound->duration : file->duration()));
        movie.m_sound[0].segments.push_back(
            SoundSegment{path, 0, soundLength, 0, SoundFormat{sound->sampleRate, sound->channels}});
    }
    movie.m_duration = length;
    return movie;
}

EditedMovie EditedMovie::still(const QImage &image, qint64 length)
{
    EditedMovie movie;
    movie.m_naturalSize = image.size();
    // The empty path is what marks the segment as a still.
    movie.m_video.push_back(VideoSegment{QString(), image, 0, length, 0, length});
    movie.m_duration = length;
    return movie;
}

void EditedMovie::append(const EditedMovie &source)
{
    append(source, 0, source.duration());
}

void EditedMovie::append(const EditedMovie &source, qint64 start, qint64 length)
{
    // The range is cut to what the source has: 400 units from 500 in a source of 600 become 100,
    // and a start past the end leaves nothing to append.
    start = std::clamp<qint64>(start, 0, source.duration());
    length = std::clamp<qint64>(length, 0, source.duration() - start);
    if (length <= 0)
        return;
    const qint64 end = start + length;
    // With 1200 units here and a start of 300 the offset is 900, so source time 300 lands at 1200,
    // right at the old end.
    const qint64 offset = m_duration - start; // source time + offset = time here
    for (const VideoSegment &segment : source.m_video) {
        const qint64 from = std::max(start, segment.destStart);
        const qint64 to = std::min(end, segment.destEnd());
        if (to <= from)
            continue;
        VideoSegment piece = segment;
        if (segment.destLength > 0) {
            // Maps the cut back into the file at the segment's own speed. For 600 source units
            // played over 1200 the rate is 0.5, so the part from 200 to 800 reads source units 100
            // to 400. Both ends are rounded from the segment's start, so two cuts that meet here
            // also meet in the file.
            const double rate = double(segment.sourceLength) / double(segment.destLength);
            const qint64 sourceFrom = segment.sourceStart + qint64(std::llround((from - segment.destStart) * rate));
            const qint64 sourceTo = segment.sourceStart + qint64(std::llround((to - segment.destStart) * rate));
            piece.sourceStart = sourceFrom;
            piece.sourceLength = sourceTo - sourceFrom;
        }
        piece.destStart = from + offset;
        piece.destLength = to - from;
        m_video.push_back(piece);
    }
    for (size_t t = 0; t < source.m_sound.size(); ++t) {
        const SoundTrack &track = source.m_sound[t];
        // Pieces of the source's track 0 join track 0 here and play under its gain. Each further
        // track becomes a new one, as an envelope covers a whole track, and its envelope moves by
        // the same offset as its pieces.
        SoundTrack *target = &m_sound[0];
        if (t > 0) {
            GainEnvelope gain = track.gain;
            gain.shift(offset);
            // The pointer is taken after the track is added, since adding one may move the
            // vector's elements.
            target = &m_sound[size_t(addSoundTrack(gain))];
        }
        for (const SoundSegment &segment : track.segments) {
            const qint64 from = std::max(start, segment.destStart);
            const qint64 to = std::min(end, segment.destStart + segment.length);
            if (to <= from)
                continue;
            SoundSegment piece = segment;
            // Sound is never stretched, so the start in the file moves by just as many units as
            // were cut off.
            piece.sourceStart = segment.sourceStart + (from - segment.destStart);
            piece.length = to - from;
            piece.destStart = from + offset;
            target->segments.push_back(piece);
        }
    }
    // Grows by the whole range, even where neither video nor sound covers it, and last, since the
    // offset above needs the old end.
    m_duration += length;
}

void EditedMovie::scale(qint64 newDuration)
{
    if (m_duration <= 0 || newDuration <= 0)
        return;
    const double factor = double(newDuration) / double(m_duration);
    auto map = [factor](qint64 time) { return qint64(std::llround(double(time) * factor)); };
    for (VideoSegment &segment : m_video) {
        // Ends are mapped rather than lengths, so neighbours keep a common border. Halving 0–5 and
        // 5–10 puts the border at 2.5, rounded to 3, giving lengths 3 and 2 that still fill 5. The
        // end is read first because destEnd() depends on the start changed next.
        const qint64 end = map(segment.destEnd());
        segment.destStart = map(segment.destStart);
        segment.destLength = end - segment.destStart;
    }
    for (SoundTrack &track : m_sound) {
        for (SoundSegment &segment : track.segments) {
            segment.destStart = map(segment.destStart);
            // Halving a movie of 1200 moves a piece of 600 units at 600 to 300, where it is cut to
            // the 300 units left.
            segment.length = std::max<qint64>(0, std::min(segment.length, newDuration - segment.destStart));
        }
        track.gain.scale(factor);
    }
    m_duration = newDuration;
}

void EditedMovie::removeSound()
{
    m_sound.clear();
    // An empty track 0 takes the place of the old ones; track numbers handed out earlier no longer
    // hold. The duration stays.
    m_sound.emplace_back();
}

int EditedMovie::addSoundTrack(const GainEnvelope &gain)
{
    m_sound.push_back(SoundTrack{{}, gain});
    return int(m_sound.size()) - 1;
}

bool EditedMovie::insertSound(int track, const QString &path, qint64 sourceStart, qint64 length, qint64 destStart,
                              QString *error)
{
    // Checked before the file is opened; the other overload repeats the test and writes the
    // reason.
    if (track < 0 || size_t(track) >= m_sound.size() || length <= 0)
        return insertSound(track, path, SoundFormat{}, sourceStart, length, destStart, error); // refused, with why
    std::unique_ptr<MovieFile> file = MovieFile::open(path, error);
    if (!file)
        return false;
    const MovieTrack *sound = file->soundTrack();
    if (!sound) {
        if (error)
            *error = QStringLiteral("“%1” has no sound.").arg(path.section(QLatin1Char('/'), -1));
        return false;
    }
    return insertSound(track, path, SoundFormat{sound->sampleRate, sound->channels}, sourceStart, length, destStart,
                       error);
}

bool EditedMovie::insertSound(int track, const QString &path, SoundFormat format, qint64 sourceStart, qint64 length,
                              qint64 destStart, QString *error)
{
    if (track < 0 || size_t(track) >= m_sound.size() || length <= 0) {
        if (error)
            *error = QStringLiteral("No such sound track, or nothing to insert.");
        return false;
    }
    m_sound[size_t(track)].segments.push_back(SoundSegment{path, sourceStart, length, destStart, format});
    // Sound reaching past the end lengthens the movie; no video is added, and segmentAt() answers
    // with the last segment there.
    extendTo(destStart + length);
    return true;
}

void EditedMovie::setGain(int track, const GainEnvelope &gain)
{
    if (track >= 0 && size_t(track) < m_sound.size())
        m_sound[size_t(track)].gain = gain;
}

bool EditedMovie::hasSound() const
{
    // Looks for pieces, not tracks, since an empty track 0 is there even without sound.
    return std::any_of(m_sound.begin(), m_sound.end(), [](const SoundTrack &track) { return !track.segments.empty(); });
}

const EditedMovie::VideoSegment *EditedMovie::segmentAt(qint64 time) const
{
    if (m_video.empty())
        return nullptr;
    // Finds the first segment starting after the time and steps back one. With starts at 0 and
    // 600, time 599 gives the first and 600 the second; a time before the first start gives the
    // first. The pointer holds until the segments change.
    const auto after = std::upper_bound(m_video.begin(), m_video.end(), time,
                                        [](qint64 t, const VideoSegment &segment) { return t < segment.destStart; });
    if (after == m_video.begin())
        return &m_video.front();
    return &*(after - 1);
}

std::optional<SoundFormat> EditedMovie::summarySoundFormat() const
{
    std::optional<SoundFormat> summary;
    for (const SoundTrack &track : m_sound)
        for (const SoundSegment &segment : track.segments) {
            if (!summary)
                summary = segment.format;
            // Rate and channels are raised separately: 48000 Hz mono with 44100 Hz stereo gives
            // 48000 Hz stereo, a format neither source has.
            summary->sampleRate = std::max(summary->sampleRate, segment.format.sampleRate);
            summary->channels = std::max(summary->channels, segment.format.channels);
        }
    return summary;
}
