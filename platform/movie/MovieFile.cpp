#include "platform/movie/MovieFile.h"

#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Demuxers for what a story, a recording or an export can hold. Probing anything else (a text
// file is otherwise taken for terminal art) is refused as "not a movie".
constexpr const char *allowedFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,aiff,ogg,flac,aac,mpeg,mpegts";

QString fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return message;
}

bool isDecodable(const AVCodecParameters *parameters)
{
    return avcodec_find_decoder(parameters->codec_id) != nullptr;
}

// A file cut short keeps its index (when the index sits at the front) but loses the samples
// it points to; finding one beyond the end tells a damaged file from a good one.
bool samplesPastEnd(AVFormatContext *context)
{
    const int64_t fileSize = context->pb ? avio_size(context->pb) : -1;
    if (fileSize <= 0)
        return false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream *stream = context->streams[i];
        const int count = avformat_index_get_entries_count(stream);
        if (count <= 0)
            continue;
        const AVIndexEntry *last = avformat_index_get_entry(stream, count - 1);
        if (last && last->pos + last->size > fileSize)
            return true;
    }
    return false;
}

// What the top-level boxes of a QuickTime file say about how it ends.
struct BoxLayout {
    bool fragmented = false; // it has movie fragments
    bool torn = false;       // its last box runs past the end of the file
    qint64 completeEnd = 0;  // the end of the last whole box, a fragment counted only with its data
};

// A recording cut off mid-write (a power cut, a killed writer) ends inside its last fragment;
// the fragments before it are whole and playable. Only box headers are read.
BoxLayout walkBoxes(const QString &path)
{
    BoxLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return layout;
    const qint64 size = file.size();
    qint64 position = 0;
    qint64 pendingFragment = -1; // start of a fragment header whose data has not come yet
    while (position < size) {
        uchar header[16];
        if (size - position < 8 || !file.seek(position) || file.read(reinterpret_cast<char *>(header), 8) != 8) {
            layout.torn = true;
            break;
        }
        qint64 length = qFromBigEndian<quint32>(header);
        const QByteArray type(reinterpret_cast<const char *>(header + 4), 4);
        qint64 headerLength = 8;
        if (length == 1) {
            if (file.read(reinterpret_cast<char *>(header + 8), 8) != 8) {
                layout.torn = true;
                break;
            }
            length = qint64(qFromBigEndian<quint64>(header + 8));
            headerLength = 16;
        } else if (length == 0) {
            length = size - position; // the box runs to the end of the file
        }
        if (position == 0 && type != "ftyp")
            return BoxLayout{}; // not the kind of file written fragmented
        if (length < headerLength || length > size - position) {
            layout.torn = true;
            break;
        }
        if (type == "moof") {
            layout.fragmented = true;
            pendingFragment = position;
        } else if (type == "mdat" || pendingFragment < 0) {
            pendingFragment = -1;
            layout.completeEnd = position + length;
        }
        position += length;
    }
    if (pendingFragment >= 0)
        layout.torn = true;
    return layout;
}

}

// The first bytes of a file, up to `end`, as the demuxer's input: a recording cut off inside
// its last fragment is read as if it ended before that fragment.
struct MovieFile::FileView {
    QFile file;
    qint64 end = 0;
    AVIOContext *io = nullptr;

    ~FileView()
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *view = static_cast<FileView *>(opaque);
        const qint64 wanted = std::min<qint64>(size, view->end - view->file.pos());
        if (wanted <= 0)
            return AVERROR_EOF;
        const qint64 got = view->file.read(reinterpret_cast<char *>(buffer), wanted);
        return got > 0 ? int(got) : AVERROR_EOF;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *view = static_cast<FileView *>(opaque);
        if (whence & AVSEEK_SIZE)
            return view->end;
        whence &= ~AVSEEK_FORCE;
        const qint64 target = whence == SEEK_SET ? offset
                              : whence == SEEK_CUR ? view->file.pos() + offset
                              : whence == SEEK_END ? view->end + offset
                                                   : -1;
        if (target < 0 || target > view->end || !view->file.seek(target))
            return AVERROR(EINVAL);
        return target;
    }

    static std::unique_ptr<FileView> open(const QString &path, qint64 end)
    {
        auto view = std::make_unique<FileView>();
        view->file.setFileName(path);
        view->end = end;
        if (!view->file.open(QIODevice::ReadOnly))
            return nullptr;
        constexpr int kBufferSize = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        view->io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, view.get(), &FileView::read, nullptr, &FileView::seek) : nullptr;
        if (!view->io) {
            av_free(buffer);
            return nullptr;
        }
        return view;
    }
};

MovieFile::MovieFile() = default;
MovieFile::~MovieFile() = default;

