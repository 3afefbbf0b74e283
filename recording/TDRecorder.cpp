#include "recording/TDRecorder.h"

#include "platform/FileError.h"
#include "platform/LingeringWork.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "platform/capture/CameraCapture.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/MicrophoneCapture.h"
#include "project/PageTake.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace {

// How long one pass waits for a camera frame before it looks at the sound and the state:
// short against a frame (33 ms at 30 frames a second), so requests are seen promptly.
constexpr int kPollMs = 4;
// Capture times are microseconds on the capture clock, for the camera and the microphone alike.
constexpr int kCaptureTimeScale = 1000000;
// Sound that starts after the first recorded frame is padded with silence to stay in step, but
// never by more than this: a later start is a device fault, not latency.
constexpr double kMaximumSoundLead = 1.0;

QString storedString(const char *key)
{
    return QSettings().value(QLatin1String(key)).toString();
}

bool titlesMatch(const QString &title, const QString &saved)
{
    return !title.isEmpty() && !saved.isEmpty() && (title.contains(saved) || saved.contains(title));
}

std::optional<CaptureDevice> chooseCamera(const TDRecorder::Devices &devices)
{
    const QString identifier = TDRecorder::selectedVideoInputDeviceId();
    const QString title = TDRecorder::selectedVideoInputDeviceName();
    if (!identifier.isEmpty() || !title.isEmpty()) {
        const std::vector<CaptureDevice> cameras = devices.cameras ? devices.cameras() : std::vector<CaptureDevice>{};
        // The identity first, since identical cameras share a title; the title when the
        // identity has changed (another port without a by-id name).
        for (const CaptureDevice &camera : cameras)
            if (!identifier.isEmpty() && camera.identifier == identifier)
                return camera;
        for (const CaptureDevice &camera : cameras)
            if (titlesMatch(camera.title, title))
                return camera;
        SystemLog::write(QStringLiteral("The chosen camera \"%1\" is not connected; using the default camera.")
                             .arg(title.isEmpty() ? identifier : title));
    }
    return devices.defaultCamera ? devices.defaultCamera() : std::nullopt;
}

std::optional<CaptureDevice> chooseMicrophone(const TDRecorder::Devices &devices)
{
    const QString identifier = TDRecorder::selectedAudioInputDeviceId();
    if (!identifier.isEmpty()) {
        const std::vector<CaptureDevice> microphones =
            devices.microphones ? devices.microphones() : std::vector<CaptureDevice>{};
        for (const CaptureDevice &microphone : microphones)
            if (microphone.identifier == identifier)
                return microphone;
        SystemLog::write(QStringLiteral("The chosen microphone \"%1\" is not connected; using the default microphone.")
                             .arg(identifier));
    }
    return devices.defaultMicrophone ? devices.defaultMicrophone() : std::nullopt;
}

}

// The devices the stored choices name, opened; no microphone means the open failed.
struct TDRecorder::OpenedDevices {
    std::unique_ptr<CameraCapture> camera;
    std::unique_ptr<MicrophoneCapture> microphone;
    std::optional<CaptureDevice> cameraDevice;
    std::optional<CaptureDevice> microphoneDevice;
};

TDRecorder::OpenedDevices TDRecorder::openDevices(const Devices &devices, QSize size)
{
    OpenedDevices opened;
    opened.cameraDevice = chooseCamera(devices);
    opened.microphoneDevice = chooseMicrophone(devices);
    if (!opened.microphoneDevice) {
        SystemLog::write(QStringLiteral("No microphone is connected."));
        return opened;
    }
    QString error;
    opened.microphone = MicrophoneCapture::open(opened.microphoneDevice->source, kSampleRate, kChannels, &error);
    if (!opened.microphone) {
        SystemLog::write(error);
        return opened;
    }
    // Without a camera the run streams sound only and refuses to record.
    if (opened.cameraDevice) {
        opened.camera = CameraCapture::open(opened.cameraDevice->source, size, &error);
        if (!opened.camera)
            SystemLog::write(error);
    } else {
        SystemLog::write(QStringLiteral("No camera is connected."));
    }
    return opened;
}

