#pragma once

// The FFmpeg headers the movie and capture layers share, with owning handles and error text,
// so every caller frees contexts the same way and no failure path leaks one.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

namespace Ffmpeg {

// Once per process: FFmpeg reports only errors (encoders otherwise chat on every open).
void initialise();

// "Invalid data found when processing input" and the like, for messages and logs.
QString errorString(int errorCode);

struct InputContextDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
// An output context owns its AVIOContext only when the caller opened one; close it before this.
struct OutputContextDeleter {
    void operator()(AVFormatContext *context) const { avformat_free_context(context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleContextDeleter {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct ResampleContextDeleter {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using ResampleContextPtr = std::unique_ptr<SwrContext, ResampleContextDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// Frees an AVDictionary of options when it leaves scope; pass `&options.value` to FFmpeg.
struct Options {
    AVDictionary *value = nullptr;
    Options() = default;
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    ~Options() { av_dict_free(&value); }
    void set(const char *key, const char *val) { av_dict_set(&value, key, val, 0); }
    void set(const char *key, int64_t val) { av_dict_set_int(&value, key, val, 0); }
};

// Makes a local path safe to hand to avformat: with the "file:" protocol named, a path such as
// "concat:a|b" or "http:x" is read as the file of that name and nothing else.
QByteArray fileUrl(const QString &path);

}
