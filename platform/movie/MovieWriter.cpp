/*
 * Encodes pictures to H.264 and muxes them with sound into a QuickTime file under a temporary
 * name, which close() renames to the final path. One converted picture is held back until the next
 * one's time, or close(), settles its length. Encoded video packets go to the file at once and
 * advance m_videoEnd, while sound packets wait in m_soundQueue until the video end has passed
 * their start. The first failure is remembered in m_failed and makes later appends and close()
 * fail. A caller goes from create() through the appends to close(); destruction before close()
 * removes the unfinished file.
 */
#include "platform/movie/MovieWriter.h"

#include "platform/RegularFile.h"
#include "platform/SystemLog.h"
#include "platform/movie/MovieFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Sound packets are written once the video has reached them, which keeps the tracks
// interleaved in the file and in each fragment.
double packetStart(const AVPacket *packet, AVRational base)
{
    // Turns the timestamp into seconds so that sound can be compared with the video's end: pts
    // 1024 in a base of 1/44100 is about 0.023 s.
    return packet->pts * av_q2d(base);
}

}

QString MovieWriter::metadata(const QString &path, const char *key)
{
    std::unique_ptr<MovieFile> movie = MovieFile::open(path);
    if (!movie)
        return QString();
    // The entry belongs to the opened movie's context, so its text is copied into a QString before
    // `movie` goes out of scope.
    const AVDictionaryEntry *entry = av_dict_get(movie->context()->metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

QString MovieWriter::partialPath(const QString &path)
{
    // The suffix keeps the unfinished file in the same directory as the final one, so the rename
    // in close() stays within one file system.
    return path + QStringLiteral(".partial");
}

bool MovieWriter::isHeldByWriter(const QString &partial)
{
    // O_NONBLOCK keeps the open from waiting if the name belongs to a pipe, and O_NOFOLLOW makes a
    // symbolic link fail, which counts as not held.
    const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lock belongs to the open descriptor, not the process, so a writer in this same program
    // also makes the attempt fail. When the attempt succeeds, closing the descriptor gives the
    // lock straight back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString &path, const Settings &settings, QString *error,
                                                 int *systemError)
{
    Ffmpeg::initialise();
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->m_path = path;
    writer->m_partial = partialPath(path);
    writer->m_settings = settings;
    // Copies the errno out as well as the message, so noteSystemError() has to run before this on
    // paths where the system caused the failure.
    auto failed = [&](const QString &message) {
        writer->fail(message);
        if (error)
            *error = message;
        if (systemError)
            *systemError = writer->m_systemError;
        return nullptr;
    };
    // 4:2:0 video stores one chroma sample for each 2x2 block: 640x480 has chroma planes of
    // 320x240, while a width of 641 would not divide. makeHeldPicture() relies on this for its
    // offsets.
    if (settings.frameSize.isEmpty() || settings.frameSize.width() % 2 || settings.frameSize.height() % 2)
        return failed(QStringLiteral("Movie frames need an even width and height."));
    if (settings.videoTimeScale <= 0)
        return failed(QStringLiteral("The movie's time scale must be positive."));
    // A link under the unfinished file's name is no take: it goes, and is never written through.
    if (QFileInfo(writer->m_partial).isSymLink())
        QFile::remove(writer->m_partial);
    // Callers settle what a dead writer left before they write again (a page's take by its
    // recovery, an export by clearing it); a partial still there goes, unless a writer at work
    // holds it.
    if (QFileInfo::exists(writer->m_partial)
        && (isHeldByWriter(writer->m_partial) || !QFile::remove(writer->m_partial)))
        return failed(QStringLiteral("The unfinished movie “%1” is in the way.").arg(QFileInfo(writer->m_partial).fileName()));

    AVFormatContext *context = nullptr;
    const QByteArray url = Ffmpeg::fileUrl(writer->m_partial);
    avformat_alloc_output_context2(&context, nullptr, "mov", url.constData());
    if (!context)
        return failed(QStringLiteral("The movie writer is not available."));
    // Ownership passes to the writer before the streams are made, because openVideo() and
    // openSound() add them to m_output. Both must run before the header is written, as it
    // describes the tracks.
    writer->m_output.reset(context);
    if (!writer->openVideo() || !writer->openSound())
        return failed(writer->m_error);

    int result = avio_open(&context->pb, url.constData(), AVIO_FLAG_WRITE);
    writer->noteSystemError(result);
    if (result < 0)
        return failed(QStringLiteral("The movie “%1” cannot be written (%2).")
                          .arg(QFileInfo(path).fileName(), Ffmpeg::errorString(result)));
    // A second descriptor, apart from the one FFmpeg writes through, carries the lock that
    // isHeldByWriter() tests. It stays open until the destructor closes it.
    writer->m_partialLock = ::open(QFile::encodeName(writer->m_partial).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (writer->m_partialLock >= 0)
        ::flock(writer->m_partialLock, LOCK_EX | LOCK_NB);
    for (const auto &[key, value] : settings.metadata)
        av_dict_set(&context->metadata, key.constData(), value.toUtf8().constData(), 0);
    Ffmpeg::Options options;
    // Without this the muxer may choose a finer time scale of its own for the video track.
    options.set("video_track_timescale", settings.videoTimeScale);
    if (settings.fragmented) {
        // A new fragment starts at each key frame, the header goes out first without samples, and
        // offsets count from the fragment they are in. With a key frame interval of 1, every frame
        // therefore begins a fragment, and little is lost if the program dies.
        options.set("movflags", "frag_keyframe+empty_moov+default_base_moof");
        // Hands the bytes to the system after each packet rather than leaving them in FFmpeg's
        // buffer, where they would die with the process.
        context->flush_packets = 1;
    }
    result = avformat_write_header(context, &options.value);
    // A failed write can be recorded in the I/O context while the muxer call itself reports
    // success, so both are looked at here, in writePacket() and in close().
    if (result >= 0 && context->pb->error < 0)
        result = context->pb->error;
    writer->noteSystemError(result);
    if (result < 0)
        return failed(QStringLiteral("The movie “%1” cannot be started (%2).")
                          .arg(QFileInfo(path).fileName(), Ffmpeg::errorString(result)));
    return writer;
}

MovieWriter::~MovieWriter()
{
    // close() sets m_closed whether it succeeds or fails, so this clears up only after a writer
    // that was never closed. The lock is let go last, after the file is gone.
    if (!m_closed)
        discard();
    if (m_partialLock >= 0)
        ::close(m_partialLock);
}

// Keeps the first errno, so systemError() names the trouble that came first. AVERROR(ENOSPC) is
// -28 and is stored as 28; zero and positive results are no errors and are passed over.
void MovieWriter::noteSystemError(int code)
{
    // FFmpeg's own error codes are tags far beyond the errno range.
    if (code < 0 && code > -4096 && !m_systemError)
        m_systemError = AVUNERROR(code);
}

// Answers false in every case so that callers can fail and return in one statement. A later
// failure keeps the first message, and m_failed is not reset.
bool MovieWriter::fail(const QString &message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
    }
    return false;
}

void MovieWriter::discard()
{
    // avio_closep() also clears the pointer, so this may run after close() has closed the file
    // itself, as when the final rename fails.
    if (m_output && m_output->pb)
        avio_closep(&m_output->pb);
    if (!m_partial.isEmpty())
        QFile::remove(m_partial);
}

bool MovieWriter::openVideo()
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fail(QStringLiteral("No H.264 encoder is installed."));
    m_video.reset(avcodec_alloc_context3(codec));
    AVCodecContext *video = m_video.get();
    if (!video)
        return fail(QStringLiteral("Out of memory."));
    video->width = m_settings.frameSize.width();
    video->height = m_settings.frameSize.height();
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one unit of the callers' frame times, so their pts go to the encoder
    // unconverted: at 600 units per second, 20 units are 1/30 s.
    video->time_base = AVRational{1, m_settings.videoTimeScale};
    video->framerate = AVRational{30, 1}; // a hint for rate control; frame times rule
    video->gop_size = std::max(1, m_settings.keyFrameInterval);
    // B-frames need neighbours to predict from, so they are used only when the interval leaves
    // room for them. With them packets come out in another order than frames went in, which is why
    // lengths are looked up by pts in m_durations.
    video->max_b_frames = m_settings.keyFrameInterval > 1 ? 2 : 0;
    // Puts the H.264 parameter sets into the codec's extradata, from where they reach the file's
    // header, instead of repeating them in the packets.
    video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Ffmpeg::Options options;
    options.set("preset", m_settings.preset.constData());
    options.set("crf", m_settings.quality);
    if (!m_settings.profile.isEmpty())
        options.set("profile", m_settings.profile.constData());
    // A recording that may die mid-way keeps no frames inside the encoder.
    if (m_settings.fragmented && m_settings.keyFrameInterval <= 1)
        options.set("tune", "zerolatency");
    const int result = avcodec_open2(video, codec, &options.value);
    if (result < 0)
        return fail(QStringLiteral("The H.264 encoder cannot start (%1).").arg(Ffmpeg::errorString(result)));
    // The stream is filled after avcodec_open2() because the extradata exists only once the
    // encoder is open.
    m_videoStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_videoStream || avcodec_parameters_from_context(m_videoStream->codecpar, video) < 0)
        return fail(QStringLiteral("Out of memory."));
    m_videoStream->time_base = video->time_base;
    // The frame has no buffer yet; the first appendVideoFrame() sees that and has
    // makeHeldPicture() allocate one in the layout it needs.
    m_held = Ffmpeg::makeFrame();
    return true;
}

