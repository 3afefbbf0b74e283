/*
 * Opens a movie, copies the track descriptions from its streams, then reads each packet once to
 * collect times, key frames and sound length. Packets are counted without being decoded. Fields
 * keep their defaults where the file has nothing to offer.
 */
#include "tests/support/MovieProbe.h"

#include "platform/movie/MovieFile.h"

#include <algorithm>

MovieProbe MovieProbe::of(const QString &path)
{
    MovieProbe probe;
    std::unique_ptr<MovieFile> movie = MovieFile::open(path);
    // A file that cannot be opened gives a probe with opened false and all else at its default.
    if (!movie)
        return probe;
    probe.opened = true;
    if (const MovieTrack *video = movie->videoTrack())
        probe.videoDuration = video->duration;
    if (const MovieTrack *sound = movie->soundTrack()) {
        probe.soundDuration = sound->duration;
        probe.soundCodec = sound->codec;
    }
    AVFormatContext *context = movie->context();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *track = context->streams[i];
        const AVCodecParameters *codec = track->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            probe.trackKinds.push_back(QStringLiteral("video"));
            probe.videoCodec = QString::fromLatin1(avcodec_get_name(codec->codec_id));
            probe.videoTimeScale = track->time_base.den;
            // The start can be unknown, and videoStart then stays -1. A start of 20 in a 1/600
            // time base gives about 0.033 s.
            if (track->start_time != AV_NOPTS_VALUE)
                probe.videoStart = track->start_time * av_q2d(track->time_base);
            if (const char *profile = avcodec_profile_name(codec->codec_id, codec->profile))
                probe.videoProfile = QString::fromLatin1(profile);
            if (const char *format = av_get_pix_fmt_name(AVPixelFormat(codec->format)))
                probe.pixelFormat = QString::fromLatin1(format);
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            probe.trackKinds.push_back(QStringLiteral("sound"));
            probe.soundSampleRate = codec->sample_rate;
            probe.soundTimeScale = track->time_base.den;
        }
    }
    // Without a sound track this is -1, which matches no packet's stream index.
    const int soundStream = movie->soundTrack() ? movie->soundTrack()->streamIndex : -1;
    const int stream = movie->videoStream();
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    while (av_read_frame(movie->context(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            probe.frameTimes.push_back(movie->secondsOf(stream, packet->pts));
            probe.keyFrames += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
            probe.framePts.push_back(packet->pts);
        } else if (packet->stream_index == soundStream) {
            probe.soundSamples += packet->duration;
        }
        // Releases the packet's data before the next read reuses the packet; otherwise each buffer
        // would leak.
        av_packet_unref(packet.get());
    }
    // Packets come in decoding order, which differs from display order when frames refer to later
    // ones: 0, 60, 20, 40 becomes 0, 20, 40, 60.
    std::sort(probe.framePts.begin(), probe.framePts.end());
    return probe;
}
