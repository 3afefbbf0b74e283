#pragma once

#include "platform/Alerts.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CapturedFrame.h"
#include "platform/capture/CapturedSound.h"
#include "recording/TDPageMovie.h"
#include "recording/TakeFrameGaps.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CameraCapture;
class MicrophoneCapture;

// Receives every camera frame on the recorder's thread, with the recorder's lock held.
class TDRecorderDelegate
{
public:
    virtual ~TDRecorderDelegate() = default;
    // `frame` is 32-bit BGRA at the recorder's size; `timeStamp` is seconds since the first
    // recorded frame while recording, else 0.
    virtual void onVideoFrame(const QImage &frame, double timeStamp) = 0;

    // A take's movie was started at `moviePath` under the name `take`, which the take's face
    // track must carry (see PageTake).
    virtual void onTakeStarted(const QString &moviePath, const QString &take)
    {
        Q_UNUSED(moviePath);
        Q_UNUSED(take);
    }
    // The take is about to be finished: its track is saved beside the movie. False drops the
    // take, so no movie goes in place without its own track.
    virtual bool onTakeEnding() { return true; }
    // The take's movie went in place (`saved`) or was dropped; the page's track follows it.
    virtual void onTakeEnded(bool saved) { Q_UNUSED(saved); }
};

// Captures the camera and the microphone on a thread of its own: every frame goes to the
// delegate, and on request the frames and the sound are written into a page movie, which is
// finished and put in place when the recording stops or the run ends. One recorder runs once.
//
// The state is read without the lock; record() and stop() change it under the lock, the run
// changes it otherwise. The run never waits for the main thread: alerts are posted.
class TDRecorder
{
public:
    enum State : int32_t {
        Idle = 0,
        Opening = 1,
        Streaming = 2,
        RecordRequested = 3,
        Recording = 4,
        StopRequested = 5,
        Closing = 6,
        OpenFailed = 255,
    };

    // Where the recorder finds the connected devices; the system's by default. Tests hand in
    // generated sources described exactly like real devices.
    struct Devices {
        std::function<std::vector<CaptureDevice>()> cameras;
        std::function<std::vector<CaptureDevice>()> microphones;
        std::function<std::optional<CaptureDevice>()> defaultCamera;
        std::function<std::optional<CaptureDevice>()> defaultMicrophone;
        static Devices system();
        // Exactly these devices, the first of each kind the default (none when empty).
        static Devices fixed(std::vector<CaptureDevice> cameras, std::vector<CaptureDevice> microphones);
    };

    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // 640 by 480 with `highQuality`, else 320 by 240. `alerts` may be null (nothing shown).
    explicit TDRecorder(bool highQuality, Devices devices = Devices::system(), Alerts *alerts = nullptr);
    ~TDRecorder();

    TDRecorder(const TDRecorder &) = delete;
    TDRecorder &operator=(const TDRecorder &) = delete;

    // Set before start(); not retained.
    void setDelegate(TDRecorderDelegate *delegate) { m_delegate = delegate; }

    // Starts the run on its own thread; a recorder starts once.
    void start();
    // Ends the run: the devices close, a page movie being written is finished and put in
    // place. Returns at once; waitUntilFinished() returns when that is done, within a second
    // even when a device is stuck opening or reading.
    void cancel();
    void waitUntilFinished();

    // Asks for the page movie at `moviePath` from the next frame on. Only while streaming
    // with a camera; otherwise answers false with the reason and changes nothing.
    bool record(const QString &moviePath, QString *error = nullptr);
    // Ends the recording; nothing when not recording.
    void stop();
    bool isRecording() const { return m_state.load() == Recording; }
    int state() const { return m_state.load(); }

    QSize size() const { return m_size; }
    int videoTimeScale() const { return m_videoTimeScale; }
    int audioTimeScale() const { return m_audioTimeScale; }
    QString moviePath() const;
    // The devices the run opened; nothing before or when there was none.
    std::optional<CaptureDevice> camera() const;
    std::optional<CaptureDevice> microphone() const;
    // Why the last page movie could not be opened or saved; empty when it was.
    QString movieError() const;
    // Capture-clock time of the first recorded frame; for the delegate while it is recording.
    double startStamp() const { return m_startStamp; }
    // Camera frames that were dropped before they could be handled.
    int64_t framesDropped() const { return m_framesDropped.load(); }

    // The stored device choices ("selectedVideo", "selectedVideoName", "selectedAudio").
    static QString selectedVideoInputDeviceId();
    static QString selectedVideoInputDeviceName();
    static QString selectedAudioInputDeviceId();
    // The stored choice among `devices` (by identity, then for a camera by title), else the
    // default device; every window that opens a device picks it this way.
    static std::optional<CaptureDevice> chooseCamera(const Devices &devices);
    static std::optional<CaptureDevice> chooseMicrophone(const Devices &devices);

private:
    enum class OpenResult { Opened, Failed, Cancelled };
    struct OpenedDevices;
    static OpenedDevices openDevices(const Devices &devices, QSize size);

    void main();
    OpenResult open();
    void close();
    void onVideoFrame(const CapturedFrame &frame);
    void onSound(CapturedSound sound);
    void writeSound(const CapturedSound &sound);
    bool openMovie();
    bool closeMovie();
    void postAlert(const QString &informativeText);

    const Devices m_devices;
    Alerts *const m_alerts;
    TDRecorderDelegate *m_delegate = nullptr;
    const QSize m_size;
    int m_videoTimeScale = 600;
    int m_audioTimeScale = 600;

    mutable std::recursive_mutex m_lock;
    std::atomic<int32_t> m_state{Idle};
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;

    std::unique_ptr<CameraCapture> m_camera;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    std::optional<CaptureDevice> m_cameraDevice;
    std::optional<CaptureDevice> m_microphoneDevice;
    std::atomic<int64_t> m_framesDropped{0};
    TakeFrameGaps m_frameGaps;        // of the take being written, under the lock
    int64_t m_droppedBeforeTake = 0;

    QString m_moviePath;
    QString m_take; // the name of the take being written
    QString m_movieError;
    std::unique_ptr<TDPageMovie> m_movie;
    // A known start replaces "time 0 means unset", so no two frames share time 0.
    bool m_startKnown = false;
    double m_startStamp = 0; // capture time of the first recorded frame
    bool m_soundStarted = false;
    std::deque<CapturedSound> m_heldSound; // recorded sound waiting for the first frame
};
