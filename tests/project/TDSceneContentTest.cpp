#include "project/TDSceneContent.h"

#include "story/layers/TDFaceLayer.h"
#include "tests/project/BundledProject.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"
#include "tests/story/FaceFixtures.h"
#include "tests/story/SceneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage grayFrame()
{
    QImage frame(64, 48, QImage::Format_ARGB32);
    frame.fill(QColor(128, 128, 128));
    return frame;
}

// Where a page's process layer stands: none, before the face-carrying layers (around the
// artwork alone), or after them, so they lie in the page it hosts.
enum class Process { None, AroundArtwork, AroundFace };

// A page with a face-carrying picture and a face layer, as the page scripts give them.
std::unique_ptr<TDRecordScene> facePage(const PageFolder &folder, Process process = Process::None)
{
    const QByteArray faceLayers = "<layer type=\"image\"><target type=\"face\" x1=\"0\" y1=\"0\" x2=\"1\" "
                                  "y2=\"1\"/></layer><layer type=\"face\"/>";
    const QByteArray processLayer = "<layer type=\"process\"/>";
    switch (process) {
    case Process::None:
        return folder.load<TDRecordScene>(faceLayers);
    case Process::AroundArtwork:
        return folder.load<TDRecordScene>("<layer type=\"image\"/>" + processLayer + faceLayers);
    case Process::AroundFace:
        return folder.load<TDRecordScene>(faceLayers + processLayer);
    }
    return nullptr;
}

// The first face-carrying layer of the kind on the page or in the page a process layer hosts.
template <class Layer>
Layer *layerOf(const TDRecordScene &page)
{
    for (const auto &layer : page.layers()) {
        if (auto *found = dynamic_cast<Layer *>(layer.get())) {
            if (auto *image = dynamic_cast<TDImageLayer *>(found); !image || image->requiresFace())
                return found;
        }
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()); process && process->sourceScene())
            for (TDRecordScene *hosted : process->sourceScene()->sourceScenes())
                if (Layer *inner = layerOf<Layer>(*hosted))
                    return inner;
    }
    return nullptr;
}
TDImageLayer *pictureOf(const TDRecordScene &page)
{
    return layerOf<TDImageLayer>(page);
}
TDFaceLayer *faceLayerOf(const TDRecordScene &page)
{
    return layerOf<TDFaceLayer>(page);
}

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-5);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-5);
}