TDRecorder::Devices TDRecorder::Devices::system()
{
    return {[] { return CaptureDeviceList::cameras(); }, [] { return CaptureDeviceList::microphones(); },
            [] { return CaptureDeviceList::defaultCamera(); }, [] { return CaptureDeviceList::defaultMicrophone(); }};
}

TDRecorder::Devices TDRecorder::Devices::fixed(std::vector<CaptureDevice> cameras, std::vector<CaptureDevice> microphones)
{
    auto first = [](const std::vector<CaptureDevice> &devices) {
        return [devices]() -> std::optional<CaptureDevice> {
            return devices.empty() ? std::nullopt : std::optional(devices.front());
        };
    };
    return {[cameras] { return cameras; }, [microphones] { return microphones; }, first(cameras), first(microphones)};
}

TDRecorder::TDRecorder(bool highQuality, Devices devices, Alerts *alerts)
    : m_devices(std::move(devices))
    , m_alerts(alerts)
    , m_size(highQuality ? QSize(640, 480) : QSize(320, 240))
{
}

TDRecorder::~TDRecorder()
{
    cancel();
    waitUntilFinished();
}

QString TDRecorder::selectedVideoInputDeviceId()
{
    return storedString("selectedVideo");
}

QString TDRecorder::selectedVideoInputDeviceName()
{
    return storedString("selectedVideoName");
}

QString TDRecorder::selectedAudioInputDeviceId()
{
    return storedString("selectedAudio");
}

void TDRecorder::start()
{
    if (m_thread.joinable() || m_cancelled)
        return;
    m_thread = std::thread([this] { main(); });
}

void TDRecorder::cancel()
{
    m_cancelled = true;
}

void TDRecorder::waitUntilFinished()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool TDRecorder::record(const QString &moviePath, QString *error)
{
    auto refuse = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_state.load() != Streaming)
        return refuse(QStringLiteral("The camera and microphone are not ready."));
    std::lock_guard lock(m_lock);
    if (m_state.load() != Streaming)
        return refuse(QStringLiteral("The camera and microphone are not ready."));
    if (!m_camera || m_camera->atEnd()) {
        SystemLog::write(QStringLiteral("Recording refused: no camera"));
        return refuse(QStringLiteral("No camera is connected, so the page cannot be recorded."));
    }
    m_moviePath = moviePath;
    m_state = RecordRequested;
    return true;
}

void TDRecorder::stop()
{
    if (m_state.load() != Recording)
        return;
    std::lock_guard lock(m_lock);
    if (m_state.load() == Recording)
        m_state = StopRequested;
}

QString TDRecorder::moviePath() const
{
    std::lock_guard lock(m_lock);
    return m_moviePath;
}

std::optional<CaptureDevice> TDRecorder::camera() const
{
    std::lock_guard lock(m_lock);
    return m_cameraDevice;
}

std::optional<CaptureDevice> TDRecorder::microphone() const
{
    std::lock_guard lock(m_lock);
    return m_microphoneDevice;
}

QString TDRecorder::movieError() const
{
    std::lock_guard lock(m_lock);
    return m_movieError;
}

