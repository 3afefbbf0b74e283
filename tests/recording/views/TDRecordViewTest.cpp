#include "recording/views/TDRecordView.h"

#include "facetracking/core/FaceTrack5.h"
#include "facetracking/core/FaceTrackProbe.h"
#include "platform/SystemLog.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/support/MovieProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Finds a face in the same place of every frame.
class SteadyFace : public FaceTrackProbe
{
public:
    bool ready() const override { return true; }
    bool follow(TrackFrame &, const std::vector<cv::Mat> &, const std::vector<cv::Mat> &, PointList &) override
    {
        return false;
    }
    bool refine(FaceDetect &, const cv::Mat &, const PointList &, const PointList &tracked, std::vector<double> &sims,
                PointList &refined) override
    {
        sims = {0.1, 0.1, 0.1, 0.1};
        refined = tracked;
        return true;
    }
    std::vector<FaceCandidate> find(FaceDetect &, const cv::Mat &, const DetectionPass &) override
    {
        return {FaceCandidate{cv::Rect(100, 60, 120, 120), 0, {}}};
    }
    bool score(const cv::Mat &, const FaceCandidate &, const std::vector<cv::Point> &, std::vector<double> &sims,
               PointList &displacements) override
    {
        sims = {0.9, 0.9, 0.9, 0.9};
        displacements = PointList(4, cv::Point2f(0, 0));
        return true;
    }
};

std::unique_ptr<TDFaceTracker> steadyTracker()
{
    return std::make_unique<TDFaceTracker>(std::make_unique<FaceTrack5>(std::make_unique<SteadyFace>()),
                                           std::make_shared<cv::Mat>(32, 32, CV_8UC1, cv::Scalar(255)));
}

QImage cameraFrame()
{
    QImage frame(320, 240, QImage::Format_ARGB32);
    frame.fill(QColor(180, 140, 120));
    return frame;
}

