/*
 * Joins a packet reader to an FFmpeg decoder for one audio or video device. Starting opens the
 * reader first, because its codec parameters choose and configure the decoder; decoding then
 * alternates between asking for a finished frame and feeding another packet.
 */
#include "platform/capture/CaptureDecoder.h"

#include "platform/capture/CaptureClock.h"

CaptureDecoder::~CaptureDecoder()
{
    // The reader is null when start() failed or was not called.
    if (m_reader)
        m_reader->stop();
}

bool CaptureDecoder::start(const CaptureSource &source, AVMediaType type, size_t queueLimit, QString *error)
{
    m_reader = CaptureReader::open(source, type, queueLimit, error);
    if (!m_reader)
        return false;
    const AVCodecParameters *parameters = m_reader->codecParameters();
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    m_decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    int result = m_decoder ? avcodec_parameters_to_context(m_decoder.get(), parameters) : AVERROR_DECODER_NOT_FOUND;
    if (result >= 0) {
        // Packet times are in microseconds.
        m_decoder->pkt_timebase = AVRational{1, 1000000};
        // One thread: frames arrive one at a time and must come out at once, in order.
        m_decoder->thread_count = 1;
        result = avcodec_open2(m_decoder.get(), codec, nullptr);
    }
    if (result < 0) {
        if (error) {
            *error = QStringLiteral("Could not decode the %1 \"%2\": %3")
                         .arg(type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("camera") : QStringLiteral("microphone"),
                              source.address, Ffmpeg::errorString(result));
        }
        // After a failed start there is no reader, so the accessors that use it must not be
        // called.
        m_reader.reset();
        return false;
    }
    return true;
}

bool CaptureDecoder::decode(AVFrame *frame, int timeoutMs)
{
    const int64_t deadline = CaptureClock::nowMicroseconds() + int64_t(timeoutMs) * 1000;
    for (;;) {
        // Asked before taking a packet, since one packet may yield several frames.
        if (avcodec_receive_frame(m_decoder.get(), frame) == 0)
            return true;
        // The deadline covers the whole loop, not each packet. Under a millisecond left rounds
        // down to 0, which still takes a packet already queued.
        const int64_t left = (deadline - CaptureClock::nowMicroseconds()) / 1000;
        Ffmpeg::PacketPtr packet = m_reader->takePacket(left > 0 ? int(left) : 0);
        if (!packet)
            return false;
        if (avcodec_send_packet(m_decoder.get(), packet.get()) < 0)
            ++m_decodeErrors;
    }
}