// The automatic mapping and what one frame gives the face-carrying layers of a page.
TEST(SceneContent, PageMappingAndFaceOfAFrame)
{
    const QRectF defaultRect(0.2, 0.3, 0.4, 0.5);
    const QRectF box(0.4, 0.4, 0.2, 0.25);
    struct Case {
        const char *name;
        QRectF defaultRect;
        std::vector<TDFace> faces;
        QList<TDFaceAnimation> keyframes;
        Process process;
        bool frame;
        double time;
        float scale;
        QPointF offset;
        bool hasFace;
        QRectF rect; // the mapped rectangle the layers get
    } cases[] = {
        {"no face: identity", defaultRect, {}, {}, Process::None, true, 0, 1, {0, 0}, false, {0, 0, 0, 0}},
        {"first face onto the default rectangle", defaultRect, {faceIn(box)}, {}, Process::None, true, 0, 2,
         {-0.6, -0.5}, true, {0.2, 0.3, 0.4, 0.5}},
        {"zero default rectangle with a face: scale 0", {}, {faceIn(box)}, {}, Process::None, true, 0, 0, {0, 0}, true,
         {0, 0, 0, 0}},
        {"process layer hosting the face: identity", defaultRect, {faceIn(box)}, {}, Process::AroundFace, true, 0, 1,
         {0, 0}, true, box},
        {"process layer around artwork: the page places the face", defaultRect, {faceIn(box)}, {},
         Process::AroundArtwork, true, 0, 2, {-0.6, -0.5}, true, {0.2, 0.3, 0.4, 0.5}},
        {"keyframes override, interpolated", defaultRect, {faceIn(box)},
         {TDFaceAnimation(0, 1, {0.1, 0}), TDFaceAnimation(2, 3, {0.3, 0})}, Process::None, true, 1, 2, {0.2, 0}, true,
         {0.2 + 0.8, 0.8, 0.4, 0.5}},
        {"no movie frame: the zero rectangle at the offset", defaultRect, {faceIn(box)}, {}, Process::None, false, 0, 2,
         {-0.6, -0.5}, true, {-0.6, -0.5, 0, 0}},
        {"a face box without area is no face", defaultRect, {faceIn(QRectF(0.4, 0.4, 0.2, 0))}, {}, Process::None, true,
         0, 1, {0, 0}, false, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageFolder folder;
        auto page = facePage(folder, c.process);
        ASSERT_EQ(page->containsProcessLayer(), c.process != Process::None);
        ASSERT_TRUE(pictureOf(*page) && faceLayerOf(*page));
        page->setDefaultFaceRect(c.defaultRect);
        page->faceProfile().setFaces(QList<TDFace>(c.faces.begin(), c.faces.end()));
        page->faceProfile().setAnimations(c.keyframes);
        TDSceneContent content(TDSceneContent::Options::preview());
        content.setContentBounds(QSizeF(64, 48));
        content.setCurrentScene(page.get());
        content.updateScene(0);
        content.updateContentWithImage(c.frame ? grayFrame() : QImage(), c.time);

        EXPECT_TRUE(std::isfinite(content.mappingScale()));
        EXPECT_NEAR(content.mappingScale(), c.scale, 1e-5);
        EXPECT_NEAR(content.mappingOffset().x(), c.offset.x(), 1e-5);
        EXPECT_NEAR(content.mappingOffset().y(), c.offset.y(), 1e-5);
        expectRect(faceLayerOf(*page)->faceRect(), c.rect);
        expectRect(pictureOf(*page)->faceRect(), c.rect);
        const std::optional<TDFace> record = pictureOf(*page)->faceInfo();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->hasFace(), c.hasFace);
        if (c.hasFace) {
            expectRect(record->boundingRect(), QRectF(content.mapPoint(box.topLeft()), box.size() * c.scale));
        } else if (c.faces.empty()) {
            EXPECT_EQ(record->pt1(), c.offset) << "an empty profile puts every point at the offset";
        }
    }
}

// A credit replays its page stretched: its time times the ratio is the page's face time; a
// layout shows the page's face in the page's own layers and tints to the page's key.
TEST(SceneContent, CreditsAndLayoutsTakeTheFaceOfTheReplayedPage)
{
    PageFolder folder;
    auto page = facePage(folder);
    page->setDefaultFaceRect(QRectF(0.4, 0.4, 0.1, 0.1));
    page->setFaceColorKey(0xFF336699u);
    QList<TDFace> faces;
    for (int second = 0; second <= 4; ++second)
        faces.append(faceIn(QRectF(0.1 * second, 0.4, 0.1, 0.1), second));
    page->faceProfile().setFaces(faces);

    TDCreditScene credit;
    credit.appendSceneSegment(page.get());
    credit.setStretchRatio(0.5f);
    TDSceneContent content(TDSceneContent::Options::exporter());
    content.setContentBounds(QSizeF(64, 48));
    content.setCurrentScene(&credit);
    content.updateScene(0);
    content.updateContentWithImage(grayFrame(), 4.0);
    EXPECT_EQ(content.faceTracker().colorKey(), 0xFF336699u);
    // The first face (at 0 s) lies on the default rectangle, so the face at 2 s lies 0.2 right.
    expectRect(faceLayerOf(*page)->faceRect(), QRectF(0.6, 0.4, 0.1, 0.1));

    TDTextScene layout;
    layout.appendSceneSegment(page.get());
    content.faceTracker().setColorKey(0);
    content.setCurrentScene(&layout);
    content.updateScene(0);
    content.updateContentWithImage(grayFrame(), 1.0);
    EXPECT_EQ(content.faceTracker().colorKey(), 0xFF336699u);
    expectRect(faceLayerOf(*page)->faceRect(), QRectF(0.5, 0.4, 0.1, 0.1));
    EXPECT_TRUE(layout.layers().empty()) << "the layout's own layers carry no face";
}

