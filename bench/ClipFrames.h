#pragma once

// Decodes a movie file's video frames as BGRA images, for the face-tracking benchmark and the
// clip tests. Header-only on purpose: the application's movie layer lives in platform/; this is
// only a reader of fixture clips.

#include "platform/movie/BgraScaler.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ClipFrames {

// Up to `maxFrames` frames (all when negative) of the file's first video stream, in order.
// Empty when the file cannot be opened or decoded.
inline std::vector<cv::Mat> read(const std::string &path, int maxFrames = -1)
{
    std::vector<cv::Mat> frames;
    AVFormatContext *raw = nullptr;
    const QByteArray url = Ffmpeg::fileUrl(QString::fromStdString(path));
    if (avformat_open_input(&raw, url.constData(), nullptr, nullptr) < 0)
        return frames;
    Ffmpeg::InputContextPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return frames;
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return frames;
    Ffmpeg::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return frames;

    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    Ffmpeg::FramePtr frame = Ffmpeg::makeFrame();
    BgraScaler scaler;
    auto drain = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            if (maxFrames >= 0 && int(frames.size()) >= maxFrames)
                return;
            QImage image = scaler.convert(frame.get());
            if (image.isNull())
                continue;
            frames.push_back(cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine())).clone());
        }
    };
    while ((maxFrames < 0 || int(frames.size()) < maxFrames) && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return frames;
}

} // namespace ClipFrames
