#include "app/TandrelAppDelegate.h"

#include "AppTestSupport.h"
#include "app/SavePanel.h"
#include "app/TDCastingsController.h"
#include "app/TDFrameWindow.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/TDStoriesController.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/VideoFrameReader.h"
#include "project/TDSceneContent.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/layers/TDImageLayer.h"
#include "story/scenes/TDRecordScene.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieProbe.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

int channelDifference(QRgb p, QRgb q)
{
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

// Mean difference per channel of two pictures inside `area`.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(x.size());
    double sum = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = area.left(); col <= area.right(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * area.width() * area.height());
}

// Where two pictures clearly differ: the box of the pixels apart by more than 40 in a channel.
QRect differingArea(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (channelDifference(p[col], q[col]) > 40)
                box |= QRect(col, row, 1, 1);
    }
    return box;
}

// How the whole movie's picture is drawn for a comparison: with the recorded frame, so with
// the actor's face and the artwork that follows it; with the face alone; or with no frame, so
// without either.
enum class Draw { WithFace, FaceAlone, WithoutFace };

// The image layers of a page that follow the face, such as a hat.
std::vector<TDImageLayer *> faceFollowers(const TDScene &page)
{
    std::vector<TDImageLayer *> followers;
    for (const auto &layer : page.layers())
        if (auto *image = dynamic_cast<TDImageLayer *>(layer.get()); image && image->requiresFace())
            followers.push_back(image);
    return followers;
}

// The whole movie's picture at `t` as the exporter draws it.
QImage drawnFrame(TDProject &project, double t, Draw draw)
{
    TDSceneContent content(TDSceneContent::Options::exporter());
    const QSize size = project.movie()->naturalSize();
    content.setProject(&project);
    content.setContentBounds(size);
    content.rootLayer().setFrame(content.contentBounds());
    LayerTransaction transaction(true);
    content.update(t);
    TDScene *scene = content.currentScene();
    EditedMovieFrames frames(*project.movie(), VideoFrameReader::Access::Random);
    std::vector<TDImageLayer *> hidden;
    if (scene) {
        scene->refresh();
        content.updateContentWithImage(draw == Draw::WithoutFace ? QImage() : frames.frameAtSeconds(t),
                                       t - scene->startStamp());
        if (draw == Draw::FaceAlone)
            hidden = faceFollowers(*scene);
    }
    for (TDImageLayer *layer : hidden)
        layer->graphicLayer()->setHidden(true);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    LayerRenderer::render(content.rootLayer(), image);
    for (TDImageLayer *layer : hidden)
        layer->graphicLayer()->setHidden(false);
    return image;
}

// A page rectangle (fractions, y up) in the pixels of a picture of `size` (y down).
QRectF inPixels(const QRectF &page, QSize size)
{
    return QRectF(page.x() * size.width(), (1 - page.y() - page.height()) * size.height(), page.width() * size.width(),
                  page.height() * size.height());
}

class FixedSavePanel : public SavePanel
{
public:
    QString run(const Request &) override { return path; }
    QString path;
};

