#include "recording/TDRecorder.h"

#include "platform/LingeringWork.h"
#include "platform/SystemLog.h"
#include "tests/support/MovieProbe.h"
#include "tests/support/TmpfsMount.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <thread>

namespace {

CaptureDevice lavfiDevice(const char *identifier, const char *title, const char *graph)
{
    return {QString::fromLatin1(identifier), QString::fromLatin1(title),
            {QStringLiteral("lavfi"), QString::fromLatin1(graph), {}}};
}

CaptureDevice standInCamera(const char *identifier = "lavfi-camera", const char *title = "Stand-in Camera")
{
    return lavfiDevice(identifier, title, "testsrc2=size=320x240:rate=30,realtime");
}

CaptureDevice standInMicrophone(const char *identifier = "lavfi-microphone")
{
    return lavfiDevice(identifier, "Stand-in Microphone", "sine=frequency=440:sample_rate=44100,arealtime");
}

const CaptureDevice kBroken = lavfiDevice("broken", "Broken", "nosuchfilter");

class FrameDelegate : public TDRecorderDelegate
{
public:
    std::function<void(const QImage &, double)> handler;
    void onVideoFrame(const QImage &frame, double timeStamp) override
    {
        if (handler)
            handler(frame, timeStamp);
    }
};

// The default only bounds a hang: a sanitizer build on a busy machine may be many times slower.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TDRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
        SystemLog::setSink([this](const QString &line) {
            std::lock_guard lock(logMutex);
            log << line;
        });
    }
    void TearDown() override
    {
        SystemLog::setSink({});
        QSettings().clear();
    }
    QStringList logLines()
    {
        std::lock_guard lock(logMutex);
        return log;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::mutex logMutex;
    QStringList log;
};

// What record and stop do in each state they can meet: only streaming starts a recording,
// only recording stops.
struct StateRow {
    int state;
    bool recordAnswers;
    int stateAfterRecord;
    int stateAfterStop;
};

void checkRow(TDRecorder &recorder, const StateRow &row, const QString &path)
{
    SCOPED_TRACE(row.state);
    ASSERT_EQ(recorder.state(), row.state);
    EXPECT_EQ(recorder.record(path), row.recordAnswers);
    EXPECT_EQ(recorder.state(), row.stateAfterRecord);
    recorder.stop();
    EXPECT_EQ(recorder.state(), row.stateAfterStop);
}

}

TEST_F(TDRecorderTest, RecordAndStopInEveryState)
{
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    // Opening: the device listing is held up so the run stays in its opening state.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    TDRecorder::Devices gated = TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()});
    gated.defaultCamera = [&]() -> std::optional<CaptureDevice> {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
        return standInCamera();
    };
    TDRecorder recorder(false, gated);

    // The run's own steps hold still while a frame handler runs, since it holds the lock:
    // record and stop are tried from inside the handler on each state the run passes through.
    FrameDelegate delegate;
    std::atomic<int> step{0};
    delegate.handler = [&](const QImage &, double) {
        if (step == 0 && recorder.state() == TDRecorder::Streaming) {
            checkRow(recorder, {TDRecorder::Streaming, true, TDRecorder::RecordRequested, TDRecorder::RecordRequested}, path);
            checkRow(recorder, {TDRecorder::RecordRequested, false, TDRecorder::RecordRequested, TDRecorder::RecordRequested}, path);
            step = 1;
        } else if (step == 1 && recorder.state() == TDRecorder::Recording) {
            checkRow(recorder, {TDRecorder::Recording, false, TDRecorder::Recording, TDRecorder::StopRequested}, path);
            checkRow(recorder, {TDRecorder::StopRequested, false, TDRecorder::StopRequested, TDRecorder::StopRequested}, path);
            step = 2;
        } else if (step == 2 && recorder.state() == TDRecorder::Streaming) {
            step = 3;
        }
    };
    recorder.setDelegate(&delegate);
    checkRow(recorder, {TDRecorder::Idle, false, TDRecorder::Idle, TDRecorder::Idle}, path);
    recorder.start();
    ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Opening; }));
    checkRow(recorder, {TDRecorder::Opening, false, TDRecorder::Opening, TDRecorder::Opening}, path);
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(waitFor([&] { return step == 3; }));
    EXPECT_TRUE(QFile::exists(path)) << "a stopped take is in place";
    recorder.cancel();
    recorder.waitUntilFinished();
    EXPECT_EQ(recorder.state(), TDRecorder::Idle);

    TDRecorder failed(false, TDRecorder::Devices::fixed({standInCamera()}, {kBroken}));
    failed.start();
    failed.waitUntilFinished();
    checkRow(failed, {TDRecorder::OpenFailed, false, TDRecorder::OpenFailed, TDRecorder::OpenFailed}, path);
}

