#include "project/TDMovieExporter.h"

#include "platform/SystemLog.h"
#include "platform/movie/EditedMovie.h"
#include "project/ExportEncoder.h"
#include "project/TDProject.h"
#include "tests/project/ProjectFixtures.h"
#include "platform/movie/MovieWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/KilledProcess.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/MovieProbe.h"
#include "tests/support/TmpfsMount.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

// Records what the exporter tells its window, and whether it all came on the main thread.
struct Recorder : TDMovieExporterDelegate {
    void movieExportingStarted() override { ++started; }
    void movieExportingProgressed(double progress) override
    {
        offMainThread |= QThread::currentThread() != qApp->thread();
        progresses.push_back(progress);
    }
    void movieExportingCompleted(const QString &message) override
    {
        offMainThread |= QThread::currentThread() != qApp->thread();
        ++completed;
        this->message = message;
        if (onCompleted)
            onCompleted();
    }
    int started = 0;
    int completed = 0;
    std::vector<double> progresses;
    QString message = QStringLiteral("(none)");
    bool offMainThread = false;
    std::function<void()> onCompleted;
};

class TDMovieExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemLog::setSink([this](const QString &line) { log << line; });
        // Preferences of this test alone: an export remembers where it went, and other tests
        // export at the same time.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        MovieFixtures::Recipe recipe;
        recipe.frames = 30;
        recipe.fps = 10; // 3 s of tone to cut movies from
        ASSERT_EQ(MovieFixtures::write(dir.filePath("source.mov"), recipe), QString());
        exporter.setProject(&project);
        exporter.setDelegate(&recorder);
        exporter.setPassMilliseconds(0); // passes of four frames, however slow this build draws
    }
    void TearDown() override
    {
        SystemLog::setSink({});
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    // A composed movie of `seconds` of black with the tone under it (or silent).
    // An export to `path` killed part-way, as a power cut would.
    void killExportTo(const QString &path)
    {
        ASSERT_TRUE(runUntilKilled([&](const std::function<void()> &ready) {
            recorder.onCompleted = {};
            exporter.exportMovie(path);
            if (!QTest::qWaitFor([&] { return recorder.progresses.size() >= 4; }, 30000))
                ::_exit(4);
            ready();
            QTest::qWait(60000);
        }));
    }
    void compose(double seconds, bool sound = true)
    {
        QImage black(160, 120, QImage::Format_RGB32);
        black.fill(Qt::black);
        EditedMovie movie = EditedMovie::still(black, EditedMovie::toUnits(seconds));
        movie.setNaturalSize(QSize(160, 120));
        if (sound) {
            const int track = movie.addSoundTrack();
            ASSERT_TRUE(movie.insertSound(track, dir.filePath("source.mov"), 0, EditedMovie::toUnits(seconds), 0));
        }
        project.setMovie(std::make_shared<EditedMovie>(movie));
    }

    // Runs an export to its end.
    bool exportTo(const QString &path)
    {
        const int before = recorder.completed;
        if (!exporter.exportMovie(path))
            return false;
        return QTest::qWaitFor([&] { return recorder.completed > before; }, 60000);
    }

    QTemporaryDir dir;
    QStringList log;
    TDProject project;
    TDMovieExporter exporter{std::make_unique<TDFaceTracker>()};
    Recorder recorder;
};

