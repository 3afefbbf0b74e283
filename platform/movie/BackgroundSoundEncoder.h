#pragma once

#include "platform/movie/SoundEncoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A SoundEncoder on a thread of its own, so encoding the sound (AAC costs about 60 ms of CPU a
// second of sound) runs beside the video encoding instead of between its frames. Packets come
// out in order.
class BackgroundSoundEncoder
{
public:
    explicit BackgroundSoundEncoder(std::unique_ptr<SoundEncoder> encoder);
    // Stops at once; what was not taken is dropped.
    ~BackgroundSoundEncoder();

    const SoundEncoder &encoder() const { return *m_encoder; }
    // Copies the samples and returns.
    void encode(const float *const *planes, int frames);
    // Moves the packets finished so far to `packets`; false once the encoder has failed.
    bool take(std::vector<Ffmpeg::PacketPtr> &packets);
    // Encodes everything handed over and the codec's tail, then takes it all.
    bool finish(std::vector<Ffmpeg::PacketPtr> &packets);

private:
    void run();

    std::unique_ptr<SoundEncoder> m_encoder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::vector<float>, int>> m_input; // planes end to end, frames
    std::vector<Ffmpeg::PacketPtr> m_output;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_failed = false;
    std::thread m_thread; // last: starts once the rest is set up
};