TDRecorder::Devices standInDevices()
{
    const CaptureDevice camera{QStringLiteral("lavfi-camera"), QStringLiteral("Stand-in Camera"),
                               {QStringLiteral("lavfi"), QStringLiteral("testsrc2=size=320x240:rate=30,realtime"), {}}};
    const CaptureDevice microphone{QStringLiteral("lavfi-microphone"), QStringLiteral("Stand-in Microphone"),
                                   {QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100,arealtime"), {}}};
    return TDRecorder::Devices::fixed({camera}, {microphone});
}

const char kFaceTarget[] = "<target type=\"face\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/>";
const char kWholePage[] = "<target type=\"rect\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/>";

// Outer page: [process P2, stamp F, face G, image H]; P2's page: [process P1, image C, face D,
// image E]; P1's page: [image A, face B]. Images C and A and stamp F follow the face.
QByteArray nestedPage()
{
    return QByteArray("<scene colorize=\"ff8800\">")
           + "<layer type=\"image\">" + kFaceTarget + "</layer><layer type=\"face\" colorize=\"ff8800\"/>"
           + "<layer type=\"process\">" + kWholePage + "</layer>"
           + "<layer type=\"image\">" + kFaceTarget + "</layer><layer type=\"face\"/><layer type=\"image\"/>"
           + "<layer type=\"process\">" + kWholePage + "</layer>"
           + "<layer type=\"stamp\">" + kFaceTarget + "</layer><layer type=\"face\"/><layer type=\"image\"/>"
           + "</scene>";
}

class TDRecordViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
        const QString script = dir.filePath(QStringLiteral("page.xml"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(nestedPage());
        file.close();
        page.setScriptPath(script);
    }

    const TDRecordScene &innerPage(const TDRecordScene &outer) const
    {
        auto *process = dynamic_cast<TDProcessLayer *>(outer.layers().at(0).get());
        EXPECT_TRUE(process && process->sourceScene() && process->sourceScene()->currentScene());
        return *process->sourceScene()->currentScene();
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    TDRecordScene page;
};

bool fed(const std::unique_ptr<TDLayer> &layer)
{
    if (auto *image = dynamic_cast<TDImageLayer *>(layer.get()))
        return !image->faceImage().isNull() || image->faceInfo().has_value();
    if (auto *face = dynamic_cast<TDFaceLayer *>(layer.get()))
        return !face->faceImage().isNull();
    return false;
}

}

TEST_F(TDRecordViewTest, ContentBoundsAreTheLargestCentred43Rectangle)
{
    TDRecordView view(nullptr, steadyTracker());
    for (const auto &[size, bounds] : {std::pair{QSize(800, 600), QRectF(0, 0, 800, 600)},
                                       std::pair{QSize(1000, 600), QRectF(100, 0, 800, 600)},
                                       std::pair{QSize(800, 700), QRectF(0, 50, 800, 600)}}) {
        view.resize(size);
        EXPECT_EQ(view.contentBounds(), bounds) << size.width() << "x" << size.height();
    }
}

// A frame's face goes into the page's face-carrying layers and one level into its process
// layers; with no recording running no face record is kept.
TEST_F(TDRecordViewTest, TheFaceGoesIntoFaceLayersOneLevelDeep)
{
    TDRecordView view(nullptr, steadyTracker());
    view.resize(640, 480);
    view.setScene(&page);
    ASSERT_EQ(page.layers().size(), 4u);
    EXPECT_EQ(view.faceTracker().colorKey(), page.faceColorKey());
    view.onVideoFrame(cameraFrame(), 0);

    const TDRecordScene &inner = innerPage(page);
    ASSERT_EQ(inner.layers().size(), 4u);
    const TDRecordScene &innermost = innerPage(inner);
    struct Row {
        const char *layer;
        const std::unique_ptr<TDLayer> &of;
        bool fed;
    };
    for (const Row &row : {Row{"stamp F", page.layers()[1], true}, Row{"face G", page.layers()[2], true},
                           Row{"plain image H", page.layers()[3], false}, Row{"image C", inner.layers()[1], true},
                           Row{"face D", inner.layers()[2], true}, Row{"plain image E", inner.layers()[3], false},
                           Row{"image A, two levels in", innermost.layers()[0], false},
                           Row{"face B, two levels in", innermost.layers()[1], false}})
        EXPECT_EQ(fed(row.of), row.fed) << row.layer;
    auto *stamp = dynamic_cast<TDImageLayer *>(page.layers()[1].get());
    ASSERT_TRUE(stamp->faceInfo());
    EXPECT_TRUE(stamp->faceInfo()->hasFace());
    EXPECT_EQ(page.faceProfile().faceCount(), 0);

    // Without a page the colour key goes back to none and the page's nodes leave the view.
    view.startAnimation();
    view.setScene(nullptr);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.faceTracker().colorKey(), 0u);
    EXPECT_EQ(page.layers()[0]->graphicLayer()->parent(), nullptr);
    // Shown again, the page keeps its nodes.
    LayerNode *node = page.layers()[0]->graphicLayer();
    view.setScene(&page);
    EXPECT_EQ(page.layers()[0]->graphicLayer(), node);
    EXPECT_NE(node->parent(), nullptr);
}

// A page recorded from the stand-in camera and microphone: one face record per recorded frame,
// stamped as the frame is in the page movie, none before or after the recording.
TEST_F(TDRecordViewTest, RecordsThePagesFaceTrackWhileCapturing)
{
    TDRecordView view(nullptr, steadyTracker(), [] { return std::make_unique<TDRecorder>(false, standInDevices()); });
    QWidget preview;
    view.setPreviewView(&preview);
    view.resize(640, 480);
    view.setScene(&page);
    view.startAnimation();
    EXPECT_FALSE(view.startCapture(dir.filePath(QStringLiteral("0.mov")))) << "no recorder runs";

    view.start();
    TDRecorder *recorder = view.recorder();
    view.start();
    EXPECT_EQ(view.recorder(), recorder) << "a second start runs no second recorder";
    EXPECT_FALSE(preview.isHidden());
    // The waits bound a hang; how soon things happen is the machine's business.
    constexpr int kPatience = 30000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->state() == TDRecorder::Streaming; }, kPatience));
    QTest::qWait(300);
    EXPECT_EQ(page.faceProfile().faceCount(), 0);

    const QString moviePath = dir.filePath(QStringLiteral("0.mov"));
    QString error;
    ASSERT_TRUE(view.startCapture(moviePath, &error)) << qPrintable(error);
    // The request is taken up at the recorder's next turn, after the movie is opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isCapturing(); }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.faceProfile().faceCount() >= 30; }, kPatience));
    EXPECT_TRUE(view.isCapturing());
    view.stopCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->state() == TDRecorder::Streaming; }, kPatience));
    const qsizetype recorded = page.faceProfile().faceCount();
    QTest::qWait(200);
    EXPECT_EQ(page.faceProfile().faceCount(), recorded) << "no records after the stop";
    EXPECT_EQ(view.cameraImage().size(), QSize(320, 240));
    view.stop();
    EXPECT_FALSE(view.recorder());
    EXPECT_TRUE(preview.isHidden());

    const QList<TDFace> faces = page.faceProfile().faces();
    const MovieProbe movie = MovieProbe::of(moviePath);
    ASSERT_TRUE(movie.opened);
    ASSERT_GE(faces.size(), 30);
    ASSERT_EQ(size_t(faces.size()), movie.frameTimes.size());
    EXPECT_EQ(faces.front().stamp(), 0);
    for (qsizetype i = 0; i < faces.size(); ++i) {
        EXPECT_TRUE(faces[i].hasFace()) << i;
        EXPECT_NEAR(faces[i].stamp(), movie.frameTimes[size_t(i)], 1e-6) << i;
    }

    // The page was drawn meanwhile with the face in it.
    const QImage drawn = view.renderPage();
    EXPECT_EQ(drawn.size(), QSize(640, 480));
}