// Frames start at 0 and sit on whole fifteenths of a second, in 600ths, the last one lasting to
// the movie's end; the tracks are what ordinary players read.
TEST_F(TDMovieExporterTest, WritesFramesAtFifteenthsAndSoundAlongside)
{
    struct Case {
        double seconds;
        size_t frames;
        int64_t last;
        int passes;
    } cases[] = {{2.0, 30, 1160, 8}, {2.05, 31, 1200, 8}, {0.3, 5, 160, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        compose(c.seconds);
        recorder = Recorder{};
        const QString path = dir.filePath("out.mov");
        int mostFramesInAPass = 0;
        double passStart = 0;
        const auto counting = QObject::connect(&exporter, &TDMovieExporter::passFinished, [&] {
            mostFramesInAPass = std::max(mostFramesInAPass, int(std::lround((exporter.timeStamp() - passStart) * 15)));
            passStart = exporter.timeStamp();
        });
        ASSERT_TRUE(exportTo(path)) << exporter.errorString().toStdString();
        QObject::disconnect(counting);
        EXPECT_EQ(recorder.started, 1);
        EXPECT_TRUE(recorder.message.isNull());
        EXPECT_FALSE(recorder.offMainThread) << "the file is finished off the main thread, never the messages";
        // Passes of at most four frames; one also ends early when the encoder is behind.
        EXPECT_GE(exporter.passCount(), c.passes);
        EXPECT_LE(mostFramesInAPass, TDMovieExporter::kFramesPerPass);
        ASSERT_FALSE(recorder.progresses.empty());
        EXPECT_DOUBLE_EQ(recorder.progresses.back(), 1.0);

        const MovieProbe probe = MovieProbe::of(path);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.trackKinds, (std::vector<QString>{"video", "sound"}));
        EXPECT_EQ(probe.videoCodec, "h264");
        EXPECT_EQ(probe.videoTimeScale, 600);
        EXPECT_EQ(probe.videoProfile, "High");
        EXPECT_EQ(probe.pixelFormat, "yuv420p");
        EXPECT_EQ(probe.soundCodec, "aac");
        EXPECT_EQ(probe.soundSampleRate, 44100);
        EXPECT_EQ(probe.soundTimeScale, 44100);
        ASSERT_EQ(probe.framePts.size(), c.frames);
        for (size_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(probe.framePts[i], int64_t(40 * i)) << "frame " << i;
        EXPECT_EQ(probe.framePts.back(), c.last);
        EXPECT_NEAR(probe.videoDuration, c.seconds, 1.0 / 600);
        EXPECT_EQ(probe.videoStart, 0.0) << "the picture starts with the sound";
        // The sound runs to the movie's end, at most two packets and the encoder's priming past.
        EXPECT_GE(probe.soundDuration, c.seconds - 1e-3);
        EXPECT_LE(probe.soundDuration, c.seconds + (2 * 1024 + 1024) / 44100.0);
    }
}

// A slow disk holds the export back, never the windows: while the encoder cannot write, the
// main loop goes on and no more frames are drawn than the encoder has room for; once it can,
// the movie is finished whole.
TEST_F(TDMovieExporterTest, AnEncoderThatFallsBehindNeverHoldsTheMainLoop)
{
    compose(2.0);
    std::promise<void> taken;
    std::atomic<bool> holding{false};
    std::atomic<int> turnsWhileHeld{0};
    std::thread disk([&] {
        auto held = exporter.holdEncoder();
        holding = true;
        taken.set_value();
        for (int i = 0; i < 1000 && turnsWhileHeld < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        holding = false;
    });
    taken.get_future().wait();
    double drawnWhileHeld = 0;
    QTimer turn;
    turn.setInterval(5);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!holding)
            return;
        ++turnsWhileHeld;
        drawnWhileHeld = exporter.nextStamp();
    });
    turn.start();
    const QString path = dir.filePath("out.mov");
    const bool exported = exportTo(path);
    disk.join();
    ASSERT_TRUE(exported) << exporter.errorString().toStdString();
    EXPECT_GE(turnsWhileHeld, 20);
    // One frame taken by the encoder, the queue's waiting, one drawn before the wait was seen.
    EXPECT_LE(std::lround(drawnWhileHeld * 15), 1 + long(ExportEncoder::kFramesInFlight) + 1);
    EXPECT_TRUE(recorder.message.isNull());
    EXPECT_EQ(MovieProbe::of(path).framePts.size(), 30u);
}

TEST_F(TDMovieExporterTest, CancelKeepsAPlayableShorterMovieAndTheNextExportStartsOver)
{
    compose(2.0);
    const QString path = dir.filePath("out.mov");
    recorder.onCompleted = {};
    ASSERT_TRUE(exporter.exportMovie(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.progresses.size() >= 4; }, 30000));
    exporter.cancel();
    exporter.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.completed == 1; }, 30000));
    EXPECT_EQ(recorder.message, "canceled");
    EXPECT_TRUE(exporter.isCanceled());
    MovieProbe probe = MovieProbe::of(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_GE(probe.framePts.size(), 4u);
    EXPECT_LT(probe.framePts.size(), 30u);
    EXPECT_EQ(probe.soundCodec, "aac");

    recorder = Recorder{};
    ASSERT_TRUE(exportTo(path));
    EXPECT_FALSE(exporter.isCanceled());
    EXPECT_TRUE(recorder.message.isNull());
    probe = MovieProbe::of(path);
    ASSERT_EQ(probe.framePts.size(), 30u);
    EXPECT_EQ(probe.framePts.front(), 0);
}

// A movie already at the path survives every export that does not finish: refused at set-up
// (no sound), or failing while it is written (the disk fills).
TEST_F(TDMovieExporterTest, AnExportThatFailsKeepsTheOldMovie)
{
    const QString path = dir.filePath("old.mov");
    ASSERT_TRUE(writeBytes(path, "the family's last movie"));

    compose(2.0, false);
    EXPECT_FALSE(exporter.exportMovie(path));
    EXPECT_EQ(recorder.started, 0);
    EXPECT_EQ(recorder.completed, 0);
    EXPECT_TRUE(log.contains("Have audio: NO"));

    compose(2.0);
    {
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(exportTo(path));
    }
    EXPECT_EQ(recorder.started, 1);
    EXPECT_FALSE(recorder.message.isEmpty());
    EXPECT_NE(recorder.message, "canceled");
    EXPECT_EQ(readBytes(path), "the family's last movie");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"old.mov", "source.mov"}));
}