void TDRecorder::main()
{
    m_state = Idle;
    SystemLog::write(QStringLiteral("camera thread started."));
    m_state = Opening;
    switch (open()) {
    case OpenResult::Opened:
        break;
    case OpenResult::Failed:
        SystemLog::write(QStringLiteral("<!> Failed to initialize recording"));
        m_state = OpenFailed;
        return;
    case OpenResult::Cancelled:
        m_state = Idle;
        return;
    }
    m_state = Streaming;

    bool cameraEnded = false;
    while (!m_cancelled) {
        {
            std::lock_guard lock(m_lock);
            if (m_state.load() == RecordRequested) {
                m_startKnown = false;
                m_soundStarted = false;
                m_heldSound.clear();
                openMovie();
                m_state = Recording;
            } else if (m_state.load() == StopRequested) {
                // The take is finished at once, so a second request in this run cannot
                // replace a take that is still open.
                m_state = Streaming;
                m_heldSound.clear();
                closeMovie();
            }
        }
        if (m_camera && !cameraEnded) {
            if (std::optional<CapturedFrame> frame = m_camera->takeFrame(kPollMs))
                onVideoFrame(*frame);
            m_framesDropped = m_camera->statistics().dropped;
            if (m_camera->atEnd()) {
                cameraEnded = true;
                SystemLog::write(QStringLiteral("The camera stopped delivering: %1").arg(m_camera->errorString()));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        while (std::optional<CapturedSound> sound = m_microphone->takeSound())
            onSound(std::move(*sound));
    }

    m_state = Closing;
    close();
    {
        std::lock_guard lock(m_lock);
        closeMovie();
    }
    m_state = Idle;
}

TDRecorder::OpenResult TDRecorder::open()
{
    if (m_state.load() != Opening)
        return OpenResult::Opened;
    // Listing and opening run on a helper thread, so a device that never answers holds up
    // neither a cancel nor the caller waiting for it; the helper closes what it opened late.
    struct Pending {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false;
        OpenedDevices devices;
    };
    auto pending = std::make_shared<Pending>();
    auto lingering = std::make_shared<LingeringWork>();
    std::thread([pending, lingering = std::move(lingering), devices = m_devices, size = m_size]() mutable {
        // Counted to the end, after the devices opened late and their list are gone.
        const std::shared_ptr<LingeringWork> counted = std::move(lingering);
        const Devices list = std::move(devices);
        OpenedDevices opened = openDevices(list, size);
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned)
            return; // `opened` closes its devices here, after the lock
        pending->devices = std::move(opened);
        pending->done = true;
        pending->changed.notify_all();
    }).detach();

    std::unique_lock wait(pending->mutex);
    while (!pending->done) {
        if (m_cancelled) {
            pending->abandoned = true;
            SystemLog::write(QStringLiteral("Opening the camera and microphone was given up."));
            return OpenResult::Cancelled;
        }
        pending->changed.wait_for(wait, std::chrono::milliseconds(kPollMs * 5));
    }
    OpenedDevices opened = std::move(pending->devices);
    wait.unlock();
    if (!opened.microphone)
        return OpenResult::Failed;

    std::lock_guard lock(m_lock);
    m_microphone = std::move(opened.microphone);
    m_microphoneDevice = opened.microphoneDevice;
    m_camera = std::move(opened.camera);
    if (m_camera)
        m_cameraDevice = opened.cameraDevice;
    m_videoTimeScale = kCaptureTimeScale;
    m_audioTimeScale = kSampleRate;
    return OpenResult::Opened;
}

void TDRecorder::close()
{
    SystemLog::write(QStringLiteral("Stop Streaming..."));
    // Both devices get their grace at once, so a stalled pair still closes within one.
    std::thread microphoneStop([this] { m_microphone->stop(); });
    if (m_camera)
        m_camera->stop();
    microphoneStop.join();
    std::lock_guard lock(m_lock);
    m_camera.reset();
    m_microphone.reset();
}

void TDRecorder::onVideoFrame(const CapturedFrame &frame)
{
    std::lock_guard lock(m_lock);
    double time = 0;
    if (m_state.load() == Recording) {
        if (!m_startKnown) {
            m_startKnown = true;
            m_startStamp = frame.timestamp;
            for (const CapturedSound &sound : m_heldSound)
                writeSound(sound);
            m_heldSound.clear();
        }
        time = frame.timestamp - m_startStamp;
        if (m_movie) {
            m_movie->addVideoFrame(frame.image, std::llround(time * m_videoTimeScale));
            m_frameGaps.add(frame.timestamp);
        }
    }
    if (m_delegate)
        m_delegate->onVideoFrame(frame.image, time);
}

void TDRecorder::onSound(CapturedSound sound)
{
    std::lock_guard lock(m_lock);
    if (m_state.load() != Recording || !m_movie)
        return;
    if (!m_startKnown)
        m_heldSound.push_back(std::move(sound));
    else
        writeSound(sound);
}

// Both tracks start at the first recorded frame: the first sound is cut or padded to that
// moment by its capture time, and later sound follows in arrival order.
void TDRecorder::writeSound(const CapturedSound &sound)
{
    const int channels = sound.channels;
    const int frames = sound.frameCount();
    int skip = 0;
    if (!m_soundStarted) {
        const double lead = sound.timestamp - m_startStamp;
        if (lead > 0) {
            const int pad = int(std::lround(std::min(lead, kMaximumSoundLead) * sound.sampleRate));
            const std::vector<float> silence(size_t(pad) * channels, 0.0f);
            m_movie->addSound(silence.data(), pad);
        } else {
            skip = int(std::min<long>(frames, std::lround(-lead * sound.sampleRate)));
        }
        if (skip >= frames)
            return;
        m_soundStarted = true;
    }
    m_movie->addSound(sound.samples.data() + size_t(skip) * channels, frames - skip);
}

bool TDRecorder::openMovie()
{
    m_movie.reset();
    m_movieError.clear();
    TDPageMovie::Format format;
    format.frameSize = m_size;
    format.videoTimeScale = m_videoTimeScale;
    format.sampleRate = kSampleRate;
    format.channels = kChannels;
    format.take = PageTake::newName();
    QString error;
    int systemError = 0;
    m_movie = TDPageMovie::open(m_moviePath, format, &error, &systemError);
    if (m_movie) {
        m_take = format.take;
        m_frameGaps.clear();
        m_droppedBeforeTake = m_framesDropped.load();
        if (m_delegate)
            m_delegate->onTakeStarted(m_moviePath, m_take);
        return true;
    }
    m_movieError = error;
    SystemLog::write(QStringLiteral("Cannot create movie storage: %1").arg(error));
    // The disk's own reason, in the words every other save uses.
    postAlert(systemError ? QStringLiteral("Cannot create movie storage. %1")
                                .arg(FileError::sentence(FileError::cause(systemError)))
                          : QStringLiteral("Cannot create movie storage"));
    return false;
}

bool TDRecorder::closeMovie()
{
    if (!m_movie)
        return true;
    m_frameGaps.addDropped(m_framesDropped.load() - m_droppedBeforeTake);
    if (const QString gaps = m_frameGaps.summary(); !gaps.isEmpty())
        SystemLog::write(gaps);
    auto ended = [this](bool saved) {
        m_movie.reset();
        m_take.clear();
        if (m_delegate)
            m_delegate->onTakeEnded(saved);
        return saved;
    };
    if (m_movie->framesAdded() == 0) {
        // A take without a picture (the camera stopped delivering) is no recording of the page;
        // it is dropped and the previous take stays.
        m_movieError = QStringLiteral("The camera delivered no picture, so nothing was recorded.");
        SystemLog::write(m_movieError);
        postAlert(m_movieError);
        return ended(false);
    }
    // The track first: a movie in place without its own track would show another take's face.
    if (m_delegate && !m_delegate->onTakeEnding()) {
        m_movieError = QStringLiteral("The face track of the take could not be saved.");
        SystemLog::write(QStringLiteral("The recording could not be saved: %1").arg(m_movieError));
        postAlert(QStringLiteral("The recording could not be saved: %1").arg(m_movieError));
        return ended(false);
    }
    QString error;
    const bool closed = m_movie->close(&error);
    if (ended(closed))
        return true;
    // The take is lost; the previous one stays. Saying so beats a page that looks recorded.
    m_movieError = error;
    SystemLog::write(QStringLiteral("The recording could not be saved: %1").arg(error));
    postAlert(QStringLiteral("The recording could not be saved: %1").arg(error));
    return false;
}

void TDRecorder::postAlert(const QString &informativeText)
{
    if (!m_alerts)
        return;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("An error has occurred.");
    alert.defaultButton = QStringLiteral("OK");
    alert.informativeText = informativeText;
    Alerts *alerts = m_alerts;
    MainThread::post([alerts, alert] { alerts->runModal(alert); });
}

std::optional<CaptureDevice> TDRecorder::chooseCamera(const Devices &devices)
{
    return ::chooseCamera(devices);
}

std::optional<CaptureDevice> TDRecorder::chooseMicrophone(const Devices &devices)
{
    return ::chooseMicrophone(devices);
}
