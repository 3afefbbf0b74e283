/*
 * Hands samples from the calling thread to one worker through a queue, and hands packets back
 * through a second list, both under m_mutex. encode() queues a copy, run() takes the blocks in
 * order and works the codec with the lock released, and take() empties the output. finish() has to
 * be the last hand-over: it ends the worker, so samples queued after it would stay there.
 */
#include "platform/movie/BackgroundSoundEncoder.h"

#include <algorithm>

BackgroundSoundEncoder::BackgroundSoundEncoder(std::unique_ptr<SoundEncoder> encoder)
    : m_encoder(std::move(encoder))
    , m_thread([this] { run(); })
{
}

BackgroundSoundEncoder::~BackgroundSoundEncoder()
{
    {
        // The flag changes under the lock so that the worker can't test its condition, miss the
        // wake and then sleep for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundSoundEncoder::encode(const float *const *planes, int frames)
{
    if (frames <= 0)
        return;
    const int channels = m_encoder->channels();
    // 1024 frames of stereo take 2048 floats, the second channel starting at 1024.
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int c = 0; c < channels; ++c)
        std::copy(planes[c], planes[c] + frames, samples.begin() + ptrdiff_t(c) * frames);
    {
        std::lock_guard lock(m_mutex);
        m_input.emplace_back(std::move(samples), frames);
    }
    m_wake.notify_one();
}

bool BackgroundSoundEncoder::take(std::vector<Ffmpeg::PacketPtr> &packets)
{
    std::lock_guard lock(m_mutex);
    for (Ffmpeg::PacketPtr &packet : m_output)
        packets.push_back(std::move(packet));
    m_output.clear();
    return !m_failed;
}

bool BackgroundSoundEncoder::finish(std::vector<Ffmpeg::PacketPtr> &packets)
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    // The thread is joined already on a second call, which then just takes what is left.
    if (m_thread.joinable())
        m_thread.join();
    return take(packets);
}

void BackgroundSoundEncoder::run()
{
    const int channels = m_encoder->channels();
    bool failed = false;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_finishing || !m_input.empty(); });
        if (m_stopping)
            return;
        std::vector<Ffmpeg::PacketPtr> packets;
        const bool last = m_input.empty(); // finishing, and everything handed over is encoded
        if (last) {
            lock.unlock();
            // Once failed, the encoder is not called again, though the queue still drains.
            failed = failed || !m_encoder->finish(packets);
        } else {
            // The block leaves the queue before the lock is released, so the plane pointers below
            // point into samples this thread alone owns.
            auto [samples, frames] = std::move(m_input.front());
            m_input.pop_front();
            lock.unlock();
            std::vector<const float *> planes(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c)
                planes[size_t(c)] = samples.data() + size_t(c) * size_t(frames);
            failed = failed || !m_encoder->encode(planes.data(), frames, packets);
        }
        lock.lock();
        m_failed = failed;
        for (Ffmpeg::PacketPtr &packet : packets)
            m_output.push_back(std::move(packet));
        if (last)
            return;
    }
}
