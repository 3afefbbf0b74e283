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
#include <cmath>
#include <thread>

namespace {

CaptureDevice lavfi(const char *identifier, const char *graph)
{
    return CaptureDevice{QString::fromLatin1(identifier), QString::fromLatin1(identifier),
                         {QStringLiteral("lavfi"), QString::fromLatin1(graph), {}}};
}

// A camera of 15 frames a second whose left half flashes white for 0.2 s at the start of every
// second of its clock, and a microphone that beeps at the same instants of its own. Half a
// picture, since a face is tinted by its mean colour, so a picture all of one colour shows as
// the key alone. The two stand-ins start their clocks as they open, a few milliseconds apart
// either way, which is the spread of what is measured below.
const CaptureDevice kFlashingCamera =
    lavfi("flash", "color=c=black:s=320x240:r=15[dark];color=c=white:s=160x240:r=15[light];"
                   "[dark][light]overlay=x=0:y=0:enable='lt(mod(t,1),0.2)',format=yuv420p,realtime");
const CaptureDevice kBeepingMicrophone =
    lavfi("beep", "aevalsrc='if(lt(mod(t,1),0.2),0.8*sin(2*PI*1000*t),0)':s=44100:c=stereo,arealtime");

double brightness(const QImage &frame, const QRect &area)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

// Seconds at which the picture turns from dark to light, between `from` and `to` of the movie:
// light when `left` is much brighter than `right`.
std::vector<double> flashes(const QString &path, const QRect &left, const QRect &right, double from, double to)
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
        const QImage frame = reader->frameAt(t + 1e-4);
        const bool light = brightness(frame, left) - brightness(frame, right) > 100;
        if (light && dark)
            onsets.push_back(t);
        dark = !light;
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
            const float level = std::abs(chunk[size_t(i)]);
            if (level <= 0.2f)
                continue;
            if (position + i - lastLoud > int64_t(0.3 * 44100))
                onsets.push_back(double(position + i) / 44100);
            lastLoud = position + i;
        }
    }
    return onsets;
}

// Beep minus flash for every flash that has a beep within half a second.
std::vector<double> offsets(const std::vector<double> &flashTimes, const std::vector<double> &beepTimes)
{
    std::vector<double> found;
    for (double flash : flashTimes) {
        for (double beep : beepTimes)
            if (std::abs(beep - flash) < 0.5)
                found.push_back(beep - flash);
    }
    return found;
}

class SoundAndPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        story = makeStory(dir.filePath(QStringLiteral("stories")), {QStringLiteral("Hazel")}, {{QStringLiteral("Hazel")}});
        const QString script = dir.filePath(QStringLiteral("page.xml"));
        // The face, cut out of the whole camera picture, fills the middle of the page: so the
        // page shows the camera's flashes.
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
        TDRecorder recorder(false, TDRecorder::Devices::fixed({kFlashingCamera}, {kBeepingMicrophone}));
        recorder.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.state() == TDRecorder::Streaming; }, 10000));
        ASSERT_TRUE(recorder.record(project->recordPathForScene(page())));
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        recorder.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.state() == TDRecorder::Streaming; }, 10000));
        recorder.cancel();
        recorder.waitUntilFinished();
        ASSERT_TRUE(recorder.movieError().isEmpty()) << recorder.movieError().toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<TDStory> story;
    std::unique_ptr<TDProject> project;
};

}

// In the page's movie every flash has its beep within one camera frame.
TEST_F(SoundAndPicture, ThePageMovieKeepsFlashAndBeepWithinACameraFrame)
{
    record();
    const QString path = project->recordPathForScene(page());
    const std::vector<double> found =
        offsets(flashes(path, QRect(40, 80, 80, 80), QRect(200, 80, 80, 80), 0, 1e9), beeps(path, 0, 1e9));
    ASSERT_GE(found.size(), 3u);
    // Measured over runs: -37 to +23 ms, the stand-ins opening a little apart.
    for (double offset : found)
        EXPECT_LE(std::abs(offset), 1.0 / 15 + 1e-3) << "beep - flash: " << offset * 1000 << " ms";
}

// Published, the page keeps them within one frame of the movie (1/15 s).
TEST_F(SoundAndPicture, AnExportKeepsFlashAndBeepWithinAnOutputFrame)
{
    record();
    // The face: the whole camera picture, in every frame of the take.
    QList<TDFace> track;
    for (int i = 0; i < 15 * 5; ++i) {
        TDFace face;
        face.setStamp(i / 15.0);
        face.setHasFace(true);
        face.setPt1(QPointF(0, 1));
        face.setPt2(QPointF(0, 0));
        face.setPt3(QPointF(1, 1));
        face.setPt4(QPointF(1, 0));
        track.append(face);
    }
    page().faceProfile().setFilePath(project->faceProfilePathForScene(page()));
    page().faceProfile().setFaces(track);
    ASSERT_TRUE(page().faceProfile().save());
    project->compositeMovie();
    ASSERT_TRUE(project->movie());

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
    ASSERT_TRUE(exporter.exportMovie(path)) << exporter.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.completed; }, 200000));
    ASSERT_TRUE(done.message.isNull()) << done.message.toStdString();

    const QSize size = MovieProbe::of(path).opened ? VideoFrameReader::open(path)->outputSize() : QSize();
    ASSERT_FALSE(size.isEmpty());
    // The two halves of the face, drawn in the middle half of the page.
    const int w = size.width(), h = size.height();
    const QRect left(w * 5 / 16, h * 7 / 16, w / 8, h / 8), right(w * 9 / 16, h * 7 / 16, w / 8, h / 8);
    const double from = page().startStamp(), to = page().endStamp();
    const std::vector<double> found = offsets(flashes(path, left, right, from, to), beeps(path, from, to));
    ASSERT_GE(found.size(), 3u);
    // Measured over runs: -37 to +23 ms.
    for (double offset : found)
        EXPECT_LE(std::abs(offset), 1.0 / 15 + 1e-3) << "beep - flash: " << offset * 1000 << " ms";
}