// Where the hosts differ: the preview keeps a scene's nodes for when it shows again, resetting
// their transforms; the exporter gives every rebuild new ones.
TEST(SceneContent, ThePreviewReusesNodesAndTheExporterMakesNew)
{
    PageFolder folder;
    auto page = facePage(folder);
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "exporter");
        TDSceneContent content(preview ? TDSceneContent::Options::preview() : TDSceneContent::Options::exporter());
        content.setContentBounds(QSizeF(64, 48));
        content.setCurrentScene(page.get());
        content.updateScene(0);
        LayerNode *node = faceLayerOf(*page)->graphicLayer();
        ASSERT_TRUE(node);
        EXPECT_EQ(node->parent(), &content.rootLayer());
        node->setTransform(QTransform::fromScale(2, 2));
        node->setBorderWidth(3); // a mark only this node carries
        content.setCurrentScene(nullptr);
        content.updateScene(0);
        EXPECT_TRUE(content.rootLayer().children().empty());
        EXPECT_TRUE(node->transform().isIdentity());
        content.setCurrentScene(page.get());
        content.updateScene(0);
        // (The exporter's old node is gone by now: only the mark is compared.)
        EXPECT_EQ(faceLayerOf(*page)->graphicLayer()->borderWidth() == 3, preview);
        EXPECT_EQ(content.rootLayer().children().size(), page->layers().size());
    }
}

// Passing through the story, the exporter keeps no more than the page it shows loaded, while a
// page loaded before it (the preview's) stays as it was. (A credit loads the page it replays.)
TEST(SceneContent, TheExporterUnloadsThePagesItLeaves)
{
    BundledProject bundled;
    ASSERT_TRUE(bundled.story);
    TDProject &project = *bundled.project;
    project.compositeMovie();
    const auto &pages = bundled.story->scenes();
    ASSERT_GE(pages.size(), 3u);
    TDScene *kept = pages[1].get();
    kept->load();
    ASSERT_FALSE(kept->isEmpty());
    const size_t keptLayers = kept->layers().size();

    TDSceneContent content(TDSceneContent::Options::exporter());
    content.setProject(&project);
    content.setContentBounds(QSizeF(640, 480));
    int pagesShown = 0;
    TDScene *shown = nullptr;
    for (double t = 0; t < project.movie()->durationSeconds(); t += 0.25) {
        content.update(t);
        if (dynamic_cast<TDCreditScene *>(content.currentScene()))
            break;
        if (content.currentScene() != shown && content.currentScene() && content.currentScene() != kept)
            pagesShown += std::count_if(pages.begin(), pages.end(), [&](const auto &p) { return p.get() == content.currentScene(); });
        shown = content.currentScene();
        for (const auto &page : pages)
            if (page.get() != kept && page.get() != shown) {
                EXPECT_TRUE(page->isEmpty()) << page->title().toStdString() << " at " << t;
            }
    }
    EXPECT_EQ(pagesShown, int(pages.size()) - 1) << "every other page was shown";
    EXPECT_EQ(kept->layers().size(), keptLayers);
}

// A story without a closing movie runs from its last page straight into the first credit, which
// may replay that very page: leaving the page must not unload what the credit now shows.
TEST(SceneContent, ACreditRightAfterThePageItReplaysKeepsThatPageLoaded)
{
    BundledProject bundled;
    ASSERT_TRUE(bundled.story);
    TDProject &project = *bundled.project;
    const auto &pages = bundled.story->scenes();
    TDScene *last = pages.back().get();
    // The last page, Hazel's longest, becomes the first credit's (Hazel is the first character).
    MovieFixtures::Recipe longer;
    longer.size = QSize(320, 240);
    longer.frames = 30;
    longer.fps = 10;
    ASSERT_EQ(MovieFixtures::write(project.recordPathForIndex(qsizetype(pages.size() - 1)), longer), QString());
    bundled.story->setClosing(QString());
    project.compositeMovie();

    TDSceneContent content(TDSceneContent::Options::exporter());
    content.setProject(&project);
    content.setContentBounds(QSizeF(640, 480));
    bool creditShown = false;
    for (double t = 0; t < project.movie()->durationSeconds() && !creditShown; t += 0.25) {
        content.update(t);
        auto *credit = dynamic_cast<TDCreditScene *>(content.currentScene());
        if (!credit)
            continue;
        creditShown = true;
        ASSERT_EQ(credit->carriedPage(), last) << "the first credit replays the page just left";
        EXPECT_FALSE(last->isEmpty());
        content.update(t + 0.25);
        EXPECT_FALSE(last->isEmpty());
    }
    EXPECT_TRUE(creditShown);
}

} // namespace