// Three seconds from the stand-in camera and microphone, read back: every frame a key frame,
// times from 0 rising exactly as the delegate saw them, sound as long as the video and no longer.
TEST_F(TDRecorderTest, RecordingReadsBackWithTheDelegatesTimes)
{
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    TDRecorder recorder(false, TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()}));
    FrameDelegate delegate;
    std::mutex stampsMutex;
    std::vector<double> stamps;
    QSize frameSize;
    QImage::Format frameFormat = QImage::Format_Invalid;
    delegate.handler = [&](const QImage &frame, double time) {
        std::lock_guard lock(stampsMutex);
        frameSize = frame.size();
        frameFormat = frame.format();
        if (recorder.state() == TDRecorder::Recording) {
            stamps.push_back(time);
        } else {
            EXPECT_EQ(time, 0);
        }
    };
    recorder.setDelegate(&delegate);
    recorder.start();
    ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
    EXPECT_EQ(recorder.videoTimeScale(), 1000000);
    const int64_t droppedBefore = recorder.framesDropped();
    ASSERT_TRUE(recorder.record(path));
    // Three seconds on the capture clock, however long a busy machine takes to bring them.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(stampsMutex);
            return !stamps.empty() && stamps.back() >= 3.0 - 1e-6;
        }));
    recorder.stop();
    const int64_t dropped = recorder.framesDropped() - droppedBefore;
    ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
    recorder.cancel();
    recorder.waitUntilFinished();

    EXPECT_EQ(frameSize, QSize(320, 240));
    EXPECT_EQ(frameFormat, QImage::Format_ARGB32);
    const MovieProbe probe = MovieProbe::of(path);
    ASSERT_TRUE(probe.opened);
    std::lock_guard lock(stampsMutex);
    // A busy machine may drop camera frames the take could not keep up with, but every frame of
    // the three seconds is either in the movie or counted as dropped.
    ASSERT_GE(int64_t(stamps.size()) + dropped, 80);
    ASSERT_GE(stamps.size(), 10u);
    ASSERT_EQ(probe.frameTimes.size(), stamps.size());
    EXPECT_EQ(probe.keyFrames, int(stamps.size()));
    EXPECT_EQ(stamps.front(), 0);
    for (size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_NEAR(probe.frameTimes[i], stamps[i], 1e-6) << i;
        if (i > 0) {
            EXPECT_GT(stamps[i], stamps[i - 1]) << i;
        }
    }
    // Frames that came while the stop was on its way are in it too; the last one lasts about
    // as long as the one before it.
    EXPECT_GE(probe.videoDuration, 3.0);
    EXPECT_GT(probe.videoDuration, stamps.back());
    EXPECT_LE(probe.videoDuration, stamps.back() + 0.2);
    EXPECT_LE(probe.soundDuration, probe.videoDuration + 1024.0 / 44100);
    EXPECT_GE(probe.soundDuration, probe.videoDuration - 1.0 / 30 - 1024.0 / 44100);
}

TEST_F(TDRecorderTest, CancelWithoutStopLeavesAPlayableMovieWithinASecond)
{
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    TDRecorder recorder(true, TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()}));
    FrameDelegate delegate;
    std::atomic<double> recorded{0};
    std::atomic<unsigned> framesRecorded{0};
    delegate.handler = [&](const QImage &, double time) {
        recorded = time;
        if (recorder.state() == TDRecorder::Recording)
            ++framesRecorded;
    };
    recorder.setDelegate(&delegate);
    recorder.start();
    ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
    ASSERT_TRUE(recorder.record(path));
    // 1.2 s on the capture clock and 20 frames in the take, however long a busy machine takes
    // to bring them: the camera drops frames when the recorder falls behind.
    ASSERT_TRUE(waitFor([&] { return recorded >= 1.2 - 1e-6 && framesRecorded >= 20; }));
    ASSERT_TRUE(recorder.isRecording());
    QElapsedTimer timer;
    timer.start();
    recorder.cancel();
    recorder.waitUntilFinished();
    EXPECT_LT(timer.elapsed(), 1000);

    const MovieProbe probe = MovieProbe::of(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_GE(probe.frameTimes.size(), framesRecorded.load()) << "every frame seen while recording is kept";
    EXPECT_GE(probe.videoDuration, 1.2);
    EXPECT_GT(probe.videoDuration, recorded);
    EXPECT_LE(probe.videoDuration, recorded + 0.2);
    EXPECT_GT(probe.soundDuration, 0.5);
}

