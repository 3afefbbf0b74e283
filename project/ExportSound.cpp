/*
 * Turns the movie's mixed sound into packets for the file. convertStep() posts an end time to the
 * worker, whose thread works out the frames still missing and runs the converter; that pulls its
 * input back through the callback into readAudio(). Finished packets queue in m_packets under
 * m_packetsMutex until writeSound() swaps them out. initAudioSession() has to succeed before
 * start(), and start() has to come before convertStep() and before writeSound() with `all`, which
 * use the worker unchecked.
 */
#include "project/ExportSound.h"

#include "platform/OrderedWorker.h"
#include "platform/SystemLog.h"
#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieSound.h"
#include "project/TDAudioConverter.h"

#include <algorithm>

namespace {

// The converter asks for input in these steps, whatever it needs.
constexpr uint32_t kExtractionFrames = 4096;

// A plain function, as the converter takes no member function; userData is the `this` that
// convertAudio() passes to convert().
int32_t movieExporterAudioInputCallback(SoundConverter *, uint32_t *packetCount, SoundBufferList *data,
                                        SoundPacketDescription **descriptions, void *userData)
{
    if (!userData)
        return SoundStatus::ParameterError;
    static_cast<ExportSound *>(userData)->readAudio(data, packetCount, descriptions);
    return SoundStatus::Ok;
}
}

ExportSound::ExportSound() = default;
ExportSound::~ExportSound() = default;

bool ExportSound::initAudioSession(const EditedMovie &movie, QString *reason)
{
    const bool haveAudio = movie.hasSound();
    SystemLog::format("Have audio: %s", haveAudio ? "YES" : "NO");
    int32_t status = 0;
    m_audioConverter = TDAudioConverter::newAudioConverterWithMovie(&movie, &status);
    if (!m_audioConverter) {
        SystemLog::format("Audio Converter is null: %d, 0x%x", status, unsigned(status));
        *reason = haveAudio ? QStringLiteral("its sound cannot be converted (%1)").arg(status)
                            : QStringLiteral("the movie has no sound");
        return false;
    }
    m_audioConverter->setInputDataProc(movieExporterAudioInputCallback);
    const SoundStreamDescription &input = m_audioConverter->inputFormat();
    // The extraction delivers the converter's own input rate and channel count, so readAudio() can
    // hand its planes over as they are.
    m_audioExtraction = std::make_unique<EditedMovieSound>(
        movie, SoundFormat{int(input.sampleRate), int(input.channelsPerFrame)});
    m_audioExtraction->seek(0);
    return true;
}

bool ExportSound::codecParameters(AVCodecParameters *parameters) const
{
    return m_audioConverter->audioConverter()->codecParameters(parameters);
}

void ExportSound::start()
{
    m_worker = std::make_unique<OrderedWorker<double>>([this](double &end) { convertSoundStep(end); });
}

void ExportSound::convertStep(double end)
{
    m_worker->post(end);
}

void ExportSound::stop()
{
    // Null when start() was never called.
    if (m_worker)
        m_worker->stop();
}

// One step's sound: what the movie holds up to the step's end, in whole packets, so the sound
// stays one to two packets ahead of the frames.
void ExportSound::convertSoundStep(double end)
{
    // The frames up to `end` less those already made. Whole packets can reach past a step's end,
    // which makes the difference negative; without the zero it could wrap around as an unsigned
    // packet count in convertAudio().
    m_audioFrames = std::max<int64_t>(
        0, int64_t(end * m_audioConverter->outputFormat().sampleRate - double(m_audioFrameOffset)));
    convertAudio(&m_audioFrames);
    // convertAudio() has replaced the count asked for with the count made, so frames it fell short
    // by are asked for again in the next step.
    m_audioFrameOffset += m_audioFrames;
}

bool ExportSound::writeSound(ExportFile &file, bool all, QString *error)
{
    // Waits before the file's lock is taken, so the encoder can go on writing while the last steps
    // are converted.
    if (all)
        m_worker->drain();
    // The packets leave m_packets only when the file calls back, so a call that takes nothing
    // loses nothing. m_packetsMutex is taken inside the file's lock; the sound thread takes it
    // alone, so the two cannot deadlock.
    return file.appendSound(all, [this] {
        std::deque<ExportFile::SoundPacket> packets;
        const std::lock_guard lock(m_packetsMutex);
        packets.swap(m_packets);
        return packets;
    }, error);
}

// Needs the buffers convertAudio() makes on its first call. The count asked for is not looked at:
// up to 4096 frames are delivered, and packetCount is set to what came.
int32_t ExportSound::readAudio(SoundBufferList *data, uint32_t *packetCount, SoundPacketDescription **)
{
    if (!data || !packetCount)
        return SoundStatus::ParameterError;
    if (m_audioExtractionComplete) {
        *packetCount = 0;
        return SoundStatus::Ok;
    }
    const uint32_t channels = uint32_t(m_extractionBufferList.buffers.size());
    std::vector<float *> planes(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        m_extractionBufferList.buffers[c].byteSize = m_extractionBufferSize;
        planes[c] = static_cast<float *>(m_extractionBufferList.buffers[c].data);
    }
    bool ended = false;
    const int delivered = m_audioExtraction->read(planes.data(), int(kExtractionFrames), &ended);
    // A failed read counts as the end of the sound: later calls answer with zero packets and do
    // not touch the extraction again.
    if (delivered < 0) {
        SystemLog::format("Failed to extract audio");
        *packetCount = 0;
        m_audioExtractionComplete = true;
        return SoundStatus::ParameterError;
    }
    // The read that reaches the end still hands over its frames; the call after it reports zero.
    m_audioExtractionComplete = ended || m_audioExtraction->atEnd();
    *packetCount = uint32_t(delivered);
    const uint32_t bytesPerFrame = m_audioConverter->inputFormat().bytesPerFrame;
    data->buffers.resize(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        data->buffers[c].channels = 1;
        // One buffer per channel, so bytesPerFrame covers a single channel: 4096 frames of 4 bytes
        // give 16384 bytes. The data stays in m_extractionBuffer and is overwritten by the next
        // read.
        data->buffers[c].byteSize = uint32_t(delivered) * bytesPerFrame;
        data->buffers[c].data = m_extractionBufferList.buffers[c].data;
    }
    return SoundStatus::Ok;
}