TEST_F(TDRecordViewTest, StoppingARecordingRemovesOnlyThePagesThumbnail)
{
    QTemporaryDir thumbnails;
    auto touch = [&](const QString &name) {
        QFile file(thumbnails.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    struct Case {
        const char *script;
        const char *removed; // nullptr: nothing
    };
    for (const Case &c : {Case{"page3.xml", "page3.xml.png"}, Case{"../page3.xml", nullptr}, Case{"pages/page3.xml", nullptr}}) {
        SCOPED_TRACE(c.script);
        touch(QStringLiteral("page3.xml.png"));
        touch(QStringLiteral(".png"));
        TDRecordScene other;
        other.setScriptPath(QString::fromLatin1(c.script));
        TDRecordView view(nullptr, steadyTracker());
        view.setThumbnailsFolder(thumbnails.path());
        view.setScene(&other);
        view.stopCapture();
        EXPECT_EQ(QFile::exists(thumbnails.filePath(QStringLiteral("page3.xml.png"))), c.removed == nullptr);
        EXPECT_TRUE(QFile::exists(thumbnails.filePath(QStringLiteral(".png"))));
        view.setScene(nullptr);
    }
}

// The page is replaced and advanced on the main thread while frames arrive on another, as the
// recorder delivers them: no frame ever meets a page half replaced. Run in the thread-checking
// tree too.
TEST_F(TDRecordViewTest, PagesReplacedWhileFramesArrive)
{
    TDRecordScene second;
    second.setScriptPath(page.scriptPath());
    TDRecordView view(nullptr, steadyTracker());
    view.resize(320, 240);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread recorderThread([&] {
        const QImage frame = cameraFrame();
        while (!done) {
            view.onVideoFrame(frame, 0);
            ++frames;
        }
    });
    TDRecordScene *pages[] = {&page, &second, nullptr};
    for (int i = 0; i < 60 || frames < 20; ++i) {
        view.setScene(pages[i % 3]);
        view.startAnimation();
        QTest::qWait(5);
    }
    done = true;
    recorderThread.join();
    view.setScene(nullptr);
    EXPECT_GE(frames.load(), 20);
}

namespace {
// Frames the size of a 640 by 480 page, transparent but for a square of `side` at each of
// `corners` (one frame per point), saved as `folder`/`base`0001.png and on.
void writeSpotFrames(const QString &folder, const QString &base, const std::vector<QPoint> &corners, int side = 16)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (std::size_t i = 0; i < corners.size(); ++i) {
        QImage frame(640, 480, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter(&frame).fillRect(QRect(corners[i], QSize(side, side)), QColor(200, 80, 20));
        ASSERT_TRUE(frame.save(folder + QStringLiteral("/%1%2.png").arg(base).arg(int(i) + 1, 4, 10, QLatin1Char('0'))));
    }
}

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    return area;
}

// A page of `layers`, its script written at `script`.
std::unique_ptr<TDRecordScene> pageAt(const QString &script, const QByteArray &layers)
{
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("<scene>" + layers + "</scene>");
    file.close();
    auto scene = std::make_unique<TDRecordScene>();
    scene->setScriptPath(script);
    return scene;
}

// Counts what the view draws, and where.
class DrawCountingView : public TDRecordView
{
public:
    using TDRecordView::TDRecordView;
    int draws = 0;
    QRegion drawn;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++draws;
        drawn += event->region();
        TDRecordView::paintEvent(event);
    }

public:
    // Shows the page and lets its first draws pass, so what is counted after is its ticks' own.
    bool startCounting(TDRecordScene *scene)
    {
        draws = 0;
        setScene(scene);
        startAnimation();
        const bool started = QTest::qWaitFor([&] { return draws >= 2; }, 30000);
        draws = 0;
        return started;
    }
};
}