// A device that never answers while it is being opened holds up neither a cancel nor the wait
// for the run.
TEST_F(TDRecorderTest, CancelWhileADeviceHangsInOpeningReturnsWithinASecond)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    TDRecorder::Devices stuck = TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()});
    stuck.defaultMicrophone = [gate]() -> std::optional<CaptureDevice> {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->open; });
        return standInMicrophone();
    };
    {
        TDRecorder recorder(false, stuck);
        recorder.start();
        ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Opening; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QElapsedTimer timer;
        timer.start();
        recorder.cancel();
        recorder.waitUntilFinished();
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(recorder.state(), TDRecorder::Idle);
        EXPECT_TRUE(logLines().contains(QStringLiteral("Opening the camera and microphone was given up.")));
    }
    // The opening given up on still runs, so the program's end waits for it, within its bound.
    EXPECT_FALSE(LingeringWork::waitForAll(std::chrono::milliseconds(50)));
    // The device answers after the recorder is gone; what it opened is closed on its own thread,
    // and the wait ends once it is.
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    EXPECT_TRUE(LingeringWork::waitForAll(std::chrono::seconds(30)));
}

TEST_F(TDRecorderTest, BadMicrophoneFailsTheOpenAndWritesNothing)
{
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    for (const std::vector<CaptureDevice> &microphones : {std::vector<CaptureDevice>{kBroken}, std::vector<CaptureDevice>{}}) {
        TDRecorder recorder(false, TDRecorder::Devices::fixed({standInCamera()}, microphones));
        recorder.start();
        recorder.waitUntilFinished();
        EXPECT_EQ(recorder.state(), TDRecorder::OpenFailed);
        EXPECT_FALSE(recorder.record(path));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(logLines().contains(QStringLiteral("<!> Failed to initialize recording")));
    }
}