// Adds the sound track, if one is wanted. Only the two PCM modes create m_soundEncoder, so a null
// encoder later means that PCM is refused and that collectSound() has nothing to fetch.
bool MovieWriter::openSound()
{
    switch (m_settings.sound) {
    case Sound::None:
        return true;
    case Sound::Aac:
    case Sound::ImaAdpcm: {
        QString error;
        std::unique_ptr<SoundEncoder> encoder = SoundEncoder::create(
            m_settings.sound == Sound::Aac ? SoundEncoder::Codec::Aac : SoundEncoder::Codec::ImaAdpcm,
            m_settings.sampleRate, m_settings.channels, &error);
        if (!encoder)
            return fail(error);
        m_soundStream = avformat_new_stream(m_output.get(), nullptr);
        if (!m_soundStream || avcodec_parameters_from_context(m_soundStream->codecpar, encoder->context()) < 0)
            return fail(QStringLiteral("Out of memory."));
        // The time base and priming are read before the encoder is moved into its background
        // wrapper, which leaves `encoder` null.
        m_soundTimeBase = encoder->context()->time_base;
        m_soundPriming = encoder->context()->initial_padding;
        m_soundEncoder = std::make_unique<BackgroundSoundEncoder>(std::move(encoder));
        break;
    }
    case Sound::EncodedPackets:
        if (!m_settings.soundParameters || m_settings.soundParameters->sample_rate <= 0)
            return fail(QStringLiteral("Encoded sound needs its codec parameters."));
        m_soundStream = avformat_new_stream(m_output.get(), nullptr);
        // The parameters are copied into the stream and not read after create(), so the caller's
        // pointer need only stay valid until then.
        if (!m_soundStream || avcodec_parameters_copy(m_soundStream->codecpar, m_settings.soundParameters) < 0)
            return fail(QStringLiteral("Out of memory."));
        // One tick is one sample, which lets appendSoundPacket() use its running sample count as a
        // timestamp.
        m_soundTimeBase = AVRational{1, m_settings.soundParameters->sample_rate};
        m_soundPriming = m_settings.soundParameters->initial_padding;
        break;
    }
    m_soundStream->time_base = m_soundTimeBase;
    return true;
}