// `frames` goes in as the count wanted and comes out as the count made, a multiple of
// framesPerPacket.
bool ExportSound::convertAudio(int64_t *frames)
{
    const SoundStreamDescription &output = m_audioConverter->outputFormat();
    const uint32_t framesPerPacket = std::max<uint32_t>(1, output.framesPerPacket);
    // Rounded down, then two more, so the last part packet is covered: 22050 frames at 1024 a
    // packet give 21 + 2 = 23 packets, or 23552 frames.
    uint32_t packets = uint32_t(*frames / framesPerPacket) + 2;
    if (!m_audioBuffersMade) {
        const SoundStreamDescription &input = m_audioConverter->inputFormat();
        const uint32_t channels = input.channelsPerFrame;
        m_extractionBufferSize = kExtractionFrames * input.bytesPerFrame;
        m_extractionBuffer.assign(size_t(channels) * kExtractionFrames, 0.0f);
        m_extractionBufferList.buffers.assign(channels, SoundBuffer{});
        // The channels lie one after another in a single block: channel 1 starts 4096 floats in.
        for (uint32_t c = 0; c < channels; ++c)
            m_extractionBufferList.buffers[c] = SoundBuffer{1, m_extractionBufferSize,
                                                            m_extractionBuffer.data() + size_t(c) * kExtractionFrames};
        if (output.bytesPerPacket > 0) {
            m_outputBufferSize = output.bytesPerPacket * packets;
        } else {
            // Packets of varying size get room for the largest each. The minimum of 1 here and in
            // packetSize keeps the division below from dividing by zero.
            uint32_t size = sizeof m_maxPacketSize;
            m_audioConverter->getProperty(SoundConverterProperty::MaximumOutputPacketSize, &size, &m_maxPacketSize);
            m_outputBufferSize = std::max<uint32_t>(1, m_maxPacketSize) * packets;
        }
        m_outputBuffer.assign(m_outputBufferSize, 0);
        if (m_audioConverter->formatRequiresPacketDescriptions())
            m_packetDescriptions.assign(packets, SoundPacketDescription{});
        m_outputBufferList.buffers.assign(1, SoundBuffer{});
        m_audioConverter->setOutputAudioBufferList(&m_outputBufferList);
        m_audioBuffersMade = true;
    }
    const uint32_t packetSize = output.bytesPerPacket > 0 ? output.bytesPerPacket : std::max<uint32_t>(1, m_maxPacketSize);
    // The buffers keep the size the first call gave them, so a later, larger request is cut to
    // what fits.
    packets = std::min(packets, m_outputBufferSize / packetSize);
    if (!m_packetDescriptions.empty())
        packets = std::min(packets, uint32_t(m_packetDescriptions.size()));
    // Set again before each conversion: byteSize goes in as the room there is and is read
    // afterwards as the bytes made.
    m_outputBufferList.buffers[0] = SoundBuffer{output.channelsPerFrame, m_outputBufferSize, m_outputBuffer.data()};

    m_audioConverter->convert(&packets, m_packetDescriptions.empty() ? nullptr : m_packetDescriptions.data(), this);
    *frames = int64_t(packets) * framesPerPacket;
    if (packets == 0)
        return true;
    std::vector<ExportFile::SoundPacket> made;
    // Copies the bytes out, since the next step reuses m_outputBuffer.
    auto take = [&](int64_t offset, uint32_t size, int duration) {
        const uint8_t *start = m_outputBuffer.data() + offset;
        made.push_back(ExportFile::SoundPacket{std::vector<uint8_t>(start, start + size), duration});
    };
    if (!m_packetDescriptions.empty()) {
        for (uint32_t i = 0; i < packets; ++i) {
            const SoundPacketDescription &packet = m_packetDescriptions[i];
            // A description that points outside the output buffer is passed over, as copying it
            // would read beyond the end.
            if (packet.startOffset < 0 || packet.startOffset + packet.byteSize > m_outputBufferSize)
                continue;
            // A variableFrames of zero means the packet has the format's fixed length.
            take(packet.startOffset, packet.byteSize, packet.variableFrames ? int(packet.variableFrames) : int(framesPerPacket));
        }
    } else {
        const uint32_t count = m_outputBufferList.buffers[0].byteSize / packetSize;
        for (uint32_t i = 0; i < count; ++i)
            take(int64_t(i) * packetSize, packetSize, int(framesPerPacket));
    }
    // Locked only for the append, so a writer never waits for a conversion.
    const std::lock_guard lock(m_packetsMutex);
    for (ExportFile::SoundPacket &packet : made)
        m_packets.push_back(std::move(packet));
    return true;
}
