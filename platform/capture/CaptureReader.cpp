#include "platform/capture/CaptureReader.h"

#include "platform/LingeringWork.h"
#include "platform/SystemLog.h"
#include "platform/capture/CaptureClock.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <time.h>

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// Opening a device that never answers (a dead sound server, a wedged driver) gives up here.
constexpr int64_t kOpenTimeoutUs = 10'000'000;
// A device clock that jumps this much against the capture clock between two packets (a
// wall clock set by the network, a resume from sleep) is anchored again.
constexpr int64_t kResyncThresholdUs = 1'000'000;
// A device's own capture time lies at most this long before its packet arrives, and never
// much after; a stamp outside is on another clock.
constexpr int64_t kPlausibleLatencyUs = 10'000'000;
constexpr int64_t kPlausibleLeadUs = 1'000'000;

double threadCpuSeconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

QString deviceKind(AVMediaType type)
{
    return type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("camera") : QStringLiteral("microphone");
}

}

struct CaptureReader::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Ffmpeg::PacketPtr> queue;
    size_t queueLimit = 0;
    bool finished = false;
    QString error;
    Statistics statistics;

    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> openDeadlineUs{0};
    QString description; // set before the thread starts, read-only after

    // Touched only by the reading thread once it runs.
    Ffmpeg::InputContextPtr input;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    bool anchored = false;
    int64_t offsetUs = 0;
    int64_t lastDeviceUs = 0;
    int64_t lastArrivalUs = 0;
    int64_t lastStampUs = INT64_MIN;

    static int interrupted(void *opaque)
    {
        auto *shared = static_cast<Shared *>(opaque);
        if (shared->stopRequested.load())
            return 1;
        const int64_t deadline = shared->openDeadlineUs.load();
        return deadline != 0 && CaptureClock::nowMicroseconds() > deadline;
    }

    // A device that stamps on the capture clock (a camera's kernel times) or on the wall clock
    // (the sound server, ALSA) has said when it captured, latency taken off: its stamps are
    // kept, so neither that latency nor when the device opened moves them against another
    // device's. A clock of its own (a generated source counting from 0) is anchored where its
    // first packet arrives.
    static int64_t offsetFor(int64_t deviceUs, int64_t arrival)
    {
        auto plausible = [arrival](int64_t us) {
            return us >= arrival - kPlausibleLatencyUs && us <= arrival + kPlausibleLeadUs;
        };
        if (plausible(deviceUs))
            return 0;
        const int64_t wall = CaptureClock::wallOffsetMicroseconds();
        if (plausible(deviceUs - wall))
            return -wall;
        return arrival - deviceUs;
    }

    void restamp(AVPacket *packet)
    {
        const int64_t arrival = CaptureClock::nowMicroseconds();
        int64_t stamp = arrival;
        const int64_t devicePts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (devicePts != AV_NOPTS_VALUE) {
            const int64_t us = av_rescale_q(devicePts, timeBase, kMicroseconds);
            if (!anchored || std::llabs((us - lastDeviceUs) - (arrival - lastArrivalUs)) > kResyncThresholdUs) {
                offsetUs = offsetFor(us, arrival);
                anchored = true;
            }
            lastDeviceUs = us;
            lastArrivalUs = arrival;
            stamp = us + offsetUs;
        }
        // Consumers rely on time stamps that only ever rise.
        if (lastStampUs != INT64_MIN && stamp <= lastStampUs)
            stamp = lastStampUs + 1;
        lastStampUs = stamp;
        if (packet->duration > 0)
            packet->duration = av_rescale_q(packet->duration, timeBase, kMicroseconds);
        packet->pts = packet->dts = stamp;
        packet->time_base = kMicroseconds;
    }

    void run()
    {
        Ffmpeg::PacketPtr packet = Ffmpeg::makePacket();
        while (!stopRequested.load()) {
            const int result = av_read_frame(input.get(), packet.get());
            if (result == AVERROR(EAGAIN)) {
                // Non-blocking devices (v4l2) answer EAGAIN until the next frame is ready.
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::milliseconds(3), [this] { return stopRequested.load(); });
                continue;
            }
            if (result < 0) {
                if (!stopRequested.load() && result != AVERROR_EOF && result != AVERROR_EXIT) {
                    std::lock_guard lock(mutex);
                    error = QStringLiteral("%1 stopped delivering: %2").arg(description, Ffmpeg::errorString(result));
                }
                break;
            }
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            restamp(packet.get());
            Ffmpeg::PacketPtr queued = Ffmpeg::makePacket();
            av_packet_move_ref(queued.get(), packet.get());
            const double cpu = threadCpuSeconds();
            {
                std::lock_guard lock(mutex);
                if (queueLimit > 0 && queue.size() >= queueLimit) {
                    queue.pop_front();
                    ++statistics.dropped;
                }
                queue.push_back(std::move(queued));
                ++statistics.packets;
                statistics.cpuSeconds = cpu;
            }
            changed.notify_all();
        }
        input.reset();
        const double cpu = threadCpuSeconds();
        {
            std::lock_guard lock(mutex);
            statistics.cpuSeconds = cpu;
            finished = true;
        }
        changed.notify_all();
    }
};