// Sends the held frame to the encoder, then converts the new one to take its place. An encoding
// error for one frame is therefore reported by the call for the next frame or by close(). With pts
// 0 and then 20 and no durations given, the second call encodes the first frame with a length of
// 20.
bool MovieWriter::appendVideoFrame(const QImage &frame, int64_t pts, int64_t duration)
{
    if (m_failed || m_closed)
        return false;
    if (frame.isNull())
        return fail(QStringLiteral("An empty frame cannot be written."));
    // An equal time is refused too, since the held frame would then last 0 units.
    if (m_hasHeld && pts <= m_held->pts)
        return fail(QStringLiteral("Frame times must rise (%1 after %2).").arg(pts).arg(m_held->pts));
    // A length given by the caller wins over the distance to the new frame's pts. This must come
    // before the conversion below, which overwrites the held picture.
    if (m_hasHeld && !encodeHeldFrame(m_heldDuration >= 0 ? m_heldDuration : pts - m_held->pts))
        return false;

    QImage source = frame;
    // These three formats lie in memory as B, G, R, A on a little-endian machine, the order both
    // conversions below read. Other formats are converted first.
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32
        && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_ARGB32);
    const QSize size = m_settings.frameSize;
    const bool direct = source.size() == size;
    // The buffer of the frame before is reused unless the encoder still holds it.
    if (!m_held->buf[0] || !av_frame_is_writable(m_held.get()) || m_heldEndToEnd != direct) {
        // Unreferencing lets go of this writer's hold on the buffer and resets the frame's fields;
        // the encoder keeps its own reference for as long as it needs the picture.
        av_frame_unref(m_held.get());
        if (!makeHeldPicture(direct))
            return fail(QStringLiteral("Out of memory."));
    }
    if (direct) {
        // OpenCV converts at a third of libswscale's cost, with the same studio-range BT.601
        // matrix, straight into the three planes laid end to end.
        const cv::Mat bgra(source.height(), source.width(), CV_8UC4, const_cast<uchar *>(source.constBits()),
                           size_t(source.bytesPerLine()));
        // The matrix is a view of the held buffer: for 640x480 it has 720 rows of 640 bytes, 480
        // of luma and 240 rows' worth of chroma. Its size and type must be exactly what cvtColor()
        // produces, or OpenCV would allocate another matrix and leave the held picture unwritten.
        cv::Mat planes(size.height() * 3 / 2, size.width(), CV_8UC1, m_held->data[0], size_t(size.width()));
        cv::cvtColor(bgra, planes, cv::COLOR_BGRA2YUV_I420);
    } else {
        // The old context is released into the call, which returns it if the sizes still match or
        // frees it and makes a new one. Ownership is thus never held twice.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), source.width(), source.height(), AV_PIX_FMT_BGRA,
                                            size.width(), size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr));
        if (!m_scaler)
            return fail(QStringLiteral("Out of memory."));
        const uint8_t *planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(source.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler.get(), planes, strides, 0, source.height(), m_held->data, m_held->linesize);
    }
    // Set after the buffer work, because av_frame_unref() clears the pts. m_hasHeld follows once
    // the picture is complete.
    m_held->pts = pts;
    m_heldDuration = duration;
    m_hasHeld = true;
    return true;
}