// The page clock draws what a tick changed: nothing on a still page until a camera frame brings
// a face, nor on one whose artwork lies inside a process layer (which asks for redisplay at
// every tick but draws nothing of its own), and on a page where a cloud drifts only the cloud's
// part of the view, where a star twinkles on a stamp layer the size of the page only the star's,
// where leaves fall on full-page frames only where the frames paint.
TEST_F(TDRecordViewTest, TheClockDrawsOnlyWhatChanged)
{
    auto pageOf = [&](const char *name, const QByteArray &layers) {
        const QString script = dir.filePath(QString::fromLatin1(name));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<scene>" + layers + "</scene>");
        file.close();
        auto scene = std::make_unique<TDRecordScene>();
        scene->setScriptPath(script);
        return scene;
    };
    const QByteArray background = QByteArray("<layer type=\"image\">") + kWholePage + "</layer>";
    auto still = pageOf("still.xml", background + "<layer type=\"face\"/>");
    auto hosted = pageOf("hosted.xml", background + "<layer type=\"process\">" + kWholePage + "</layer>");
    auto drifting = pageOf("drifting.xml", background + "<layer type=\"image\"><target type=\"rect\" x1=\"0\" y1=\"0.8\" "
                                                        "x2=\"0.2\" y2=\"1\"/><anim type=\"linear\" target=\"x1\" start=\"0\" "
                                                        "end=\"30\" from=\"0\" to=\"0.8\"/><anim type=\"linear\" target=\"x2\" "
                                                        "start=\"0\" end=\"30\" from=\"0.2\" to=\"1\"/></layer>");
    // A star in the top left corner twinkling through two frames, on a stamp layer the size of the page.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("twinkle_files")));
    for (int frame : {1, 2}) {
        QImage star(24, 24, QImage::Format_ARGB32);
        star.fill(frame == 1 ? Qt::yellow : Qt::white);
        ASSERT_TRUE(star.save(dir.filePath(QStringLiteral("twinkle_files/star%1.png").arg(frame, 4, 10, QLatin1Char('0')))));
    }
    auto twinkle = pageOf("twinkle.xml", background + "<layer type=\"stamp\"><source base=\"star\" start=\"1\" end=\"2\" "
                                                      "ext=\"png\" delay=\"100\"/><size height=\"0.05\"/><pin sx=\"0.5\" "
                                                      "sy=\"0.5\" dx=\"0.1\" dy=\"0.1\"/></layer>");
    // Two frames the size of the page, each with a leaf in another corner.
    writeSpotFrames(dir.filePath(QStringLiteral("leaves_files")), QStringLiteral("leaf"), {{20, 20}, {600, 440}});
    auto leaves = pageOf("leaves.xml", background + "<layer type=\"image\"><source base=\"leaf\" start=\"1\" end=\"2\" "
                                                    "ext=\"png\" delay=\"100\"/>" + kWholePage + "</layer>");
    std::vector<std::unique_ptr<TDRecordScene>> dusks; // made below; the view holds the one it shows
    DrawCountingView view(nullptr, steadyTracker());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // A new page is drawn whole by the paint it asks for and by its first tick, which may come
    // late on a busy machine: the counting starts once those are drawn.
    constexpr int kPatience = 30000;
    auto quietFor300ms = [&] {
        view.draws = 0;
        QTest::qWait(300);
        return view.draws == 0;
    };
    view.draws = 0;
    view.setScene(still.get());
    view.startAnimation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws > 0; }, kPatience));
    EXPECT_TRUE(QTest::qWaitFor(quietFor300ms, kPatience)) << "nothing on a still page moved";
    view.draws = 0;
    view.onVideoFrame(cameraFrame(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.draws > 0; }, kPatience)) << "the face is drawn at the next tick";

    view.draws = 0;
    view.setScene(hosted.get());
    view.startAnimation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws > 0; }, kPatience));
    EXPECT_TRUE(QTest::qWaitFor(quietFor300ms, kPatience)) << "nothing inside the process layer moved";

    // What a page that keeps changing draws over a few ticks, once it has been drawn whole.
    auto drawnOver = [&](TDRecordScene &scene) {
        view.draws = 0;
        view.setScene(&scene);
        view.startAnimation();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.draws >= 2; }, kPatience));
        view.draws = 0;
        view.drawn = QRegion();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.draws > 3; }, kPatience)) << "drawn at every change";
        return view.drawn;
    };
    const QRect area = drawnOver(*drifting).boundingRect();
    EXPECT_LT(area.width() * area.height(), 640 * 480 / 10) << "only around the cloud, in the bottom fifth";
    EXPECT_GT(area.top(), 480 * 3 / 4);
    const QRect star = drawnOver(*twinkle).boundingRect();
    EXPECT_TRUE(QRect(0, 0, 640 / 5, 480 / 5).contains(star))
        << "only around the twinkling star: " << star.width() << "x" << star.height();
    const QRegion fallen = drawnOver(*leaves);
    EXPECT_LT(areaOf(fallen), 640 * 480 / 20) << "only around the two leaves, not the page between them";
    EXPECT_TRUE(fallen.contains(QPoint(28, 28)) && fallen.contains(QPoint(608, 448)));

    // A dusk over the whole page: drawn again when its shade changes on screen, not at every tick.
    // A fade to 0.02 over 300 s passes 5 of the painter's 256 steps, one to 1 over 30 s all of them.
    auto atMostOnceIn300ms = [&] {
        view.draws = 0;
        QTest::qWait(300);
        return view.draws <= 1;
    };
    for (const char *to : {"0.02", "1"}) {
        SCOPED_TRACE(to);
        const bool slow = QByteArray(to) == "0.02";
        auto &dusk = dusks.emplace_back(pageOf("dusk.xml", background + "<layer type=\"image\">" + kWholePage +
                                                               "<effect type=\"map\" alpha=\"0\"/><anim type=\"linear\" "
                                                               "target=\"alpha\" start=\"0\" end=\"" +
                                                               (slow ? "300" : "30") + "\" from=\"0\" to=\"" + to +
                                                               "\"/></layer>"));
        view.draws = 0;
        view.setScene(dusk.get());
        view.startAnimation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws >= 2; }, kPatience));
        view.draws = 0;
        if (slow) {
            EXPECT_TRUE(QTest::qWaitFor(atMostOnceIn300ms, kPatience)) << "a slow fade is not drawn at every tick";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return view.draws > 3; }, kPatience)) << "a quicker fade keeps drawing";
        }
    }
}