std::unique_ptr<MovieFile> MovieFile::open(const QString &path, QString *error)
{
    Ffmpeg::initialise();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists()) {
        fail(error, QStringLiteral("The movie “%1” does not exist.").arg(name));
        return nullptr;
    }
    if (!info.isFile() || !info.isReadable()) {
        fail(error, QStringLiteral("The movie “%1” cannot be read.").arg(name));
        return nullptr;
    }

    std::unique_ptr<MovieFile> movie(new MovieFile);
    movie->m_path = path;
    AVFormatContext *context = avformat_alloc_context();
    if (!context) {
        fail(error, QStringLiteral("Out of memory opening “%1”.").arg(name));
        return nullptr;
    }
    context->format_whitelist = av_strdup(allowedFormats);
    context->protocol_whitelist = av_strdup("file");
    // A fragmented recording that was cut off is read up to its last whole fragment.
    const BoxLayout boxes = walkBoxes(path);
    if (boxes.fragmented && boxes.torn) {
        movie->m_view = FileView::open(path, boxes.completeEnd);
        if (!movie->m_view) {
            avformat_free_context(context);
            fail(error, QStringLiteral("The movie “%1” cannot be read.").arg(name));
            return nullptr;
        }
        context->pb = movie->m_view->io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    const QByteArray url = Ffmpeg::fileUrl(path);
    int result = avformat_open_input(&context, url.constData(), nullptr, nullptr);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        fail(error, result == AVERROR(EACCES)
                        ? QStringLiteral("The movie “%1” cannot be read.").arg(name)
                        : QStringLiteral("“%1” is not a movie, or it is damaged (%2).").arg(name, Ffmpeg::errorString(result)));
        return nullptr;
    }
    movie->m_context.reset(context);
    result = avformat_find_stream_info(context, nullptr);
    if (result < 0) {
        fail(error, QStringLiteral("“%1” is damaged (%2).").arg(name, Ffmpeg::errorString(result)));
        return nullptr;
    }
    // Any other file whose index points past its end is damaged.
    if (samplesPastEnd(context)) {
        fail(error, QStringLiteral("The movie “%1” is incomplete: it ends before its last frames.").arg(name));
        return nullptr;
    }

    // Limits a hostile file would otherwise push onto every reader; logged as well as told.
    auto refuse = [&](const QString &message) {
        SystemLog::write(message);
        fail(error, message);
    };
    movie->m_origin = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *parameters = stream->codecpar;
        MovieTrack track;
        track.streamIndex = int(i);
        track.codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        if (stream->duration != AV_NOPTS_VALUE)
            track.duration = stream->duration * av_q2d(stream->time_base);
        else if (context->duration != AV_NOPTS_VALUE)
            track.duration = context->duration / double(AV_TIME_BASE);
        const bool stillCover = stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && !stillCover && isDecodable(parameters)
            && parameters->width > 0 && parameters->height > 0) {
            track.kind = MovieTrack::Kind::Video;
            if (parameters->width > kMaximumSide || parameters->height > kMaximumSide) {
                refuse(QStringLiteral("The movie “%1” is %2 by %3 pixels; movies of up to %4 by %4 pixels can be played.")
                           .arg(name)
                           .arg(parameters->width)
                           .arg(parameters->height)
                           .arg(kMaximumSide));
                return nullptr;
            }
            AVRational aspect = av_guess_sample_aspect_ratio(context, const_cast<AVStream *>(stream), nullptr);
            int64_t width = parameters->width;
            if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
                width = av_rescale(width, aspect.num, aspect.den);
            // An absurd pixel shape is not worth a picture of absurd width.
            if (width <= 0 || width > kMaximumSide)
                width = parameters->width;
            track.size = QSize(int(width), parameters->height);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && isDecodable(parameters)
                   && parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0) {
            track.kind = MovieTrack::Kind::Sound;
            track.sampleRate = parameters->sample_rate;
            track.channels = parameters->ch_layout.nb_channels;
        }
        movie->m_tracks.push_back(track);
    }
    if (!movie->hasVideo() && !movie->hasSound()) {
        fail(error, QStringLiteral("“%1” holds neither pictures nor sound that can be played.").arg(name));
        return nullptr;
    }
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        movie->m_duration = context->duration / double(AV_TIME_BASE);
    } else {
        for (const MovieTrack &track : movie->m_tracks)
            movie->m_duration = std::max(movie->m_duration, track.duration);
    }
    double longest = movie->m_duration;
    for (const MovieTrack &track : movie->m_tracks)
        if (track.kind != MovieTrack::Kind::Other)
            longest = std::max(longest, track.duration);
    if (!(longest <= kMaximumSeconds)) {
        refuse(QStringLiteral("The movie “%1” claims to last %2 seconds, more than a day; it cannot be played.")
                   .arg(name)
                   .arg(qint64(std::min(longest, 1e15))));
        return nullptr;
    }
    return movie;
}