// A new user's first evening: an empty home, a new project on the bundled story, a photo for
// every character, every page recorded from a stand-in camera playing a real webcam clip and a
// stand-in microphone, then the movie published and read back.
TEST(FirstEvening, FromAnEmptyHomeToAPublishedMovie)
{
    TANDREL_CACHED_FIXTURE(clip, "cap13_edit2.mp4");
    AppSandbox sandbox;
    FakeAlerts alerts;
    alerts.onAlert = [](const Alerts::Alert &alert) {
        ADD_FAILURE() << "alert: " << alert.messageText.toStdString() << " / " << alert.informativeText.toStdString();
    };
    FixedSavePanel savePanel;
    savePanel.path = sandbox.path(QStringLiteral("Our evening.mov"));
    TDStoryManager library;
    library.enumStoriesAtPath(QDir(AppPaths::resourcesFolder()).filePath(QStringLiteral("Stories")));
    ASSERT_EQ(library.storiesCount(), 1u);
    TDProjectsManager projects(sandbox.path(QStringLiteral("Tandrel Projects")));

    const QString escaped = QString(clip).replace(QLatin1Char(':'), QStringLiteral("\\\\:"));
    const CaptureDevice camera = lavfiDevice(QStringLiteral("webcam"), QStringLiteral("Webcam"),
                                             QStringLiteral("movie=%1:loop=0,realtime").arg(escaped));
    TandrelAppDelegate::Services services;
    services.alerts = &alerts;
    services.savePanel = &savePanel;
    services.devices = TDRecorder::Devices::fixed({camera}, {standInMicrophone()});
    services.storyManager = &library;
    services.projectsManager = &projects;
    services.quit = [] {};
    TandrelAppDelegate app(services);
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    library.parseStoryData(std::nullopt); // no network tonight: the stories window shows

    // Equipment check and a new project on the story.
    TDProjectsController &projectsWindow = *app.projectsController();
    ASSERT_TRUE(waitUntil([&] { return projectsWindow.videoInUse() && projectsWindow.audioInUse(); }));
    projectsWindow.createNewProject();
    ASSERT_NE(sandbox.state.currentProject(), nullptr);
    app.stories()->collectionView()->setSelectionIndexes({0});
    app.stories()->next();
    projectsWindow.projectNameTextField()->setText(QStringLiteral("Our evening"));
    projectsWindow.create();
    TDProject *project = sandbox.state.currentProject();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->name(), QStringLiteral("Our evening"));
    TDStory *story = project->story();
    ASSERT_NE(story, nullptr);

    // A photo for every character.
    TDCastingsController &castings = *app.castingsController();
    for (int i = 0; i < int(story->characters().size()); ++i) {
        castings.collectionView()->setSelectionIndexes({i});
        ASSERT_TRUE(waitUntil([&] { return castings.isCameraRunning(); }));
        castings.actorField()->setText(QStringLiteral("Actor %1").arg(i + 1));
        castings.inputPanelCapture();
        ASSERT_TRUE(waitUntil([&] { return !castings.capturedImage().isNull(); }));
        castings.inputPanelDone();
        EXPECT_TRUE(QFile::exists(story->characters()[size_t(i)]->photoPath()));
    }

    // Every page, two seconds each after its countdown.
    castings.next();
    TDRecordController &record = *app.recordController();
    ASSERT_TRUE(record.isVisible());
    for (int i = 0; i < int(story->scenes().size()); ++i) {
        record.scenesView()->setSelectionIndexes({i});
        if (record.mode() != TDRecordController::RecordMode)
            record.recordMode();
        ASSERT_TRUE(waitUntil([&] { return record.recordView()->recorder() &&
                                           record.recordView()->recorder()->state() == TDRecorder::Streaming; }, 30000));
        record.record(); // the countdown, then the take
        ASSERT_TRUE(waitUntil([&] { return record.isRecording(); }, 30000));
        QTest::qWait(2000);
        record.record();
        ASSERT_TRUE(waitUntil([&] { return project->isSceneRecorded(*story->scenes()[size_t(i)]); }))
            << i << sandbox.log.join(QLatin1Char('\n')).toStdString();
    }
    int pagesWithFace = 0;
    for (const auto &page : story->scenes()) {
        const QList<TDFace> faces = page->faceProfile().faces();
        pagesWithFace += std::any_of(faces.begin(), faces.end(), [](const TDFace &f) { return f.hasFace(); });
    }
    EXPECT_EQ(pagesWithFace, int(story->scenes().size()));

    // Publish.
    record.next();
    TDPublishController &publish = *app.publishController();
    ASSERT_TRUE(publish.frameWindow()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !publish.isPreparing(); }, 30000));
    ASSERT_TRUE(project->movie());
    const double expected = project->movie()->durationSeconds();
    publish.publish();
    ASSERT_TRUE(waitUntil([&] { return sandbox.log.contains(QStringLiteral("published")); }, 280000));

    const MovieProbe movie = MovieProbe::of(savePanel.path);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(movie.soundCodec, QStringLiteral("aac"));
    EXPECT_NEAR(movie.videoDuration, expected, 0.2);
    EXPECT_NEAR(movie.soundDuration, expected, 0.3);
    // It plays to its end.
    std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(savePanel.path);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->frameAt(expected - 0.1).isNull());

    // In the middle of each page the published picture shows the actor's face where the page
    // expects it: the pixels that the face changes lie in the page's default face rectangle,
    // give or take how far the actor moved since the first recorded frame, and the published
    // frame is much nearer to the page drawn with the face than without. Artwork that follows
    // the face (page 5's hat) sits on the face as drawn: its lower edge at the face's top.
    ASSERT_TRUE(project->movie());
    int pagesChecked = 0;
    for (TDScene *scene : project->scenes()) {
        auto *page = dynamic_cast<TDRecordScene *>(scene);
        if (!page)
            continue;
        ++pagesChecked;
        const std::string name = scene->pageNumber().toStdString();
        const double t = scene->startStamp() + scene->duration() / 2;
        const QImage published = reader->frameAt(t);
        const QImage withFace = drawnFrame(*project, t, Draw::WithFace);
        const QImage faceAlone = drawnFrame(*project, t, Draw::FaceAlone);
        const QImage withoutFace = drawnFrame(*project, t, Draw::WithoutFace);
        const QRect face = differingArea(faceAlone, withoutFace);
        ASSERT_GE(face.width() * face.height(), 400) << name;
        const QRectF expected = inPixels(page->defaultFaceRect(), withFace.size());
        // Measured on this clip, the drawn face lies inside the rectangle on every page, at least
        // 0.06 of its height from each edge: the actor moves little. A tenth of the height each
        // way allows that much more drift; a face placed elsewhere misses by several heights.
        const double slack = 0.1 * expected.height();
        const QRectF allowed = expected.adjusted(-slack, -slack, slack, slack);
        EXPECT_TRUE(allowed.contains(QRectF(face))) << name;
        EXPECT_LT(meanDifference(published, withFace, face), 0.5 * meanDifference(published, withoutFace, face)) << name;
        if (!faceFollowers(*page).empty()) {
            const QRect follower = differingArea(withFace, faceAlone);
            ASSERT_FALSE(follower.isEmpty()) << name;
            // It reaches down onto the face, and not far past its top.
            EXPECT_GE(follower.bottom() + 1, face.top()) << name;
            EXPECT_LE(follower.bottom() + 1, face.top() + 0.25 * face.height()) << name;
        }
    }
    EXPECT_EQ(pagesChecked, int(story->scenes().size()));
}

}