// With `endToEnd`, one buffer holding the luma plane and both chroma planes, each row as wide as
// its plane; otherwise FFmpeg's padded rows, which libswscale's vector code may write past.
bool MovieWriter::makeHeldPicture(bool endToEnd)
{
    const int width = m_settings.frameSize.width(), height = m_settings.frameSize.height();
    m_held->format = AV_PIX_FMT_YUV420P;
    m_held->width = width;
    m_held->height = height;
    m_heldEndToEnd = endToEnd;
    if (!endToEnd)
        return av_frame_get_buffer(m_held.get(), 0) >= 0;
    // For 640x480 the luma takes 307200 bytes, so the chroma planes start at 307200 and 384000 and
    // the picture ends at 460800, followed by padding.
    const size_t luma = size_t(width) * size_t(height);
    AVBufferRef *buffer = av_buffer_alloc(luma * 3 / 2 + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer)
        return false;
    // All three planes lie in this one buffer, so this single reference owns them and
    // unreferencing the frame frees them.
    m_held->buf[0] = buffer;
    m_held->data[0] = buffer->data;
    m_held->data[1] = buffer->data + luma;
    m_held->data[2] = buffer->data + luma + luma / 4;
    m_held->linesize[0] = width;
    m_held->linesize[1] = m_held->linesize[2] = width / 2;
    return true;
}

