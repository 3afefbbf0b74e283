#pragma once

#include "platform/movie/SoundConverter.h"
#include "project/ExportFile.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

template <class Job>
class OrderedWorker;
class EditedMovie;
class EditedMovieSound;
class TDAudioConverter;
struct AVCodecParameters;

// The sound of an export: the composed movie's mixed sound, converted to AAC on a thread of its
// own one step at a time, each step up to the end of the frame just drawn, so the sound stays
// one to two packets ahead of the frames. The packets wait here until the main thread or the
// finish writes them, in order. One per export.
class ExportSound
{
public:
    ExportSound();
    ~ExportSound();
    ExportSound(const ExportSound &) = delete;
    ExportSound &operator=(const ExportSound &) = delete;

    // The set-up, on the main thread: the converter and the extraction from the movie's start;
    // false with the reason when the movie's sound cannot be converted. The movie outlives this.
    bool initAudioSession(const EditedMovie &movie, QString *reason);
    // How the file describes the packets.
    bool codecParameters(AVCodecParameters *parameters) const;
    void start();

    // On the main thread: the sound up to movie time `end` is converted next.
    void convertStep(double end);
    // Writes the packets converted so far; with `all`, waits for every step asked for first.
    bool writeSound(ExportFile &file, bool all, QString *error);
    // Ends the thread; steps not started are dropped.
    void stop();

    // The converter's input, on the sound thread: the next 4096 frames of the composed sound.
    int32_t readAudio(SoundBufferList *data, uint32_t *packetCount, SoundPacketDescription **descriptions);

private:
    void convertSoundStep(double end);
    bool convertAudio(int64_t *frames);

    // Made at the set-up; then the sound thread's alone until it has stopped.
    std::unique_ptr<TDAudioConverter> m_audioConverter;
    std::unique_ptr<EditedMovieSound> m_audioExtraction;
    std::vector<float> m_extractionBuffer;
    SoundBufferList m_extractionBufferList;
    uint32_t m_extractionBufferSize = 0;
    std::vector<uint8_t> m_outputBuffer;
    uint32_t m_outputBufferSize = 0;
    SoundBufferList m_outputBufferList;
    uint32_t m_maxPacketSize = 0;
    std::vector<SoundPacketDescription> m_packetDescriptions;
    bool m_audioBuffersMade = false;
    int64_t m_audioFrameOffset = 0;
    int64_t m_audioFrames = 0;
    bool m_audioExtractionComplete = false;

    // Added by the sound thread, taken by whoever writes them.
    std::mutex m_packetsMutex;
    std::deque<ExportFile::SoundPacket> m_packets;
    std::unique_ptr<OrderedWorker<double>> m_worker; // last: stops before what it converts goes
};
