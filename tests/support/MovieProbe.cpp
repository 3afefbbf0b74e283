#include "tests/support/MovieProbe.h"

#include "platform/movie/MovieFile.h"

MovieProbe MovieProbe::of(const QString &path)
{
    MovieProbe probe;
    std::unique_ptr<MovieFile> movie = MovieFile::open(path);
    if (!movie)
        return probe;
    probe.opened = true;
    if (const MovieTrack *video = movie->videoTrack())
        probe.videoDuration = video->duration;
    if (const MovieTrack *sound = movie->soundTrack()) {
        probe.soundDuration = sound->duration;
        probe.soundCodec = sound->codec;
    }
    const int stream = movie->videoStream();
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    while (av_read_frame(movie->context(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            probe.frameTimes.push_back(movie->secondsOf(stream, packet->pts));
            probe.keyFrames += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        }
        av_packet_unref(packet.get());
    }
    return probe;
}
