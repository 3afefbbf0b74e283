#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "tests/support/MovieFixtures.h"
#include "platform/movie/VideoFrameReader.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/library/TDCharacter.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;

const QByteArray kTextAtTheBottom =
    R"(<layer type="text" fontSize="0.1"><target type="rect" x1="0" y1="0.8" x2="1" y2="1"/></layer>)";

// A folder for credit styles and a recorded page: red artwork over the whole page and, on its
// right half, a layer of another kind (as the face is), blue.
class CreditFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(dir.filePath("page_files"));
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(dir.filePath("page_files/red.png")));
        page.setScriptPath(writeFile(dir.filePath("page.xml"),
                                     R"(<scene><layer type="image"><source file="red.png"/></layer></scene>)"));
        page.load();
        auto face = std::make_unique<FillLayer>(Qt::blue, Qt::blue);
        face->parserDidStartElement("target", {{"type", "rect"}, {"x1", "0.5"}, {"x2", "1"}, {"y2", "1"}});
        page.appendLayer(std::move(face));
        hazel.setName("Hazel");
        page.setCharacters({&hazel});
    }
    // A credit at 120 s of the movie with the style at `style` (a path under the folder).
    std::unique_ptr<TDCreditScene> credit(const QString &style, const QByteArray &layers)
    {
        QDir().mkpath(QFileInfo(dir.filePath(style)).path());
        auto scene = std::make_unique<TDCreditScene>();
        scene->setScriptPath(writeFile(dir.filePath(style), "<scene>" + layers + "</scene>"));
        scene->load();
        scene->setStartStamp(120.0);
        scene->setDuration(6.0);
        scene->compositeScene()->setStartStamp(120.0);
        scene->appendSceneSegment(&page);
        return scene;
    }
    static TDTextLayer *text(const TDScene &scene, std::size_t i)
    {
        return dynamic_cast<TDTextLayer *>(scene.layers().at(i).get());
    }

    QTemporaryDir dir;
    TDRecordScene page;
    TDCharacter hazel;
};
}

TEST_F(CreditFixture, LineNamesTheActorOrAsksForOne)
{
    const std::pair<QString, QString> cases[] = {
        {"Mia", "Mia as Hazel"},
        {"", "[Your Name] as Hazel"},
        // Names are shown as typed, also when they look like placeholders.
        {"Ann %2", "Ann %2 as Hazel"},
    };
    for (const auto &[actor, line] : cases) {
        hazel.setActor(actor);
        auto scene = credit("slide.scriptlet", kTextAtTheBottom + kTextAtTheBottom);
        ASSERT_EQ(scene->layers().size(), 2u);
        EXPECT_EQ(text(*scene, 0)->content(), QString()) << "before the first layout";
        SceneHost host(*scene, 64, 48);
        EXPECT_EQ(text(*scene, 0)->content(), line);
        EXPECT_EQ(text(*scene, 1)->content(), line);
    }

    // A page without characters, or no page at all, gives no line rather than a fault.
    page.setCharacters({});
    auto noCharacter = credit("slide.scriptlet", kTextAtTheBottom);
    SceneHost first(*noCharacter, 64, 48);
    EXPECT_EQ(text(*noCharacter, 0)->content(), QString());

    TDCreditScene noPage;
    noPage.setScriptPath(writeFile(dir.filePath("alone.scriptlet"), "<scene><layer type=\"process\"/>" + kTextAtTheBottom + "</scene>"));
    noPage.load();
    SceneHost second(noPage, 64, 48);
    EXPECT_EQ(text(noPage, 1)->content(), QString());
    EXPECT_EQ(opaquePixel(second.draw(1.0), 32, 10), kBlack);
}