// What the clock draws part by part, tick after tick, adds up to the page drawn whole: no trail of
// a moving picture is left behind, wherever several parts are drawn at once.
TEST_F(TDRecordViewTest, ThePartsDrawnTickByTickAddUpToThePageDrawnWhole)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("moving_files")));
    QImage sky(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < sky.height(); ++y) {
        for (int x = 0; x < sky.width(); ++x)
            sky.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    }
    ASSERT_TRUE(sky.save(dir.filePath(QStringLiteral("moving_files/sky.png"))));
    QImage cloud(128, 96, QImage::Format_ARGB32);
    cloud.fill(QColor(255, 255, 255, 160));
    ASSERT_TRUE(cloud.save(dir.filePath(QStringLiteral("moving_files/cloud.png"))));
    // Leaves falling on frames the size of the page, each frame's leaves elsewhere.
    writeSpotFrames(dir.filePath(QStringLiteral("moving_files")), QStringLiteral("leaf"),
                    {{30, 40}, {300, 200}, {310, 330}, {90, 400}, {500, 60}}, 24);
    // One cloud crosses the top, the other goes down the left side, fading in.
    const QString script = dir.filePath(QStringLiteral("moving.xml"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("<scene><layer type=\"image\"><source file=\"sky.png\"/>") + kWholePage + "</layer>"
               "<layer type=\"image\"><source file=\"cloud.png\"/><target type=\"rect\" x1=\"0\" y1=\"0\" x2=\"0.2\" y2=\"0.2\"/>"
               "<anim type=\"linear\" target=\"x1\" start=\"0\" end=\"1.5\" from=\"0\" to=\"0.8\"/>"
               "<anim type=\"linear\" target=\"x2\" start=\"0\" end=\"1.5\" from=\"0.2\" to=\"1\"/></layer>"
               "<layer type=\"image\"><source file=\"cloud.png\"/><target type=\"rect\" x1=\"0\" y1=\"0.3\" x2=\"0.2\" y2=\"0.5\"/>"
               "<anim type=\"linear\" target=\"y1\" start=\"0\" end=\"1.5\" from=\"0.3\" to=\"0.8\"/>"
               "<anim type=\"linear\" target=\"y2\" start=\"0\" end=\"1.5\" from=\"0.5\" to=\"1\"/>"
               "<anim type=\"linear\" target=\"alpha\" start=\"0\" end=\"1.5\" from=\"0.2\" to=\"1\"/></layer>"
               "<layer type=\"image\"><source base=\"leaf\" start=\"1\" end=\"5\" ext=\"png\" delay=\"70\"/>" + kWholePage +
               "</layer></scene>");
    file.close();
    TDRecordScene moving;
    moving.setScriptPath(script);

    DrawCountingView view(nullptr, steadyTracker());
    view.resize(720, 480); // black beside the page
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setScene(&moving);
    view.startAnimation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws > 12; }, 30000));
    view.stopAnimation();
    QTest::qWait(100); // the last tick's part is drawn

    const QImage painted = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), whole.size());
    int off = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = painted.pixel(x, y), b = whole.pixel(x, y);
            off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 2;
        }
    }
    EXPECT_EQ(off, 0) << "pixels that differ from the page drawn whole";
    view.setScene(nullptr);
}