QSize MovieFile::naturalSize() const
{
    const MovieTrack *track = videoTrack();
    return track ? track->size : QSize();
}

const MovieTrack *MovieFile::videoTrack() const
{
    for (const MovieTrack &track : m_tracks)
        if (track.kind == MovieTrack::Kind::Video)
            return &track;
    return nullptr;
}

const MovieTrack *MovieFile::soundTrack() const
{
    for (const MovieTrack &track : m_tracks)
        if (track.kind == MovieTrack::Kind::Sound)
            return &track;
    return nullptr;
}

int MovieFile::videoStream() const
{
    const MovieTrack *track = videoTrack();
    return track ? track->streamIndex : -1;
}

int MovieFile::soundStream() const
{
    const MovieTrack *track = soundTrack();
    return track ? track->streamIndex : -1;
}

double MovieFile::secondsOf(int stream, int64_t timestamp) const
{
    const AVRational base = m_context->streams[stream]->time_base;
    return timestamp * av_q2d(base) - m_origin / double(AV_TIME_BASE);
}

int64_t MovieFile::timestampOf(int stream, double seconds) const
{
    const AVRational base = m_context->streams[stream]->time_base;
    const double absolute = seconds + m_origin / double(AV_TIME_BASE);
    // Down, so that a seek for a time lands at or before the frame showing then.
    return int64_t(std::floor(absolute / av_q2d(base) + 1e-9));
}

std::unique_ptr<MovieFile> MovieFile::openForReading(const QString &path, MovieTrack::Kind kind, int *stream,
                                                     QString *error)
{
    std::unique_ptr<MovieFile> movie = open(path, error);
    if (!movie)
        return nullptr;
    *stream = kind == MovieTrack::Kind::Video ? movie->videoStream() : movie->soundStream();
    if (*stream < 0) {
        if (error)
            *error = kind == MovieTrack::Kind::Video
                         ? QStringLiteral("The movie “%1” has no pictures.").arg(QFileInfo(path).fileName())
                         : QStringLiteral("The movie “%1” has no sound.").arg(QFileInfo(path).fileName());
        return nullptr;
    }
    // The demuxer skips every other stream.
    for (unsigned i = 0; i < movie->m_context->nb_streams; ++i)
        movie->m_context->streams[i]->discard = int(i) == *stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return movie;
}

Ffmpeg::CodecContextPtr MovieFile::openDecoder(int stream, int threads, QString *error, bool frameThreads) const
{
    const AVCodecParameters *parameters = m_context->streams[stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    Ffmpeg::CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    int result = decoder ? avcodec_parameters_to_context(decoder.get(), parameters) : AVERROR(ENOMEM);
    if (result >= 0) {
        decoder->thread_count = threads;
        // A stream whose pictures grow past the limit mid-way gets no frames of that size.
        decoder->max_pixels = int64_t(kMaximumSide) * kMaximumSide;
        decoder->thread_type = frameThreads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
        result = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (result < 0) {
        if (error)
            *error = QStringLiteral("“%1” cannot be decoded (%2).").arg(QFileInfo(m_path).fileName(), Ffmpeg::errorString(result));
        return nullptr;
    }
    return decoder;
}

bool MovieFile::readPacket(AVPacket *packet)
{
    return av_read_frame(m_context.get(), packet) >= 0;
}

qint64 MovieFile::wholeLength() const
{
    return m_view ? m_view->end : -1;
}

MovieFile::WholeVideo MovieFile::wholeVideo()
{
    WholeVideo extent;
    const int video = videoStream();
    if (video < 0)
        return extent;
    for (unsigned i = 0; i < m_context->nb_streams; ++i)
        stream(int(i))->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
    while (readPacket(packet.get())) {
        if (packet->stream_index == video && packet->size > 0) {
            ++extent.frames;
            const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (start != AV_NOPTS_VALUE)
                extent.seconds = std::max(extent.seconds, secondsOf(video, start + std::max<int64_t>(0, packet->duration)));
        }
        av_packet_unref(packet.get());
    }
    return extent;
}

bool MovieFile::feed(AVCodecContext *decoder, int stream, AVPacket *packet)
{
    if (!readPacket(packet)) {
        avcodec_send_packet(decoder, nullptr);
        return false;
    }
    if (packet->stream_index == stream)
        avcodec_send_packet(decoder, packet); // a damaged packet is skipped
    av_packet_unref(packet);
    return true;
}
