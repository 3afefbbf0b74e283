/*
 * Decodes a movie's sound track and serves it as float planes in the requested format. read()
 * empties m_fifo and calls decodeMore() when it runs dry; that passes each decoded frame through
 * resample() to push(), which trims it to the wanted range and queues it. Position is kept in
 * output samples from movie time 0: m_position follows what the decoder delivers, m_emitted what
 * has been queued, and m_limit is the track's end. seek() resets this state together with the
 * decoder and resampler.
 */
#include "platform/movie/SoundReader.h"

#include <cmath>
#include <vector>

SoundReader::~SoundReader() = default;

std::unique_ptr<SoundReader> SoundReader::open(const QString &path, SoundFormat format, QString *error)
{
    std::unique_ptr<SoundReader> reader(new SoundReader);
    reader->m_format = format;
    reader->m_movie = MovieFile::openForReading(path, MovieTrack::Kind::Sound, &reader->m_stream, error);
    if (!reader->m_movie)
        return nullptr;
    const AVStream *stream = reader->m_movie->stream(reader->m_stream);
    const MovieTrack *track = reader->m_movie->soundTrack();
    // The stream's own end wins over the track's duration when it is known: a start of 0.5 s and a
    // duration of 10 s end at 10.5 s. The movie's duration is the last resort.
    reader->m_trackEnd = track->duration;
    if (stream->duration != AV_NOPTS_VALUE) {
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        reader->m_trackEnd = reader->m_movie->secondsOf(reader->m_stream, start + stream->duration);
    }
    if (reader->m_trackEnd <= 0)
        reader->m_trackEnd = reader->m_movie->duration();
    reader->m_decoder = reader->m_movie->openDecoder(reader->m_stream, 1, error);
    if (!reader->m_decoder)
        return nullptr;
    reader->m_resampler = std::make_unique<SoundResampler>(format);
    reader->m_packet = Ffmpeg::makePacket();
    reader->m_frame = Ffmpeg::makeFrame();
    reader->m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channels, 4096));
    // An end at 2.5 s and 44100 Hz gives a limit of 110250 samples.
    reader->m_limit = int64_t(std::llround(reader->m_trackEnd * format.sampleRate));
    if (!reader->m_fifo)
        return nullptr;
    return reader;
}

// Sample accuracy comes from m_emitted, not from the file position. For 2.0 s at 44100 Hz it
// becomes 88200 while the file is aimed at 1.9 s, and push() drops whatever comes before sample
// 88200. The queue, decoder and resampler must all be emptied, or old sound would be mixed into
// the new position.
void SoundReader::seek(double seconds)
{
    seconds = std::max(0.0, seconds);
    av_audio_fifo_reset(m_fifo.get());
    m_emitted = int64_t(std::llround(seconds * m_format.sampleRate));
    // The seek may land on any earlier packet, so the position is taken from the first frame
    // decoded afterwards.
    m_positionKnown = false;
    m_inputEnded = m_ended = false;
    avcodec_flush_buffers(m_decoder.get());
    m_resampler->reset(); // drops what it held from before
    // Land a little early: sound frames overlap, and decoders need a packet of warm-up.
    const double target = std::max(0.0, seconds - 0.1);
    av_seek_frame(m_movie->context(), m_stream, m_movie->timestampOf(m_stream, target), AVSEEK_FLAG_BACKWARD);
}

int SoundReader::read(float *const *planes, int frames)
{
    int done = 0;
    while (done < frames) {
        const int available = av_audio_fifo_size(m_fifo.get());
        if (available > 0) {
            const int take = std::min(available, frames - done);
            std::vector<void *> targets(m_format.channels);
            for (int c = 0; c < m_format.channels; ++c)
                targets[c] = planes[c] + done;
            av_audio_fifo_read(m_fifo.get(), targets.data(), take);
            done += take;
            continue;
        }
        // decodeMore() may succeed without queuing anything, for instance when a frame lies wholly
        // before the seek target, so the loop checks the queue again.
        if (m_ended || !decodeMore())
            break;
    }
    return done;
}

// Appends decoded sound to the queue, keeping only what lies between the seek target and the
// track's end, and filling a gap before a frame (sound that starts late) with silence.
void SoundReader::push(uint8_t **planes, int frames)
{
    // If 88200 is the next sample to queue and 1024 samples arrive starting at 87900, the end is
    // 88924, 300 samples are skipped and 724 are kept.
    const int64_t start = m_position;
    m_position += frames;
    const int64_t end = std::min<int64_t>(m_position, m_limit);
    const int64_t gapEnd = std::min<int64_t>(start, m_limit);
    if (gapEnd > m_emitted) {
        std::vector<float> zeros(4096, 0.0f);
        // One block of zeros serves every channel, as the queue only reads from it.
        std::vector<void *> sources(m_format.channels, zeros.data());
        while (m_emitted < gapEnd) {
            const int count = int(std::min<int64_t>(4096, gapEnd - m_emitted));
            av_audio_fifo_write(m_fifo.get(), sources.data(), count);
            m_emitted += count;
        }
    }
    const int64_t skip = std::max<int64_t>(0, m_emitted - start);
    // Goes to zero or below when the whole frame lies before the target or past the track's end.
    const int keep = int(std::max<int64_t>(0, end - (start + skip)));
    if (keep <= 0)
        return;
    std::vector<void *> sources(m_format.channels);
    for (int c = 0; c < m_format.channels; ++c)
        sources[c] = reinterpret_cast<float *>(planes[c]) + skip;
    av_audio_fifo_write(m_fifo.get(), sources.data(), keep);
    m_emitted += keep;
}

bool SoundReader::resample(const AVFrame *frame)
{
    // Where this frame sits in the output's samples: the start of everything after a seek.
    if (!m_positionKnown) {
        // Only the first frame after opening or seeking is placed by its timestamp. Later ones
        // follow by counting samples produced, so rounding errors do not add up. A frame with no
        // timestamp is placed at 0.
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const double seconds = pts != AV_NOPTS_VALUE ? m_movie->secondsOf(m_stream, pts) : 0.0;
        m_position = int64_t(std::llround(seconds * m_format.sampleRate));
        m_positionKnown = true;
    }
    const int produced = m_resampler->convert(frame);
    if (produced > 0)
        push(reinterpret_cast<uint8_t **>(const_cast<float **>(m_resampler->planes())), produced);
    return produced >= 0;
}

bool SoundReader::decodeMore()
{
    for (;;) {
        int result = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (result == 0) {
            const bool ok = resample(m_frame.get());
            av_frame_unref(m_frame.get());
            // Anything decoded after this point would lie past the track's end, so the resampler
            // need not be drained.
            if (m_position >= m_limit)
                m_ended = true;
            return ok || !m_ended;
        }
        // Reached when the decoder is drained or fails, or still wants input when there is none
        // left.
        if (result != AVERROR(EAGAIN) || m_inputEnded) {
            // Out of input: what the resampler holds, then stop.
            const int produced = m_resampler->drain();
            if (produced > 0)
                push(reinterpret_cast<uint8_t **>(const_cast<float **>(m_resampler->planes())), produced);
            m_ended = true;
            return av_audio_fifo_size(m_fifo.get()) > 0;
        }
        // Even after feeding ends, the loop asks the decoder again first, so frames still inside
        // it come out before the resampler is drained.
        m_inputEnded = !m_movie->feed(m_decoder.get(), m_stream, m_packet.get());
    }
}