namespace {
// Counts the page clock's ticks, and tells the time of the last.
class TickCountingScene : public TDRecordScene
{
public:
    std::atomic<int> ticks{0};
    std::atomic<double> last{0};
    void update(double time) override
    {
        ++ticks;
        last = time;
        TDRecordScene::update(time);
    }
};

double psnr(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
}

// A sky that zooms slowly behind the page, a fifth of a pixel a tick, changes nothing on screen
// from one tick to the next: the page is drawn again about every other tick, and what is on
// screen stays what the page looks like drawn whole at that moment. A busy machine's late ticks
// each move the page further, so the draws are held to how far it moved: once for every half
// pixel its fastest edge went, and the first and the last.
TEST_F(TDRecordViewTest, ASlowZoomIsDrawnAtAFractionOfTheTicksAndLooksTheSame)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("zoom_files")));
    QImage sky(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < sky.height(); ++y) {
        for (int x = 0; x < sky.width(); ++x)
            sky.setPixel(x, y, x % 37 < 3 && y % 41 < 3 ? qRgb(255, 255, 240) : qRgb(20, 30, 90 + y / 4)); // stars
    }
    ASSERT_TRUE(sky.save(dir.filePath(QStringLiteral("zoom_files/sky.png"))));
    const QString script = dir.filePath(QStringLiteral("zoom.xml"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("<scene><layer type=\"image\"><source file=\"sky.png\"/>") + kWholePage + "</layer>"
               "<layer type=\"process\">" + kWholePage +
               "<anim type=\"linear\" target=\"x1\" start=\"0\" end=\"10\" from=\"-0.12\" to=\"0\"/>"
               "<anim type=\"linear\" target=\"x2\" start=\"0\" end=\"10\" from=\"1.12\" to=\"1\"/>"
               "<anim type=\"linear\" target=\"y1\" start=\"0\" end=\"10\" from=\"-0.2\" to=\"0\"/>"
               "<anim type=\"linear\" target=\"y2\" start=\"0\" end=\"10\" from=\"1.04\" to=\"1\"/></layer></scene>");
    file.close();
    TickCountingScene zoom;
    zoom.setScriptPath(script);

    DrawCountingView view(nullptr, steadyTracker());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setScene(&zoom);
    view.startAnimation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws >= 2 && zoom.ticks > 0; }, 30000));
    view.draws = 0;
    zoom.ticks = 0;
    const double from = zoom.last;
    ASSERT_TRUE(QTest::qWaitFor([&] { return zoom.ticks >= 40; }, 30000));
    view.stopAnimation();
    const int ticks = zoom.ticks, draws = view.draws;
    // The top edge comes 0.2 of the page's 480 pixels in 10 s.
    const double moved = (zoom.last - from) * 0.2 * 480 / 10;
    EXPECT_LE(draws, int(moved / 0.5) + 2) << draws << " draws in " << ticks << " ticks, the page moved " << moved << " px";
    QTest::qWait(100); // the last tick's part is drawn

    const QImage painted = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = view.renderPage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), whole.size());
    // Stars a few pixels wide, nearer or farther by under a pixel: near 34 dB drawn exactly.
    EXPECT_GT(psnr(painted, whole), 28.0) << "the page on screen and drawn whole";
    view.setScene(nullptr);
}