TEST_F(CreditFixture, ScriptTakesTextProcessWebcamAndPictureLayersOnly)
{
    auto scene = credit("slide.scriptlet", R"(<layer type="stamp"/><layer type="face"/><layer type="process"/>)"
                                           R"(<layer type="webcam"/><layer type="image"/>)" + kTextAtTheBottom);
    ASSERT_EQ(scene->layers().size(), 4u);
    EXPECT_NE(dynamic_cast<TDProcessLayer *>(scene->layers()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<TDVideoLayer *>(scene->layers()[1].get()), nullptr);
    EXPECT_TRUE(scene->requiresWebcam());
    EXPECT_EQ(dynamic_cast<TDProcessLayer *>(scene->layers()[0].get())->sourceScene(), scene->compositeScene());
    EXPECT_FALSE(scene->isEmpty());
    EXPECT_TRUE(scene->isAnimated());
    scene->setTitle("Credit Hazel");
    EXPECT_EQ(scene->pageNumber(), "Credit Hazel");
    EXPECT_FALSE(credit("plain.scriptlet", kTextAtTheBottom)->requiresWebcam());
}

// The replayed page and the credit's own layers run on the credit's local time; the walk-out
// (any path that says so) takes the artwork away from 2.0 s to 4.5 s and leaves the rest.
TEST_F(CreditFixture, ReplaysThePageAndWalksOutWhenTheStyleSaysSo)
{
    const QByteArray process = R"(<layer type="process"/>)";
    struct Case
    {
        const char *style;
        double time;
        QRgb left;
    };
    const Case cases[] = {
        {"credit/slide.scriptlet", 123.0, kRed},       {"credit/walkout.scriptlet", 120.5, kRed},
        {"credit/walkout.scriptlet", 123.0, kBlack},   {"walkout/style.scriptlet", 123.0, kBlack},
        {"credit/walkout.scriptlet", 125.8, kRed},
    };
    for (const Case &c : cases) {
        auto scene = credit(c.style, process);
        SceneHost host(*scene, 64, 48);
        const QImage frame = host.draw(c.time);
        EXPECT_EQ(opaquePixel(frame, 16, 24), c.left) << c.style << " at " << c.time;
        EXPECT_EQ(opaquePixel(frame, 48, 24), kBlue) << c.style << " at " << c.time;
    }

    // The page is cropped to the process layer's box: artwork beside the page stays out of view.
    auto beside = std::make_unique<FillLayer>(Qt::green, Qt::green);
    beside->parserDidStartElement("target", {{"type", "rect"}, {"x1", "-0.5"}, {"x2", "0"}, {"y2", "1"}});
    page.appendLayer(std::move(beside));
    auto boxed = credit("credit/slide.scriptlet", R"(<layer type="process"><target type="rect" x1="0.5" y1="0" x2="1" y2="1"/></layer>)");
    SceneHost boxedHost(*boxed, 64, 48);
    const QImage frame = boxedHost.draw(121.0);
    EXPECT_EQ(opaquePixel(frame, 40, 24), kRed);
    EXPECT_EQ(opaquePixel(frame, 24, 24), kBlack);

    auto scene = credit("credit/slide.scriptlet", process);
    EXPECT_TRUE(scene->isContainedInScene(120.0));
    EXPECT_TRUE(scene->isContainedInScene(125.999));
    EXPECT_FALSE(scene->isContainedInScene(126.0));
}

// A host whose page stands in the middle of a wider view: the replayed page fills the process
// layer's box there, not shifted by the page's offset in the view.
TEST_F(CreditFixture, ReplayedPageStaysInItsBoxWhereverTheHostPutsThePage)
{
    auto scene = credit("slide.scriptlet", R"(<layer type="process"/>)");
    LayerNode root;
    root.setFrame(QRectF(0, 0, 96, 36));
    const QRectF content(24, 0, 48, 36);
    for (const auto &layer : scene->layers()) {
        layer->createGraphicLayer(content);
        root.addChild(layer->graphicLayer());
    }
    scene->updateLayout(120.0, content);
    scene->update(121.0);
    const QImage frame = LayerRenderer::image(root, Qt::black);
    EXPECT_EQ(opaquePixel(frame, 20, 18), kBlack);
    EXPECT_EQ(opaquePixel(frame, 28, 18), kRed);
    EXPECT_EQ(opaquePixel(frame, 68, 18), kBlue);
    EXPECT_EQ(opaquePixel(frame, 76, 18), kBlack);
}

// Hosts hand the recorded camera picture to the webcam layer; it fills the layer.
TEST_F(CreditFixture, WebcamLayerShowsTheMovieFrame)
{
    const QString movie = dir.filePath("take.mov");
    MovieFixtures::Recipe recipe;
    recipe.frames = 20;
    recipe.soundSeconds = 0;
    ASSERT_EQ(MovieFixtures::write(movie, recipe), QString());
    auto reader = VideoFrameReader::open(movie);
    ASSERT_NE(reader, nullptr);

    auto scene = credit("behindscene.scriptlet", R"(<layer type="process"/><layer type="webcam">)"
                                                 R"(<target type="rect" x1="0" y1="0" x2="1" y2="1"/></layer>)"
                        + kTextAtTheBottom);
    auto *webcam = dynamic_cast<TDVideoLayer *>(scene->layers()[1].get());
    ASSERT_NE(webcam, nullptr);
    SceneHost host(*scene, 160, 120);
    EXPECT_EQ(opaquePixel(host.draw(120.4), 16, 60), kRed) << "no frame yet: the page shows through";
    webcam->setVideoFrame(reader->frameAt(0.4));
    EXPECT_EQ(MovieFixtures::frameNumber(host.draw(120.4)), 12);
}