bool MovieWriter::encodeHeldFrame(int64_t duration)
{
    m_hasHeld = false;
    if (duration <= 0)
        return fail(QStringLiteral("A frame must last longer than 0."));
    // Frame times rise strictly, so each pts is a key of its own. The entry waits here until the
    // encoder returns the packet with that pts.
    m_durations[m_held->pts] = duration;
    m_lastDuration = duration;
    const int result = avcodec_send_frame(m_video.get(), m_held.get());
    if (result < 0)
        return fail(QStringLiteral("The H.264 encoder failed (%1).").arg(Ffmpeg::errorString(result)));
    return receiveVideoPackets();
}

// Drains the encoder after each frame, so that it has room for the next. EAGAIN means it wants
// more input and EOF that its flush is complete; neither is a failure.
bool MovieWriter::receiveVideoPackets()
{
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    for (;;) {
        const int result = avcodec_receive_packet(m_video.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fail(QStringLiteral("The H.264 encoder failed (%1).").arg(Ffmpeg::errorString(result)));
        // Every packet carries its length, or the last frame of the file would get none.
        const auto known = m_durations.find(packet->pts);
        if (known != m_durations.end()) {
            packet->duration = known->second;
            m_durations.erase(known);
        } else {
            packet->duration = m_lastDuration;
        }
        const AVRational base = m_video->time_base;
        // Taken before writePacket(), which rescales and empties the packet. The maximum matters
        // with B-frames: at 600 units per second and 20 per frame, pts 60 may come before 20, and
        // the end must stay at 80/600 s instead of falling back to 40/600 s.
        m_videoEnd = std::max(m_videoEnd, (packet->pts + packet->duration) * av_q2d(base));
        ++m_videoFrames;
        if (!writePacket(packet.get(), m_videoStream, base) || !collectSound() || !writeSoundUpTo(m_videoEnd))
            return false;
    }
}

// Moves the packet's times from the encoder's base to the stream's, which the muxer may have
// changed while writing the header. av_write_frame() does no interleaving, so the order of calls
// is the order in the file. The packet comes back empty and can be reused.
bool MovieWriter::writePacket(AVPacket *packet, AVStream *stream, AVRational from)
{
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    int result = av_write_frame(m_output.get(), packet);
    av_packet_unref(packet);
    if (result >= 0 && m_output->pb->error < 0)
        result = m_output->pb->error;
    noteSystemError(result);
    if (result < 0)
        return fail(QStringLiteral("Writing the movie failed (%1).").arg(Ffmpeg::errorString(result)));
    return true;
}

// A fragmented file has its header, edit list included, before any sample, so the encoder's
// priming cannot be hidden there: its packets start at 0 with the priming, rather than with a
// timestamp before the video's. PCM given here loses as many samples at its start (see
// appendSoundPlanes), so what is heard still starts on time.
void MovieWriter::shiftSound(AVPacket *packet) const
{
    if (!m_settings.fragmented)
        return;
    // With a priming of 1024, packets at -1024 and 0 move to 0 and 1024. Both times shift alike,
    // so their order and spacing stay.
    packet->pts += m_soundPriming;
    packet->dts += m_soundPriming;
}

bool MovieWriter::writeSoundUpTo(double seconds)
{
    // The comparison is strict, so a packet starting exactly at the limit waits. With video up to
    // 0.1 s, or 4410 samples at 44100 Hz, packets at 0 to 4096 go out and the one at 5120 stays.
    while (!m_soundQueue.empty() && packetStart(m_soundQueue.front().get(), m_soundTimeBase) < seconds) {
        Ffmpeg::PacketPtr packet = std::move(m_soundQueue.front());
        m_soundQueue.pop_front();
        if (!writePacket(packet.get(), m_soundStream, m_soundTimeBase))
            return false;
    }
    return true;
}

// Takes what the sound encoder has finished into the queue of packets waiting for the video.
bool MovieWriter::collectSound()
{
    if (!m_soundEncoder)
        return true;
    std::vector<Ffmpeg::PacketPtr> packets;
    const bool ok = m_soundEncoder->take(packets);
    for (Ffmpeg::PacketPtr &packet : packets) {
        shiftSound(packet.get());
        m_soundQueue.push_back(std::move(packet));
    }
    return ok || fail(QStringLiteral("The sound encoder failed."));
}

bool MovieWriter::appendSoundPlanes(const float *const *planes, int frames)
{
    if (m_failed || m_closed)
        return false;
    if (!m_soundEncoder)
        return fail(QStringLiteral("This movie takes no PCM sound."));
    // The priming then plays where these samples would: every later one sits on its time.
    if (m_settings.fragmented && m_soundDropped < m_soundPriming && frames > 0) {
        // The drop may span several calls: with a priming of 1024 and blocks of 800, the first is
        // dropped whole, and the second loses 224 samples and has 576 encoded.
        const int drop = int(std::min<int64_t>(frames, m_soundPriming - m_soundDropped));
        m_soundDropped += drop;
        if (drop == frames)
            return true;
        // Only the plane pointers move forward; the samples are not copied and the caller's
        // pointer array is left as it was.
        std::vector<const float *> rest(size_t(m_settings.channels));
        for (int c = 0; c < m_settings.channels; ++c)
            rest[size_t(c)] = planes[c] + drop;
        m_soundEncoder->encode(rest.data(), frames - drop);
        return collectSound() && writeSoundUpTo(m_videoEnd);
    }
    m_soundEncoder->encode(planes, frames);
    return collectSound() && writeSoundUpTo(m_videoEnd);
}

bool MovieWriter::appendSound(const float *interleaved, int frames)
{
    const int channels = m_settings.channels;
    std::vector<float> samples(size_t(frames) * channels);
    std::vector<const float *> planes(channels);
    for (int c = 0; c < channels; ++c) {
        // Each channel gets its own run of `frames` samples: stereo L0 R0 L1 R1 becomes L0 L1
        // followed by R0 R1.
        float *plane = samples.data() + size_t(c) * frames;
        for (int i = 0; i < frames; ++i)
            plane[i] = interleaved[size_t(i) * channels + c];
        planes[c] = plane;
    }
    return appendSoundPlanes(planes.data(), frames);
}

bool MovieWriter::appendSound(const AVFrame *pcm)
{
    if (m_failed || m_closed)
        return false;
    if (!pcm || pcm->nb_samples <= 0)
        return true;
    // Made on first use and kept for the rest of the movie.
    if (!m_deviceSound)
        m_deviceSound = std::make_unique<SoundResampler>(SoundFormat{m_settings.sampleRate, m_settings.channels});
    const int produced = m_deviceSound->convert(pcm);
    if (produced < 0)
        return fail(QStringLiteral("The sound's format cannot be converted."));
    // A conversion may yield no samples for a frame, which is no error. Otherwise the result takes
    // the same path as planar PCM, including the priming drop.
    return produced == 0 || appendSoundPlanes(m_deviceSound->planes(), produced);
}

bool MovieWriter::appendSoundPacket(const uint8_t *data, int size, int frames)
{
    if (m_failed || m_closed)
        return false;
    if (m_settings.sound != Sound::EncodedPackets)
        return fail(QStringLiteral("This movie takes no encoded sound."));
    if (size <= 0 || frames <= 0)
        return true;
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    if (!packet || av_new_packet(packet.get(), size) < 0)
        return fail(QStringLiteral("Out of memory."));
    memcpy(packet->data, data, size_t(size));
    // Times follow from the sample count alone, so packets must arrive in order and without gaps.
    // With a priming of 1024 and packets of 1024 samples they start at -1024, 0 and 1024.
    packet->pts = packet->dts = m_soundPosition - m_soundPriming;
    shiftSound(packet.get());
    packet->duration = frames;
    packet->flags |= AV_PKT_FLAG_KEY;
    m_soundPosition += frames;
    m_soundQueue.push_back(std::move(packet));
    return writeSoundUpTo(m_videoEnd);
}

// Finishes in a fixed order: held frame, delayed video, remaining sound, trailer, sync, rename.
// The final path is touched last, so a failure in an earlier step leaves a movie already there as
// it was.
bool MovieWriter::close(QString *error)
{
    auto finished = [&](bool ok) {
        if (!ok) {
            discard();
            if (error)
                *error = m_error;
        }
        m_closed = true;
        return ok;
    };
    if (m_closed)
        return !m_failed;
    if (m_failed)
        return finished(false);
    if (m_hasHeld) {
        // Without a length of its own the last frame takes that of the one before. A lone frame
        // gets 1/30 s: 20 units at a scale of 600, and at least 1 where the division gives 0.
        const int64_t duration = m_heldDuration >= 0 ? m_heldDuration
                                 : m_lastDuration > 0 ? m_lastDuration
                                                      : std::max<int64_t>(1, m_settings.videoTimeScale / 30);
        if (!encodeHeldFrame(duration))
            return finished(false);
    }
    // A null frame starts the flush: the encoder then hands out the pictures it still holds, and
    // receiveVideoPackets() reads until EOF.
    avcodec_send_frame(m_video.get(), nullptr);
    if (!receiveVideoPackets())
        return finished(false);
    if (m_soundEncoder) {
        std::vector<Ffmpeg::PacketPtr> packets;
        if (!m_soundEncoder->finish(packets))
            return finished(fail(QStringLiteral("The sound encoder failed.")));
        for (Ffmpeg::PacketPtr &packet : packets) {
            shiftSound(packet.get());
            m_soundQueue.push_back(std::move(packet));
        }
    }
    // Runs only now because m_videoEnd is final after the flush. Whole packets are dropped, so one
    // that starts before the end stays, even if it runs past it.
    if (m_settings.cutSoundAtVideoEnd)
        while (!m_soundQueue.empty() && packetStart(m_soundQueue.back().get(), m_soundTimeBase) >= m_videoEnd)
            m_soundQueue.pop_back();
    // No more video will come to release the waiting packets, so an infinite limit lets out the
    // whole queue.
    if (!writeSoundUpTo(std::numeric_limits<double>::infinity()))
        return finished(false);

    int result = av_write_trailer(m_output.get());
    if (result >= 0 && m_output->pb->error < 0)
        result = m_output->pb->error;
    // Closing writes out the last buffered bytes and can itself fail, for example on a full disk.
    // Its result counts only if nothing failed earlier.
    const int closed = avio_closep(&m_output->pb);
    if (result >= 0)
        result = closed;
    noteSystemError(result);
    if (result < 0)
        return finished(fail(QStringLiteral("Writing the movie failed (%1).").arg(Ffmpeg::errorString(result))));
    // The contents go to disk before the rename; otherwise a crash could leave the final name
    // pointing at data that was not yet stored.
    if (!RegularFile::sync(m_partial)) {
        noteSystemError(AVERROR(errno));
        return finished(fail(QStringLiteral("The movie could not be saved to disk.")));
    }
    // rename() replaces an existing file in one step, so other programs see either the old movie
    // or the complete new one.
    if (std::rename(QFile::encodeName(m_partial).constData(), QFile::encodeName(m_path).constData()) != 0) {
        noteSystemError(AVERROR(errno));
        return finished(fail(QStringLiteral("The movie cannot be put at “%1”.").arg(m_path)));
    }
    return finished(true);
}