// An evening as a page may have it: a sun going down a third of a pixel a tick, a dusk over the whole
// page darkening slowly. The sun is drawn again only when it lands on other whole pixels, the dusk
// only when it has passed two of the painter's 256 steps; the parts drawn in between keep the
// dusk's shade, so the screen is the page drawn whole with no seam, and a fade that has stopped
// stands at its end.
TEST_F(TDRecordViewTest, ASlowMoveAndASlowFadeAreDrawnWhenThePixelsChange)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("evening_files")));
    // White under a dark dusk: a pixel changes by the most a fade can change it.
    QImage sky(640, 480, QImage::Format_RGB32);
    sky.fill(Qt::white);
    ASSERT_TRUE(sky.save(dir.filePath(QStringLiteral("evening_files/sky.png"))));
    QImage sun(160, 144, QImage::Format_ARGB32);
    sun.fill(QColor(255, 200, 40, 220));
    ASSERT_TRUE(sun.save(dir.filePath(QStringLiteral("evening_files/sun.png"))));
    QImage dusk(640, 480, QImage::Format_RGB32);
    dusk.fill(qRgb(0, 0, 40));
    ASSERT_TRUE(dusk.save(dir.filePath(QStringLiteral("evening_files/dusk.png"))));
    const QByteArray skyLayer = QByteArray("<layer type=\"image\"><source file=\"sky.png\"/>") + kWholePage + "</layer>";
    // 0.25 of 480 pixels in 10 s: 12 a second, 0.3 a tick.
    constexpr double kSunPixelsPerSecond = 12;
    const QByteArray sunLayer = "<layer type=\"image\"><source file=\"sun.png\"/><target type=\"rect\" x1=\"0.1\" y1=\"0.05\" "
                                "x2=\"0.35\" y2=\"0.35\"/><anim type=\"linear\" target=\"y1\" start=\"0\" end=\"10\" from=\"0.05\" "
                                "to=\"0.3\"/><anim type=\"linear\" target=\"y2\" start=\"0\" end=\"10\" from=\"0.35\" to=\"0.6\"/></layer>";
    auto duskLayer = [](const char *from, const char *to, const char *end) {
        return QByteArray("<layer type=\"image\"><source file=\"dusk.png\"/>") + kWholePage + "<effect type=\"map\" alpha=\"" + from
               + "\"/><anim type=\"linear\" target=\"alpha\" start=\"0\" end=\"" + end + "\" from=\"" + from + "\" to=\"" + to
               + "\"/></layer>";
    };
    struct Case {
        const char *name;
        QByteArray layers;
        // At most how many times the view may be drawn in `seconds`; none for no count.
        std::function<double(double seconds)> drawsAtMost;
        double seconds;
    } cases[] = {
        {"a sun going down", skyLayer + sunLayer, [&](double s) { return kSunPixelsPerSecond * s + 2; }, 1.5},
        // 0.075 of opacity a second: two of the painter's 256 steps about ten times a second, one nineteen.
        {"a dusk darkening", skyLayer + duskLayer("0", "0.45", "6"), [](double s) { return 0.075 * s * 256 / 2 + 2; }, 1.5},
        {"the sun under the dusk", skyLayer + sunLayer + duskLayer("0", "0.45", "6"), {}, 1.5},
        {"a dusk that stops at 0.45", skyLayer + duskLayer("0.42", "0.45", "1"), {}, 1.5},
    };
    std::vector<std::unique_ptr<TDRecordScene>> scenes;
    DrawCountingView view(nullptr, steadyTracker());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &scene = scenes.emplace_back(pageAt(dir.filePath(QStringLiteral("evening.xml")), c.layers));
        ASSERT_TRUE(scene);
        ASSERT_TRUE(view.startCounting(scene.get()));
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(int(c.seconds * 1000));
        view.stopAnimation();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const int draws = view.draws;
        QTest::qWait(100); // the last tick's part is drawn
        if (c.drawsAtMost) {
            EXPECT_LE(draws, c.drawsAtMost(seconds)) << draws << " draws in " << seconds << " s";
            EXPECT_GE(draws, 3) << "it keeps changing";
        }
        const QImage painted = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(painted, whole) << "the parts drawn tick by tick are the page drawn whole";
        // The page as the tree has it: the sun within a pixel, so away from its edges (where the
        // page drawn whole is not even), the dusk within two levels of its shade.
        const QImage exact = view.renderPage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(painted.size(), exact.size());
        int worst = 0;
        for (int y = 1; y + 1 < exact.height(); ++y) {
            for (int x = 1; x + 1 < exact.width(); ++x) {
                const QRgb a = painted.pixel(x, y), b = exact.pixel(x, y);
                bool even = true;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx)
                        even = even && exact.pixel(x + dx, y + dy) == b;
                }
                if (even)
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        if (QByteArray(c.name).contains("stops"))
            EXPECT_EQ(worst, 0) << "a fade that has stopped is drawn at its end";
        else
            EXPECT_LE(worst, 2) << "away from the sun's edges";
    }
    view.setScene(nullptr);
}