TEST_F(TDRecorderTest, WithoutAWorkingCameraARecordingIsRefused)
{
    const QString path = dir.filePath(QStringLiteral("0.mov"));
    // A camera that cannot open, none at all, and one that stopped delivering.
    const CaptureDevice ended = lavfiDevice("ended", "Ended", "testsrc2=size=320x240:rate=30:duration=0.2,realtime");
    for (const std::vector<CaptureDevice> &cameras : {std::vector<CaptureDevice>{kBroken}, std::vector<CaptureDevice>{},
                                                      std::vector<CaptureDevice>{ended}}) {
        const auto endsTold = [&] { return logLines().filter(QStringLiteral("The camera stopped delivering")).size(); };
        const qsizetype toldBefore = endsTold();
        TDRecorder recorder(false, TDRecorder::Devices::fixed(cameras, {standInMicrophone()}));
        recorder.start();
        ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
        // The short camera has ended once the recorder has seen it end, however late a busy
        // machine lets it run.
        if (!cameras.empty() && cameras.front() == ended) {
            ASSERT_TRUE(waitFor([&] { return endsTold() > toldBefore; }));
        }
        QString error;
        EXPECT_FALSE(recorder.record(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(recorder.state(), TDRecorder::Streaming);
        recorder.cancel();
        recorder.waitUntilFinished();
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Devices are found by their stored identity first, since identical cameras share a title;
// then a camera by its title; what is missing falls back to the default, logged.
TEST_F(TDRecorderTest, DevicesChosenByTheStoredPreferences)
{
    const CaptureDevice first = standInCamera("/dev/v4l/by-id/usb-Cam_A-video-index0", "USB Camera");
    const CaptureDevice second = standInCamera("/dev/v4l/by-id/usb-Cam_B-video-index0", "USB Camera");
    const CaptureDevice other = standInCamera("/dev/video7", "Integrated Webcam HD");
    const CaptureDevice microphone = standInMicrophone("alsa_input.usb-mic");
    const CaptureDevice defaultMicrophone = standInMicrophone("alsa_input.builtin");
    struct Case {
        const char *video, *videoName, *audio;
        CaptureDevice camera, microphone;
        bool fallbackLogged;
    };
    for (const Case &c : {Case{"/dev/v4l/by-id/usb-Cam_B-video-index0", "USB Camera", "alsa_input.usb-mic", second, microphone, false},
                          Case{nullptr, "Integrated Webcam", nullptr, other, defaultMicrophone, false},
                          Case{"/dev/v4l/by-id/gone", "Integrated Webcam HD (2)", nullptr, other, defaultMicrophone, false},
                          Case{nullptr, nullptr, nullptr, first, defaultMicrophone, false},
                          Case{"/dev/v4l/by-id/gone", "Gone", "alsa_input.gone", first, defaultMicrophone, true}}) {
        SCOPED_TRACE(c.video ? c.video : c.videoName ? c.videoName : "defaults");
        QSettings settings;
        settings.clear();
        if (c.video)
            settings.setValue(QStringLiteral("selectedVideo"), QString::fromLatin1(c.video));
        if (c.videoName)
            settings.setValue(QStringLiteral("selectedVideoName"), QString::fromLatin1(c.videoName));
        if (c.audio)
            settings.setValue(QStringLiteral("selectedAudio"), QString::fromLatin1(c.audio));
        settings.sync();
        {
            std::lock_guard lock(logMutex);
            log.clear();
        }
        TDRecorder recorder(false, TDRecorder::Devices::fixed({first, second, other}, {defaultMicrophone, microphone}));
        recorder.start();
        ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
        EXPECT_EQ(recorder.camera(), c.camera);
        EXPECT_EQ(recorder.microphone(), c.microphone);
        const QStringList lines = logLines();
        EXPECT_EQ(lines.filter(QStringLiteral("is not connected; using the default")).size(), c.fallbackLogged ? 2 : 0)
            << qPrintable(lines.join(QLatin1Char('\n')));
    }
}

// A page movie that cannot be written is told on the main thread with the disk's own reason
// (a read-only project folder says so) and leaves no file; the recording state is still
// entered and left as usual.
TEST_F(TDRecorderTest, AMovieThatCannotBeWrittenIsReported)
{
    struct ShownAlerts : Alerts {
        QList<Alert> shown;
        Answer runModal(const Alert &alert) override
        {
            shown << alert;
            return Answer::Default;
        }
    };
    const TmpfsMount disk(dir.filePath(QStringLiteral("disk")), "size=1m");
    REQUIRE_MOUNT(disk);
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(dir.filePath(QStringLiteral("disk"))).constData(), nullptr,
                      MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    const struct {
        const char *folder;
        const char *said;
    } cases[] = {
        {"missing-folder", "Cannot create movie storage. It is missing (is its disk connected?)."},
        {"disk", "Cannot create movie storage. The disk is read-only."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        ShownAlerts alerts;
        const QString path = dir.filePath(QString::fromLatin1(c.folder) + QStringLiteral("/0.mov"));
        TDRecorder recorder(false, TDRecorder::Devices::fixed({standInCamera()}, {standInMicrophone()}), &alerts);
        recorder.start();
        ASSERT_TRUE(waitFor([&] { return recorder.state() == TDRecorder::Streaming; }));
        ASSERT_TRUE(recorder.record(path));
        ASSERT_TRUE(waitFor([&] { return recorder.isRecording(); }));
        recorder.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.shown.isEmpty(); }, 30000));
        EXPECT_EQ(alerts.shown.front().messageText, QStringLiteral("An error has occurred."));
        EXPECT_EQ(alerts.shown.front().defaultButton, QStringLiteral("OK"));
        EXPECT_EQ(alerts.shown.front().informativeText, QString::fromUtf8(c.said));
        EXPECT_FALSE(recorder.movieError().isEmpty());
        recorder.cancel();
        recorder.waitUntilFinished();
        EXPECT_FALSE(QFile::exists(path));
    }
}
