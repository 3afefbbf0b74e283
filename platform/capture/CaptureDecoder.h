#pragma once

#include "platform/capture/CaptureReader.h"
#include "platform/capture/CaptureSource.h"

#include <QString>

#include <memory>

// A capture device with its decoder. Packets are read on the reader's thread; they are
// decoded on the thread that takes them (one consumer thread), so the caller decides where
// that work runs. Cameras and microphones build on it with their own conversions.
class CaptureDecoder
{
public:
    virtual ~CaptureDecoder();

    CaptureDecoder(const CaptureDecoder &) = delete;
    CaptureDecoder &operator=(const CaptureDecoder &) = delete;

    // The device has ended (a generated source ran out) or failed; see errorString().
    bool atEnd() const { return m_reader->atEnd(); }
    QString errorString() const { return m_reader->errorString(); }
    CaptureReader::Statistics statistics() const { return m_reader->statistics(); }
    // Packets the decoder rejected and frames that could not be converted.
    int64_t decodeErrors() const { return m_decodeErrors; }

    void stop() { m_reader->stop(); }

protected:
    CaptureDecoder() = default;
    bool start(const CaptureSource &source, AVMediaType type, size_t queueLimit, QString *error);
    // Decodes the next frame into `frame` (in capture clock microseconds), waiting up to
    // `timeoutMs` for a packet; false when none is ready.
    bool decode(AVFrame *frame, int timeoutMs);
    void countError() { ++m_decodeErrors; }

private:
    std::unique_ptr<CaptureReader> m_reader;
    Ffmpeg::CodecContextPtr m_decoder;
    int64_t m_decodeErrors = 0;
};