// Hills painted 254 of 255 opaque over the lower half of the page, a sky zooming behind them as a
// night sky does: what changes behind the hills is not drawn, unless the hills let it through
// (faded) or move themselves. What is on screen is what a redraw of the whole view puts there.
TEST_F(TDRecordViewTest, WhatChangesBehindAnOpaquePictureIsNotDrawn)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("hills_files")));
    QImage sky(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < sky.height(); ++y) {
        for (int x = 0; x < sky.width(); ++x)
            sky.setPixel(x, y, x % 37 < 3 && y % 41 < 3 ? qRgb(255, 255, 240) : qRgb(20, 30, 90 + y / 4));
    }
    ASSERT_TRUE(sky.save(dir.filePath(QStringLiteral("hills_files/sky.png"))));
    QImage hills(640, 480, QImage::Format_ARGB32);
    hills.fill(Qt::transparent);
    QPainter(&hills).fillRect(QRect(0, 240, 640, 240), QColor(30, 60, 20, 254));
    ASSERT_TRUE(hills.save(dir.filePath(QStringLiteral("hills_files/hills.png"))));
    const QByteArray zoom = QByteArray("<layer type=\"image\"><source file=\"sky.png\"/>") + kWholePage + "</layer>"
                            "<layer type=\"process\">" + kWholePage +
                            "<anim type=\"linear\" target=\"x1\" start=\"0\" end=\"10\" from=\"-0.12\" to=\"0\"/>"
                            "<anim type=\"linear\" target=\"x2\" start=\"0\" end=\"10\" from=\"1.12\" to=\"1\"/>"
                            "<anim type=\"linear\" target=\"y1\" start=\"0\" end=\"10\" from=\"-0.2\" to=\"0\"/>"
                            "<anim type=\"linear\" target=\"y2\" start=\"0\" end=\"10\" from=\"1.04\" to=\"1\"/></layer>";
    const QByteArray hillsLayer = QByteArray("<layer type=\"image\"><source file=\"hills.png\"/>") + kWholePage;
    struct Case {
        const char *name;
        QByteArray layers;
        bool drawnBehind;
    } cases[] = {
        {"still hills", zoom + hillsLayer + "</layer>", false},
        {"faded hills", zoom + hillsLayer + "<effect type=\"map\" alpha=\"0.9\"/></layer>", true},
        {"hills rising", zoom + hillsLayer + "<anim type=\"linear\" target=\"y1\" start=\"0\" end=\"10\" from=\"0\" "
                                             "to=\"-0.2\"/><anim type=\"linear\" target=\"y2\" start=\"0\" end=\"10\" "
                                             "from=\"1\" to=\"0.8\"/></layer>", true},
    };
    std::vector<std::unique_ptr<TDRecordScene>> scenes;
    DrawCountingView view(nullptr, steadyTracker());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect behind(8, 270, 624, 200); // well inside the hills
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &scene = scenes.emplace_back(pageAt(dir.filePath(QStringLiteral("hills.xml")), c.layers));
        ASSERT_TRUE(scene);
        ASSERT_TRUE(view.startCounting(scene.get()));
        view.drawn = QRegion();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.draws >= 8; }, 30000));
        view.stopAnimation();
        QTest::qWait(100); // the last tick's part is drawn
        EXPECT_TRUE(view.drawn.intersects(QRect(0, 0, 640, 200))) << "the sky above the hills is drawn";
        EXPECT_EQ(view.drawn.intersects(behind), c.drawnBehind);

        const QImage painted = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        view.repaint();
        const QImage whole = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(painted.size(), whole.size());
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = painted.pixel(x, y), b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // The sky shows through the hills by 1/255 of its light.
        EXPECT_LE(worst, 1) << "the parts drawn tick by tick and the view drawn whole";
    }
    view.setScene(nullptr);
}
