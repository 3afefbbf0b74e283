#include "platform/AppPaths.h"
#include "platform/movie/SoundReader.h"
#include "platform/movie/VideoFrameReader.h"
#include "project/TDMovieExporter.h"
#include "project/TDProject.h"
#include "recording/TDRecorder.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/project/ProjectFixtures.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieProbe.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <thread>

namespace {

constexpr QSize kCameraSize(320, 240);
constexpr int kTimeBits = 5;

CaptureDevice lavfi(const char *identifier, const QString &graph)
{
    return CaptureDevice{QString::fromLatin1(identifier), QString::fromLatin1(identifier),
                         {QStringLiteral("lavfi"), graph, {}}};
}

// Where the camera picture carries what is measured, in its own pixels: the flash, and the
// bits of each frame's number within its second. Inside the face mask, so the published page
// shows them too.
const QRect kFlashArea(100, 100, 40, 40);
QRect bitArea(int bit)
{
    return QRect(176, 84 + 20 * bit, 32, 14);
}

// The two stand-ins share one clock: each stamps its media from the wall clock, anchored once
// at its first frame (the camera's on a whole frame of the wall clock's seconds), and draws
// from those stamps. The camera's left half flashes white for 0.2 s after every second of the
// wall clock and a bar code gives each frame's number within its second; the microphone beeps
// at the same instants. So when each device opens, or how late a busy machine lets it
// deliver, moves nothing that is measured.
CaptureDevice flashingCamera(int rate)
{
    QString graph = QStringLiteral("color=c=black:s=320x240:r=%1,realtime,"
                                   "setpts='if(eq(N,0),floor(RTCTIME*%1/1000000),PREV_OUTPTS+1)',"
                                   "drawbox=x=0:y=0:w=160:h=240:c=white:t=fill:enable='lt(mod(t,1),0.2)'")
                        .arg(rate);
    for (int bit = 0; bit < kTimeBits; ++bit) {
        const QRect area = bitArea(bit);
        graph += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:c=white:t=fill:"
                                "enable='gte(mod(floor(floor(mod(t,1)*%5+0.5)/%6),2),1)'")
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height())
                     .arg(rate)
                     .arg(1 << bit);
    }
    return lavfi("flash", graph + QStringLiteral(",format=yuv420p"));
}

CaptureDevice beepingMicrophone()
{
    const QString beep = QStringLiteral("if(lt(mod(t,1),0.2),0.8*sin(2*PI*1000*mod(t,1)),0)");
    return lavfi("beep", QStringLiteral("aevalsrc=0:s=44100:c=stereo:n=441,arealtime,"
                                        "asetpts='if(eq(N,0),floor(RTCTIME*44100/1000000),PREV_OUTPTS+441)',"
                                        "aeval='%1|%1':c=same")
                             .arg(beep));
}

double brightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

// Where the camera picture lies in a frame of the movie: all of it (a page movie) or the
// page's face rectangle (a published page).
struct Placement {
    QRectF picture;
    QRect map(const QRect &area) const
    {
        const double sx = picture.width() / kCameraSize.width(), sy = picture.height() / kCameraSize.height();
        // The middle of each area, where compression leaves the edges alone.
        return QRectF(picture.x() + (area.x() + area.width() / 4.0) * sx, picture.y() + (area.y() + area.height() / 4.0) * sy,
                      area.width() / 2.0 * sx, area.height() / 2.0 * sy)
            .toAlignedRect();
    }
};

bool light(const QImage &frame, const QRect &area)
{
    // Dark is black, or the grey a tint lifts it to; light is white.
    return brightness(frame, area) > 192;
}

// How long before `t` the frame showing then was shown first; 0 for times on a frame.
using Hold = std::function<double(double t)>;

// The instants, in seconds of the movie, at which the camera's flashes began: the first light
// frame of each, less its time within its second that its bar code gives and how long it had
// been showing.
std::vector<double> flashes(const QString &path, const Placement &placement, int rate, double from, double to,
                            const Hold &hold = [](double) { return 0.0; })
{
    std::vector<double> onsets;
    // In presentation order: the export's frames come predicted from later ones.
    std::vector<double> times = MovieProbe::of(path).frameTimes;
    std::sort(times.begin(), times.end());
    auto reader = VideoFrameReader::open(path);
    if (!reader)
        return onsets;
    bool dark = false;
    for (double t : times) {
        if (t < from || t >= to)
            continue;
        const QImage frame = reader->frameAt(t + 1e-4).convertToFormat(QImage::Format_RGB32);
        const bool lit = light(frame, placement.map(kFlashArea));
        if (lit && dark) {
            int number = 0;
            for (int bit = 0; bit < kTimeBits; ++bit)
                if (light(frame, placement.map(bitArea(bit))))
                    number |= 1 << bit;
            onsets.push_back(t - double(number) / rate - hold(t));
        }
        dark = !lit;
    }
    return onsets;
}

