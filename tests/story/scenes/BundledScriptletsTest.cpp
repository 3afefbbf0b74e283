/*
 * Reads a scriptlet per row of one table, builds its scene over the first page of a real story and
 * judges the result by redrawing. The fixture loads the story and prepares that page, sceneFor
 * turns a row into a filled scene, and SceneHost lays it out and draws it. A layer's own pixels
 * are found by drawing once as a reference, blanking that layer, drawing the same time again and
 * counting what changed inside and outside its box. Each layer is put back before the next is
 * measured, as they share the one reference picture. The last test compares the end of one credit
 * with the start of the next instead.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieFixtures.h"
#include "platform/AppPaths.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// The scriptlets the program ships for the published movie's own pages (dedication, closing
// page, credit styles, text layouts), each read by the scene class that reads it there and
// drawn at 640 by 480 over the bundled story's first page, with a coded picture as the actor's
// camera frame.
namespace {
// Picks both the folder in scriptFor and the scene class in sceneFor, so a new kind needs a branch
// in each, and a case in the switch of the first test.
enum class Kind { Dedication, Closing, Credit, Layout };

struct Case
{
    // File name without its suffix, and also the name of the test instance, so it must be unique
    // and hold only letters, digits and underscores.
    const char *name;
    Kind kind;
    double time;        // when the text and the replayed page are in place
    double webcamTime;  // when the camera picture shows unhidden; 0 for scripts without one
};

// Each time must lie within the duration that sceneFor sets, 10 s for the closing page and 6 s for
// the rest. The walkout row needs two different times because artwork and actor are not in view
// together.
const Case kCases[] = {
    {"dedication", Kind::Dedication, 2.0, 0},
    {"closing", Kind::Closing, 6.0, 0},
    {"slide", Kind::Credit, 3.0, 3.0},
    {"panoramic_first", Kind::Credit, 3.0, 3.0},
    {"panoramic", Kind::Credit, 3.0, 3.0},
    {"panoramic_last", Kind::Credit, 3.0, 3.0},
    {"behindscene", Kind::Credit, 1.5, 1.5},
    {"crossing", Kind::Credit, 3.0, 3.0},
    // the page's artwork walks out from 1 s and is back at 5.5 s; the actor shows meanwhile
    {"walkout", Kind::Credit, 5.8, 3.0},
    {"t1", Kind::Layout, 2.0, 0},
    {"t2", Kind::Layout, 2.0, 0},
    {"t5", Kind::Layout, 2.0, 0},
    {"t6", Kind::Layout, 2.0, 0},
    {"subwarm", Kind::Layout, 2.0, 0},
    {"subcool", Kind::Layout, 2.0, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCameraFrame = 0xA5; // bars that read 10100101

QString scriptFor(const Case &c)
{
    // The dedication and the closing page both lie directly in Trailers, hence the shared last
    // branch.
    const QString folder = c.kind == Kind::Credit   ? QStringLiteral("Trailers/credit")
                           : c.kind == Kind::Layout ? QStringLiteral("Trailers/layout")
                                                    : QStringLiteral("Trailers");
    return AppPaths::pathForResource(QString::fromLatin1(c.name), QStringLiteral("scriptlet"), folder);
}

// The layer's box on the page now, in pixels.
QRect boxOf(const TDLayer &layer)
{
    // Position and size are those of the last update, so call this after drawing the time whose
    // box is wanted.
    const QPointF at = layer.position();
    const QSizeF size = layer.size();
    // Rounding goes outwards, so a pixel that the box covers only in part counts as inside.
    // Clipping to the page keeps the area thresholds fair: a box from x -0.1 with width 0.5 spans
    // -64 to 256 and is counted as 0 to 256.
    return QRectF(at.x() * kWidth, at.y() * kHeight, size.width() * kWidth, size.height() * kHeight)
        .toAlignedRect()
        .intersected(QRect(0, 0, kWidth, kHeight));
}

// Numbers of differing pixels, split by whether they lie in the box.
struct Change
{
    int inside = 0;
    int outside = 0;
};

// Both pictures must have the same size, as b is read at the coordinates of a. An empty box
// contains no pixel, so every difference then counts as outside.
Change changeBetween(const QImage &a, const QImage &b, const QRect &box)
{
    Change change;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            (box.contains(x, y) ? change.inside : change.outside)++;
        }
    return change;
}

class BundledPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resources folder is state of the whole process: scriptFor relies on it, and TearDown
        // resets it so that it does not leak into other tests.
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        story = TDStory::storyWithContentsOfFile(Fixtures::resourcesDir() + "/Stories/moonlit-acorn.xml");
        ASSERT_TRUE(story);
        ASSERT_FALSE(story->scenes().empty());
        page = story->scenes().front().get();
        ASSERT_FALSE(page->characters().empty());
        // The actor is set on the story's own character, found by the name the page uses. It gives
        // the credit line its "Sam".
        story->getCharacterWithName(page->characters().front()->name())->setActor(QStringLiteral("Sam"));
        // Longer than the 6 s of the credits and layouts, so the replayed page does not end before
        // they do.
        page->setDuration(9.0);
    }
    void TearDown() override { AppPaths::setResourcesFolder(QString()); }

    // Makes a scene that replays the page. The script is loaded before the page is appended, and
    // the scene gets a plain pointer to a page that the story owns, so the story must outlive it.
    template <class Scene>
    std::unique_ptr<Scene> replaying(const QString &script)
    {
        auto scene = std::make_unique<Scene>();
        scene->setScriptPath(script);
        scene->load();
        scene->appendSceneSegment(page);
        return scene;
    }

    // The scene as the movie's composition makes it.
    std::unique_ptr<TDScene> sceneFor(const Case &c)
    {
        const QString script = scriptFor(c);
        std::unique_ptr<TDScene> scene;
        if (c.kind == Kind::Credit) {
            scene = replaying<TDCreditScene>(script);
        } else if (c.kind == Kind::Layout) {
            scene = replaying<TDTextScene>(script);
        } else if (c.kind == Kind::Closing) {
            // The names go into layers that load makes, so updateText has to come after it.
            auto closing = std::make_unique<TDClosingScene>();
            closing->setScriptPath(script);
            closing->load();
            closing->updateText(*story);
            scene = std::move(closing);
        } else {
            scene = std::make_unique<TDScene>();
            scene->setScriptPath(script);
            scene->load();
            // An empty script or another kind of first layer leaves the text unset here, and the
            // first test then reports it instead of this cast crashing.
            if (auto *text = scene->layers().empty() ? nullptr
                                                     : dynamic_cast<TDTextLayer *>(scene->layers().front().get()))
                text->setContent(QStringLiteral("For Grandma and Grandpa, with love"));
        }
        // The panoramic test draws at 6.0 as the end of a credit, so it depends on this value.
        scene->setDuration(c.kind == Kind::Closing ? 10.0 : 6.0);
        return scene;
    }

    std::unique_ptr<TDStory> story;
    // Borrowed from the story and valid as long as it is.
    TDRecordScene *page = nullptr;
};

// Kept apart from BundledPages so that the panoramic test can use the same set-up without running
// once per table row.
class BundledScriptlets : public BundledPages, public ::testing::WithParamInterface<Case>
{
};

// Layers of the given class or one derived from it, in script order. The pointers are borrowed
// from the scene.
template <class Layer>
std::vector<Layer *> layersOf(const TDScene &scene)
{
    std::vector<Layer *> out;
    for (const auto &layer : scene.layers())
        if (auto *l = dynamic_cast<Layer *>(layer.get()))
            out.push_back(l);
    return out;
}
}

// Every layer the script writes is one its scene class makes, and every picture it names exists.
TEST_P(BundledScriptlets, MakesEveryLayerItWritesAndFindsEveryPicture)
{
    const Case c = GetParam();
    QFile file(scriptFor(c));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << scriptFor(c).toStdString();
    // Counts opening tags in the raw text, so a layer type that the scene class skips shows up as
    // a smaller layer count. The blank after the word means that only tags with attributes match,
    // and a tag inside an XML comment would count too.
    const qsizetype written = QString::fromUtf8(file.readAll()).count(QStringLiteral("<layer "));
    auto scene = sceneFor(c);
    EXPECT_EQ(static_cast<qsizetype>(scene->layers().size()), written);
    for (TDImageLayer *image : layersOf<TDImageLayer>(*scene)) {
        ASSERT_FALSE(image->sourcePaths().empty());
        for (const QString &source : image->sourcePaths())
            EXPECT_TRUE(QFileInfo(source).isFile()) << source.toStdString();
    }
    switch (c.kind) {
    case Kind::Dedication:
        ASSERT_FALSE(scene->layers().empty());
        EXPECT_TRUE(dynamic_cast<TDTextLayer *>(scene->layers().front().get()));
        break;
    case Kind::Closing:
        // Stops here before index 5 is read. Places 1, 3 and 5 are the ones updateText fills.
        ASSERT_GT(scene->layers().size(), 5u);
        for (std::size_t place : {1, 3, 5})
            EXPECT_TRUE(dynamic_cast<TDTextLayer *>(scene->layers()[place].get())) << place;
        break;
    case Kind::Credit:
        EXPECT_EQ(layersOf<TDProcessLayer>(*scene).size(), 1u);
        EXPECT_EQ(layersOf<TDVideoLayer>(*scene).size(), 1u);
        EXPECT_TRUE(scene->requiresWebcam());
        EXPECT_FALSE(layersOf<TDTextLayer>(*scene).empty());
        break;
    case Kind::Layout:
        EXPECT_EQ(layersOf<TDProcessLayer>(*scene).size(), 1u);
        EXPECT_FALSE(layersOf<TDTextLayer>(*scene).empty());
        break;
    }
}

// Drawn as the movie shows it: each text lies within its box and fills some of it, the replayed
// page fills the process layer's box, and the camera frame shows whole in the webcam layer.
TEST_P(BundledScriptlets, ShowsItsTextPageAndCameraWhereItsBoxesSay)
{
    const Case c = GetParam();
    auto scene = sceneFor(c);
    SceneHost host(*scene, kWidth, kHeight);
    const auto webcams = layersOf<TDVideoLayer>(*scene);
    // Set before the reference picture is drawn, so that later pictures differ from it only by the
    // layer that was blanked.
    for (TDVideoLayer *webcam : webcams)
        webcam->setVideoFrame(MovieFixtures::codedFrame(QSize(160, 120), kCameraFrame));
    const QImage shown = host.draw(c.time);

    std::vector<TDTextLayer *> texts = layersOf<TDTextLayer>(*scene);
    // Only the three names are measured on the closing page, not its other text layers.
    if (c.kind == Kind::Closing)
        texts = {dynamic_cast<TDTextLayer *>(scene->layers()[1].get()),
                 dynamic_cast<TDTextLayer *>(scene->layers()[3].get()),
                 dynamic_cast<TDTextLayer *>(scene->layers()[5].get())};
    if (c.kind == Kind::Closing) {
        EXPECT_EQ(texts[0]->content(), story->author());
        EXPECT_EQ(texts[1]->content(), story->illustrator());
        EXPECT_EQ(texts[2]->content(), story->reader());
    }
    // The line is written at the first layout, which SceneHost has done by now.
    if (c.kind == Kind::Credit) {
        EXPECT_EQ(texts.front()->content(), u"Sam as Hazel");
    } else if (c.kind == Kind::Layout) {
        EXPECT_EQ(texts.front()->content(), page->content());
    }
    for (TDTextLayer *text : texts) {
        SCOPED_TRACE(text->content().toStdString());
        // Kept to be put back after the second picture, or the next text would be measured against
        // a reference that still shows this one.
        const QString content = text->content();
        const QRect box = boxOf(*text);
        text->setContent(QString());
        const Change change = changeBetween(shown, host.draw(c.time), box);
        text->setContent(content);
        // At least a fiftieth of the box must change: for 320 by 96 pixels that is more than 614
        // of 30720.
        EXPECT_GT(change.inside, box.width() * box.height() / 50) << "the text hardly shows";
        EXPECT_EQ(change.outside, 0) << "the text spills out of its box";
    }

    for (TDProcessLayer *process : layersOf<TDProcessLayer>(*scene)) {
        const QRect box = boxOf(*process);
        // Hiding the node takes the whole replayed page out while the layer keeps its box.
        process->graphicLayer()->setHidden(true);
        const Change change = changeBetween(shown, host.draw(c.time), box);
        process->graphicLayer()->setHidden(false);
        // Three quarters rather than all, since a page pixel may have the colour of what lies
        // behind it. A box of 320 by 240 needs more than 57600 changed pixels.
        EXPECT_GT(change.inside, box.width() * box.height() * 3 / 4) << "the page hardly shows";
        EXPECT_EQ(change.outside, 0) << "the page spills out of its box";
    }

    if (webcams.empty())
        return;
    // A second picture is needed where the camera shows at another time than the text: walkout is
    // read at 5.8 s above and at 3.0 s here.
    const QImage camera = host.draw(c.webcamTime);
    const QRect box = boxOf(*webcams.front());
    // Copying a null rectangle from a QImage gives the whole picture, so a webcam box off the page
    // could otherwise pass.
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(MovieFixtures::frameNumber(camera.copy(box)), kCameraFrame) << "the camera frame is hidden or cut";
}

// The row name ends the test name, as in
// Trailers/BundledScriptlets.ShowsItsTextPageAndCameraWhereItsBoxesSay/slide, which lets a filter
// pick one scriptlet.
INSTANTIATE_TEST_SUITE_P(Trailers, BundledScriptlets, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The panoramic credits pan over one landscape: the last picture of one is the first of the
// next, pixel for pixel, whichever of the three follows.
TEST_F(BundledPages, PanoramicCreditsHandOverWithoutASeam)
{
    // Builds a fresh scene for each picture, so nothing carries over from an earlier time. The two
    // zeros are times that sceneFor does not read.
    const auto drawn = [this](const char *name, double time) {
        auto scene = sceneFor({name, Kind::Credit, 0, 0});
        SceneHost host(*scene, kWidth, kHeight);
        return host.draw(time);
    };
    // The middle credit also follows itself, which covers a run of any length between the first
    // and the last.
    for (const auto &[from, to] : {std::pair{"panoramic_first", "panoramic"}, std::pair{"panoramic", "panoramic"},
                                   std::pair{"panoramic", "panoramic_last"}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        const QImage end = drawn(from, 6.0);
        const QImage start = drawn(to, 0.0);
        // With an empty box the outside count is the count of all differing pixels, so zero means
        // equal pictures.
        EXPECT_EQ(changeBetween(end, start, QRect()).outside, 0);
        // and the credit moves meanwhile: its middle is another picture
        EXPECT_GT(changeBetween(drawn(to, 3.0), start, QRect()).outside, kWidth * kHeight / 4);
    }
}