// A cancel over a movie the family already has keeps that movie; the shorter one is left only
// where there was none (above).
TEST_F(TDMovieExporterTest, ACancelledExportKeepsTheMovieAlreadyThere)
{
    const QString path = dir.filePath("old.mov");
    ASSERT_TRUE(writeBytes(path, "the family's last movie"));
    compose(2.0);
    ASSERT_TRUE(exporter.exportMovie(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.progresses.size() >= 4; }, 30000));
    exporter.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.completed == 1; }, 30000));
    EXPECT_EQ(recorder.message, "canceled");
    EXPECT_TRUE(exporter.isCanceled());
    EXPECT_EQ(readBytes(path), "the family's last movie");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"old.mov", "source.mov"}));
}

// An export killed mid-way leaves its unfinished file; the next export, under any name, removes
// it, and leaves alone the file of a writer still at work and another program's unfinished file
// that no movie reader can open.
TEST_F(TDMovieExporterTest, TheNextExportRemovesWhatAKilledOneLeft)
{
    compose(2.0);
    const QString killed = dir.filePath("Killed.mov");
    ASSERT_NO_FATAL_FAILURE(killExportTo(killed));
    ASSERT_TRUE(QFileInfo::exists(MovieWriter::partialPath(killed)));
    ASSERT_TRUE(writeBytes(dir.filePath("download.partial"), "another program's"));

    MovieWriter::Settings settings;
    settings.frameSize = QSize(160, 120);
    settings.sound = MovieWriter::Sound::None;
    auto other = MovieWriter::create(dir.filePath("Other.mov"), settings);
    ASSERT_TRUE(other);
    ASSERT_TRUE(QFileInfo::exists(MovieWriter::partialPath(dir.filePath("Other.mov"))));

    compose(0.3);
    ASSERT_TRUE(exportTo(dir.filePath("New.mov")));
    EXPECT_TRUE(recorder.message.isNull());
    EXPECT_FALSE(QFileInfo::exists(MovieWriter::partialPath(killed)));
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(MovieWriter::partialPath(dir.filePath("Other.mov"))));
    EXPECT_EQ(readBytes(dir.filePath("download.partial")), "another program's");
    EXPECT_EQ(MovieProbe::of(dir.filePath("New.mov")).framePts.size(), 5u);
}

// The program remembers where its last export went: a killed export's unfinished file there
// goes at the next start, even when no export follows, and nothing else in that folder does.
TEST_F(TDMovieExporterTest, TheNextStartRemovesWhatAKilledExportLeft)
{
    compose(2.0);
    const QString killed = dir.filePath("Killed.mov");
    ASSERT_NO_FATAL_FAILURE(killExportTo(killed));
    const QString partial = MovieWriter::partialPath(killed);
    ASSERT_TRUE(QFileInfo::exists(partial));
    ASSERT_TRUE(writeBytes(dir.filePath("download.partial"), "another program's"));

    TDMovieExporter::clearLastExportLeftover();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("download.partial")));
}

TEST_F(TDMovieExporterTest, ReplacesAnExistingMovie)
{
    const QString path = dir.filePath("old.mov");
    ASSERT_TRUE(writeBytes(path, "the family's last movie"));
    compose(0.3);
    ASSERT_TRUE(exportTo(path));
    EXPECT_EQ(MovieProbe::of(path).framePts.size(), 5u);
}

} // namespace

// The disk's own reason for a failed export reaches the caller in words, whether the movie
// cannot even be started or the disk gives out part-way.
TEST_F(TDMovieExporterTest, AFailedExportSaysWhatTheDiskSaid)
{
    compose(2.0);
    const QString folder = dir.filePath("disk");
    const TmpfsMount disk(folder, "size=1m");
    REQUIRE_MOUNT(disk);
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(exporter.exportMovie(folder + "/movie.mov"));
    EXPECT_EQ(exporter.failureCause(), QStringLiteral("the disk is read-only"));

    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, "size=16k"), 0);
    ASSERT_TRUE(exportTo(folder + "/movie.mov"));
    EXPECT_FALSE(recorder.message.isEmpty());
    EXPECT_EQ(exporter.failureCause(), QStringLiteral("the disk is full"));

    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, "size=16m"), 0);
    ASSERT_TRUE(exportTo(folder + "/movie.mov"));
    EXPECT_TRUE(recorder.message.isNull());
    EXPECT_EQ(exporter.failureCause(), QString());
}