// Seconds at which the sound turns loud after at least 0.3 s of quiet, between `from` and `to`.
std::vector<double> beeps(const QString &path, double from, double to)
{
    std::vector<double> onsets;
    auto sound = SoundReader::open(path, SoundFormat{44100, 1});
    if (!sound)
        return onsets;
    sound->seek(from);
    std::vector<float> chunk(4096);
    float *planes[1] = {chunk.data()};
    int64_t position = std::llround(from * 44100);
    // The start counts as loud, so a beep in progress there is no onset; the encoder's faint
    // pre-echo before a beep does not count.
    int64_t lastLoud = position;
    for (int got; position < to * 44100 && (got = sound->read(planes, int(chunk.size()))) > 0; position += got) {
        for (int i = 0; i < got; ++i) {
            if (std::abs(chunk[size_t(i)]) <= 0.2f)
                continue;
            if (position + i - lastLoud > int64_t(0.3 * 44100))
                onsets.push_back(double(position + i) / 44100);
            lastLoud = position + i;
        }
    }
    return onsets;
}

// Beep minus flash, in milliseconds, for every flash that has a beep within half a second.
std::vector<double> offsets(const std::vector<double> &flashTimes, const std::vector<double> &beepTimes)
{
    std::vector<double> found;
    for (double flash : flashTimes)
        for (double beep : beepTimes)
            if (std::abs(beep - flash) < 0.5)
                found.push_back((beep - flash) * 1000);
    return found;
}

// Every processor busy at normal priority, as a machine doing other work is.
class BusyMachine
{
public:
    explicit BusyMachine(bool busy)
    {
        if (!busy)
            return;
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct Take {
    int rate;
    bool loaded;
};

// What the test lists show for each take.
void PrintTo(const Take &take, std::ostream *out)
{
    *out << take.rate << " frames a second, " << (take.loaded ? "busy" : "quiet");
}

class SoundAndPicture : public ::testing::TestWithParam<Take>
{
protected:
    // People notice sound early from about 45 ms and late from about 125 ms; each side stays
    // well inside that, so a recording and its export together do too.
    static constexpr double kToleranceMs = 20;

    void SetUp() override
    {
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        story = makeStory(dir.filePath(QStringLiteral("stories")), {QStringLiteral("Hazel")}, {{QStringLiteral("Hazel")}});
        const QString script = dir.filePath(QStringLiteral("page.xml"));
        // The face, cut out of the whole camera picture, fills the middle of the page: so the
        // page shows the camera's flashes and bar code.
        writeBytes(script, "<scene><layer type=\"face\" colorize=\"808080\"/></scene>");
        page().setScriptPath(script);
        page().setDefaultFaceRect(QRectF(0.25, 0.25, 0.5, 0.5));
        project = std::make_unique<TDProject>(dir.filePath(QStringLiteral("Sync")) + QLatin1Char('/'));
        project->setStory(story.get());
    }
    void TearDown() override { AppPaths::setResourcesFolder(QString()); }

    TDRecordScene &page() { return *story->scenes()[0]; }

    // Four and a half seconds of the flashing camera and the beeping microphone, recorded
    // through the capture path into the page's movie.
    void record()
    {
        TDRecorder recorder(false, TDRecorder::Devices::fixed({flashingCamera(GetParam().rate)}, {beepingMicrophone()}));
        recorder.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.state() == TDRecorder::Streaming; }, 20000));
        const int64_t droppedBefore = recorder.framesDropped();
        ASSERT_TRUE(recorder.record(project->recordPathForScene(page())));
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        recorder.stop();
        dropped = recorder.framesDropped() - droppedBefore;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.state() == TDRecorder::Streaming; }, 20000));
        recorder.cancel();
        recorder.waitUntilFinished();
        std::printf("camera frames dropped while recording: %lld\n", static_cast<long long>(dropped));
        ASSERT_TRUE(recorder.movieError().isEmpty()) << recorder.movieError().toStdString();
    }

    // The whole movie, published, with the page's face the whole camera picture throughout.
    QString publish()
    {
        QList<TDFace> track;
        for (int i = 0; i < 30 * 6; ++i) {
            TDFace face;
            face.setStamp(i / 30.0);
            face.setHasFace(true);
            face.setPt1(QPointF(0, 1));
            face.setPt2(QPointF(0, 0));
            face.setPt3(QPointF(1, 1));
            face.setPt4(QPointF(1, 0));
            track.append(face);
        }
        page().faceProfile().setFilePath(project->faceProfilePathForScene(page()));
        page().faceProfile().setFaces(track);
        EXPECT_TRUE(page().faceProfile().save());
        project->compositeMovie();
        EXPECT_TRUE(project->movie());

        struct Done : TDMovieExporterDelegate {
            void movieExportingCompleted(const QString &text) override
            {
                message = text;
                completed = true;
            }
            QString message;
            bool completed = false;
        } done;
        TDMovieExporter exporter;
        exporter.setProject(project.get());
        exporter.setDelegate(&done);
        exporter.setPassMilliseconds(0);
        const QString path = dir.filePath(QStringLiteral("Sync.mov"));
        EXPECT_TRUE(exporter.exportMovie(path)) << exporter.errorString().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 280000));
        EXPECT_TRUE(done.message.isNull()) << done.message.toStdString();
        return path;
    }

    void expectInStep(const char *movie, size_t flashCount, const std::vector<double> &found)
    {
        SCOPED_TRACE(movie);
        if (!found.empty())
            std::printf("beep - flash in %s: %.1f to %.1f ms over %zu flashes\n", movie,
                        *std::min_element(found.begin(), found.end()), *std::max_element(found.begin(), found.end()),
                        found.size());
        // A flash and its beep every second of the take; under load a first or last one may
        // fall outside it. A camera that dropped frames may have lost whole flashes (a flash
        // lasts 0.2 s): then every flash it kept must still come with its beep.
        const size_t least = dropped == 0 ? 3 : std::min<size_t>(3, flashCount);
        EXPECT_GE(flashCount, dropped == 0 ? 3u : 1u) << dropped << " camera frames dropped";
        EXPECT_GE(found.size(), least);
        for (double offset : found)
            EXPECT_LE(std::abs(offset), kToleranceMs) << "beep - flash: " << offset << " ms";
    }

    QTemporaryDir dir;
    int64_t dropped = 0;
    std::unique_ptr<TDStory> story;
    std::unique_ptr<TDProject> project;
};

}