// Devices whose last opening was given up on and still runs: a new opening of one would only
// wait out its bound again (a window retrying its camera), so it is refused at once.
namespace {

struct Unanswered {
    std::mutex mutex;
    std::set<QByteArray> addresses;
};

Unanswered &unanswered()
{
    static Unanswered *const devices = new Unanswered; // never destroyed: openings may end at exit
    return *devices;
}

}

// Opens `context` on a helper thread, since some devices block where the interrupt deadline
// never reaches (a wedged sound server, a pipe nobody writes): the caller, often the main
// thread, gets its answer by the deadline, and a device that opens later is closed there. On
// failure or when nothing answered, `context` is no longer the caller's.
std::optional<int> CaptureReader::openInput(AVFormatContext *&context, const CaptureSource &source,
                                            const AVInputFormat *format, const std::shared_ptr<Shared> &shared)
{
    struct Opening {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<int> result;
        AVFormatContext *context = nullptr;
        bool abandoned = false;
    };
    const QByteArray address = source.inputFormat.toUtf8() + ':' + source.address.toUtf8();
    {
        std::lock_guard lock(unanswered().mutex);
        if (unanswered().addresses.count(address)) {
            avformat_free_context(context);
            context = nullptr;
            return std::nullopt;
        }
    }
    auto opening = std::make_shared<Opening>();
    std::thread([opening, shared, context, format, address, source = source.address.toUtf8(), given = source.options,
                 lingering = std::make_shared<LingeringWork>()]() mutable {
        const std::shared_ptr<LingeringWork> counted = std::move(lingering);
        Ffmpeg::Options options;
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            options.set(it.key().toUtf8().constData(), it.value().toUtf8().constData());
        const int result = avformat_open_input(&context, source.constData(), format, &options.value);
        std::lock_guard lock(opening->mutex);
        if (opening->abandoned) {
            if (result >= 0)
                avformat_close_input(&context);
            std::lock_guard devices(unanswered().mutex);
            unanswered().addresses.erase(address);
            return;
        }
        opening->result = result;
        opening->context = result >= 0 ? context : nullptr;
        opening->done.notify_all();
    }).detach();

    // A little past the deadline, so a device the interrupt does reach answers for itself.
    const auto bound = std::chrono::microseconds(shared->openDeadlineUs.load() - CaptureClock::nowMicroseconds())
                       + std::chrono::seconds(1);
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, bound, [&] { return opening->result.has_value(); })) {
        opening->abandoned = true;
        shared->stopRequested = true; // ends the opening wherever the interrupt reaches it
        std::lock_guard devices(unanswered().mutex);
        unanswered().addresses.insert(address);
        context = nullptr;
        return std::nullopt;
    }
    context = opening->context;
    return opening->result;
}

