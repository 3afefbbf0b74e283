#pragma once

#include "platform/capture/CaptureSource.h"
#include "platform/movie/FfmpegUtil.h"

#include <QString>

#include <memory>
#include <optional>
#include <thread>

// Reads one capture device on a thread of its own that does nothing but queue packets, so a
// slow consumer never makes the device overrun and a blocking device never blocks the
// consumer. Each packet is restamped in microseconds on the capture clock (pts, dts and its
// time base), which keeps several devices comparable whatever clock each one uses: a device
// that stamps on that clock or on the wall clock keeps its own capture times, any other is
// anchored where its first packet arrived.
//
// The thread owns the device: a read that stalls inside a driver cannot hold up stop(), which
// waits a short while and then leaves the thread to close the device once its read returns.
class CaptureReader
{
public:
    struct Statistics {
        int64_t packets = 0;   // packets read from the device
        int64_t dropped = 0;   // oldest packets dropped because the queue was full
        double cpuSeconds = 0; // CPU time the reading thread has used so far
    };

    // `queueLimit` 0 queues without bound (sound must never be dropped); otherwise the
    // oldest packet makes room for a new one. On failure answers null with a message that
    // names the device and the reason.
    static std::unique_ptr<CaptureReader> open(const CaptureSource &source, AVMediaType type,
                                               size_t queueLimit, QString *error);
    ~CaptureReader();

    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;

    // The stream being read; its time base is replaced by microseconds in every packet.
    const AVCodecParameters *codecParameters() const { return m_parameters.get(); }

    // The next queued packet, or null. With a timeout, waits up to that long for one.
    Ffmpeg::PacketPtr takePacket(int timeoutMs = 0);

    // True once the device has ended or failed and every queued packet has been taken.
    bool atEnd() const;
    // Why the device stopped delivering, empty while it runs or after a plain end of stream.
    QString errorString() const;
    Statistics statistics() const;

    // Ends the reading; returns within `graceMs` even when the device is stuck in a read.
    void stop(int graceMs = 500);

    struct Shared;

private:
    CaptureReader() = default;
    static std::optional<int> openInput(AVFormatContext *&context, const CaptureSource &source,
                                        const AVInputFormat *format, const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    struct ParametersDeleter {
        void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
    };
    std::unique_ptr<AVCodecParameters, ParametersDeleter> m_parameters;
};