// Every beep within 20 ms of its flash, in the page's movie and in the published movie, from a
// camera of 15 and of 30 frames a second, on a quiet machine and on a busy one.
TEST_P(SoundAndPicture, EveryBeepComesWithItsFlash)
{
    {
        BusyMachine busy(GetParam().loaded);
        ASSERT_NO_FATAL_FAILURE(record());
    }
    const QString take = project->recordPathForScene(page());
    const std::vector<double> recordedFlashes =
        flashes(take, Placement{QRectF(QPointF(0, 0), kCameraSize)}, GetParam().rate, 0, 1e9);
    expectInStep("the page's movie", recordedFlashes.size(), offsets(recordedFlashes, beeps(take, 0, 1e9)));

    QString path;
    {
        BusyMachine busy(GetParam().loaded);
        path = publish();
    }
    ASSERT_FALSE(HasFailure());
    const QSize size = VideoFrameReader::open(path) ? VideoFrameReader::open(path)->outputSize() : QSize();
    ASSERT_FALSE(size.isEmpty());
    // The page's face rectangle, the middle half of the page.
    const Placement published{QRectF(size.width() / 4.0, size.height() / 4.0, size.width() / 2.0, size.height() / 2.0)};
    const double from = page().startStamp(), to = page().endStamp();
    // A frame the camera dropped on a busy machine leaves the one before on screen longer: the
    // picture then was captured that much earlier, by the take, not by the export.
    std::vector<double> taken = MovieProbe::of(take).frameTimes;
    std::sort(taken.begin(), taken.end());
    const Hold held = [&](double t) {
        const auto after = std::upper_bound(taken.begin(), taken.end(), t - from + 1e-4);
        return after == taken.begin() ? 0.0 : std::max(0.0, t - from - *std::prev(after));
    };
    const std::vector<double> exportedFlashes = flashes(path, published, GetParam().rate, from, to, held);
    expectInStep("the published movie", exportedFlashes.size(), offsets(exportedFlashes, beeps(path, from, to)));
}

INSTANTIATE_TEST_SUITE_P(Cameras, SoundAndPicture,
                         ::testing::Values(Take{15, false}, Take{30, false}, Take{15, true}, Take{30, true}),
                         [](const ::testing::TestParamInfo<Take> &info) {
                             return QStringLiteral("%1fps%2").arg(info.param.rate).arg(info.param.loaded ? "Busy" : "Quiet").toStdString();
                         });