std::unique_ptr<CaptureReader> CaptureReader::open(const CaptureSource &source, AVMediaType type,
                                                   size_t queueLimit, QString *error)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });

    const QString description = QStringLiteral("%1 \"%2\"").arg(deviceKind(type), source.address);
    auto fail = [&](const QString &reason) -> std::unique_ptr<CaptureReader> {
        if (error)
            *error = QStringLiteral("Could not open the %1: %2").arg(description, reason);
        return nullptr;
    };

    const AVInputFormat *format = av_find_input_format(source.inputFormat.toUtf8().constData());
    if (!format)
        return fail(QStringLiteral("capture input \"%1\" is not available").arg(source.inputFormat));

    auto shared = std::make_shared<Shared>();
    shared->queueLimit = queueLimit;
    shared->description = description;

    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return fail(Ffmpeg::errorString(AVERROR(ENOMEM)));
    context->interrupt_callback = {&Shared::interrupted, shared.get()};
    // v4l2 otherwise blocks inside the driver until a frame arrives, where no stop reaches it.
    if (source.inputFormat == QLatin1String("v4l2") || source.inputFormat == QLatin1String("video4linux2"))
        context->flags |= AVFMT_FLAG_NONBLOCK;

    shared->openDeadlineUs = CaptureClock::nowMicroseconds() + kOpenTimeoutUs;
    const std::optional<int> opened = openInput(context, source, format, shared);
    shared->openDeadlineUs = 0;
    if (!opened)
        return fail(QStringLiteral("it did not answer within %1 seconds").arg(kOpenTimeoutUs / 1'000'000));
    if (*opened < 0)
        return fail(Ffmpeg::errorString(*opened));
    shared->input.reset(context);

    const int index = av_find_best_stream(context, type, -1, -1, nullptr, 0);
    if (index < 0)
        return fail(type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("it delivers no picture")
                                               : QStringLiteral("it delivers no sound"));
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream *stream = context->streams[index];
    shared->streamIndex = index;
    shared->timeBase = stream->time_base;

    std::unique_ptr<CaptureReader> reader(new CaptureReader);
    reader->m_parameters.reset(avcodec_parameters_alloc());
    if (!reader->m_parameters || avcodec_parameters_copy(reader->m_parameters.get(), stream->codecpar) < 0)
        return fail(Ffmpeg::errorString(AVERROR(ENOMEM)));
    reader->m_shared = shared;
    // A read that does not stop in time is left to end on its own; the count lets the
    // program's end wait for it.
    reader->m_thread = std::thread([shared, lingering = std::make_shared<LingeringWork>()]() mutable {
        const std::shared_ptr<LingeringWork> counted = std::move(lingering);
        const auto state = std::move(shared); // gone, and the device with it, before the count ends
        state->run();
    });
    return reader;
}

CaptureReader::~CaptureReader()
{
    stop();
}

Ffmpeg::PacketPtr CaptureReader::takePacket(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    if (timeoutMs > 0 && m_shared->queue.empty()) {
        m_shared->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !m_shared->queue.empty() || m_shared->finished; });
    }
    if (m_shared->queue.empty())
        return nullptr;
    Ffmpeg::PacketPtr packet = std::move(m_shared->queue.front());
    m_shared->queue.pop_front();
    return packet;
}

bool CaptureReader::atEnd() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->finished && m_shared->queue.empty();
}

QString CaptureReader::errorString() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}

CaptureReader::Statistics CaptureReader::statistics() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->statistics;
}

void CaptureReader::stop(int graceMs)
{
    if (!m_thread.joinable())
        return;
    m_shared->stopRequested = true;
    m_shared->changed.notify_all();
    bool finished;
    {
        std::unique_lock lock(m_shared->mutex);
        finished = m_shared->changed.wait_for(lock, std::chrono::milliseconds(graceMs),
                                              [this] { return m_shared->finished; });
    }
    if (finished) {
        m_thread.join();
    } else {
        // The thread keeps the shared state alive and closes the device when its read returns.
        SystemLog::write(QStringLiteral("The %1 did not stop in time; it is closed once it answers.")
                             .arg(m_shared->description));
        m_thread.detach();
    }
}
