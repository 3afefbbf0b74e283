/*
 * Checks how scene scripts turn into layers, how those layers are placed and drawn over time, and
 * how a scene reports its times, labels and folders. The script tests share a fixture that writes
 * XML to a temporary folder, points a scene at it and loads it, so resource paths come out under
 * that folder. Tests that look at pixels then hand the loaded scene to a SceneHost and probe the
 * image it draws for a given time. The remaining tests set properties directly and load no script.
 */
#include "tests/story/SceneFixtures.h"

#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDStampLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/scenes/TDRecordScene.h"
#include "story/library/TDStory.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
// Opaque ARGB values; black is also what the probes expect where no layer covers the page.
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;

class TDSceneScript : public ::testing::Test
{
protected:
    // Loads `xml` as a scene script into `scene`.
    void load(TDScene &scene, const QByteArray &xml)
    {
        // The file name is the same on each call, so a test's second script replaces its first.
        // The name also decides the resource folder the tests expect, page_files.
        scene.setScriptPath(writeFile(dir.filePath(QStringLiteral("page.xml")), xml));
        scene.load();
    }
    // Each test gets its own folder, which is deleted together with the fixture.
    QTemporaryDir dir;
};

}

TEST_F(TDSceneScript, LayersAtAnyDepthJoinInDocumentOrder)
{
    FillScene scene;
    load(scene, R"(<anything><group><deeper>
        <layer type="fill"><anim type="linear" target="alpha" start="0" end="1" from="0" to="1"/></layer>
        </deeper></group>
        <layer type="image"/><layer type="stamp"/><layer type="text"/><layer type="process"/>
        <anim type="linear" target="alpha"/>
        </anything>)");
    ASSERT_EQ(scene.layers().size(), 5u);
    EXPECT_NE(dynamic_cast<FillLayer *>(scene.layers()[0].get()), nullptr);
    // One animated layer is enough to make the scene animated. Only the fill layer has an anim
    // inside it; the last anim in the script stands outside the layers.
    EXPECT_TRUE(scene.isAnimated());
    EXPECT_FALSE(scene.layers()[1]->isAnimated());
    // The folder is the script path without its extension plus "_files", so page.xml gives
    // page_files beside it.
    EXPECT_EQ(scene.layers()[1]->resourcePath(), dir.filePath(QStringLiteral("page_files")));
}

TEST_F(TDSceneScript, NestedLayerEndsTheOuterOne)
{
    FillScene scene;
    load(scene, R"(<scene>
        <layer type="image">
          <anim type="linear" target="x1" start="0" end="1"/>
          <layer type="stamp"><anim type="linear" target="x2" start="0" end="1"/></layer>
          <anim type="linear" target="y1" start="0" end="1"/>
          <layer type="fill"/>
        </layer></scene>)");
    // The inner element's contents go to the outer layer; after its end the outer layer is
    // closed, so what follows is read as if outside any layer.
    ASSERT_EQ(scene.layers().size(), 2u);
    const auto &outer = scene.layers()[0]->animations();
    // x1 and x2 both land on the image layer and the stamp makes no layer of its own. The stamp's
    // end tag closes the image layer, so y1 is dropped and the fill becomes the second layer.
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].target(), u"x1");
    EXPECT_EQ(outer[1].target(), u"x2");
    EXPECT_NE(dynamic_cast<FillLayer *>(scene.layers()[1].get()), nullptr);
}

TEST_F(TDSceneScript, UnknownTypesMakeNoLayerAndTheirChildrenAreIgnored)
{
    TDScene scene;
    load(scene, R"(<scene><layer type="webcam"><anim type="linear" target="alpha"/></layer>
        <layer><anim type="linear" target="alpha"/></layer>
        <layer type="face"/></scene>)");
    EXPECT_TRUE(scene.isEmpty());

    // A record scene makes nothing for text and webcam, so only the process layer is left once it
    // has taken in the others.
    TDRecordScene page;
    load(page, R"(<scene><layer type="text"/><layer type="face"/><layer type="image"/>
        <layer type="stamp"/><layer type="process"/><layer type="webcam"/></scene>)");
    // The process layer takes the face, image and stamp layers before it.
    EXPECT_EQ(page.layers().size(), 1u);
}

TEST_F(TDSceneScript, EachSceneClassMakesTheRealLayerForItsTypes)
{
    const auto kinds = [](const TDScene &scene) {
        QStringList names;
        for (const auto &layer : scene.layers()) {
            const TDLayer *l = layer.get();
            // The first cast that matches names the layer, so where one layer class derives from
            // another, the derived one has to be tried first.
            names << (dynamic_cast<const TDTextLayer *>(l)       ? "text"
                      : dynamic_cast<const TDStampLayer *>(l)    ? "stamp"
                      : dynamic_cast<const TDImageLayer *>(l)    ? "image"
                      : dynamic_cast<const TDFaceLayer *>(l)     ? "face"
                      : dynamic_cast<const TDVideoLayer *>(l)    ? "video"
                      : dynamic_cast<const TDProcessLayer *>(l)  ? "process"
                                                                 : "plain");
        }
        return names.join(' ');
    };
    const QByteArray all = R"(<scene><layer type="text" content="Hi"/><layer type="image"/><layer type="stamp"/>)"
                           R"(<layer type="face"/><layer type="webcam"/><layer type="process"/></scene>)";
    // In a plain scene the process layer stands beside the earlier layers instead of taking them
    // in, and face and webcam make nothing.
    TDScene scene;
    load(scene, all);
    EXPECT_EQ(kinds(scene), u"text image stamp process");
    EXPECT_EQ(dynamic_cast<const TDTextLayer &>(*scene.layers()[0]).content(), u"Hi");
    EXPECT_EQ(scene.layers()[2]->resourcePath(), dir.filePath(QStringLiteral("page_files")));

    // The process element is left out here, because it would take in the very layers whose classes
    // are being checked.
    TDRecordScene page;
    load(page, R"(<scene><layer type="text"/><layer type="image"/><layer type="stamp"/><layer type="face"/>)"
               R"(<layer type="webcam"/></scene>)");
    EXPECT_EQ(kinds(page), u"image stamp face");
    EXPECT_EQ(page.layers()[2]->resourcePath(), dir.filePath(QStringLiteral("page_files")));
}

TEST_F(TDSceneScript, LoadingTwiceDoublesAndMalformedKeepsWhatWasRead)
{
    TDScene scene;
    load(scene, R"(<scene><layer type="image"/><layer type="stamp"/></scene>)");
    // load() appends to the layers already there, 2 + 2 = 4, so a scene must be unloaded before it
    // is loaded afresh.
    scene.load();
    EXPECT_EQ(scene.layers().size(), 4u);
    scene.unload();
    EXPECT_TRUE(scene.isEmpty());

    // The parse breaks at the scene end tag, with oops and the stamp still open. Both layers had
    // been started by then, and both stay.
    load(scene, R"(<scene><layer type="image"/><layer type="stamp"><oops></scene>)");
    EXPECT_EQ(scene.layers().size(), 2u);

    TDScene missing;
    missing.setScriptPath(dir.filePath(QStringLiteral("absent.xml")));
    missing.load();
    EXPECT_TRUE(missing.isEmpty());
}

TEST_F(TDSceneScript, RelativeScriptResolvesInTheStoryFolderNotTheWorkingFolder)
{
    // The story's folder is Bears under the given root, so that is where its relative scripts are
    // looked up.
    auto story = storyWithPages(1, dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Bears")));
    writeFile(dir.filePath(QStringLiteral("Bears/page1.xml")), R"(<s><layer type="image"/></s>)");
    // A same-named script in the working folder must not be picked up.
    QTemporaryDir elsewhere;
    // Three layers here against one in the story's script: the layer count tells which file was
    // read.
    writeFile(elsewhere.filePath(QStringLiteral("page1.xml")),
              R"(<s><layer type="image"/><layer type="image"/><layer type="image"/></s>)");
    // The working folder belongs to the whole process, so it is put back at the end, before later
    // tests run and this temporary folder is deleted.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());

    TDRecordScene &page = *story->scenes()[0];
    page.setScriptPath(QStringLiteral("page1.xml"));
    page.load();
    EXPECT_EQ(page.layers().size(), 1u);

    TDScene loose; // no story: a relative script has nowhere to resolve
    // The working folder does hold a page1.xml at this point, so an empty scene shows that it was
    // not read from there.
    loose.setScriptPath(QStringLiteral("page1.xml"));
    loose.load();
    EXPECT_TRUE(loose.isEmpty());
    QDir::setCurrent(previous);
}

TEST_F(TDSceneScript, LayoutPlacesLayersOnTheHostPage)
{
    // Each case is one layer on an 800 by 600 page; the pixels name what must and must not be
    // covered (red is the content's left half, blue its right half).
    const struct
    {
        // Edges are fractions of the page. In the second case x runs from 0.25 * 800 = 200 to 0.75
        // * 800 = 600 and y from 300 to 450.
        const char *target;
        // Probes sit on both sides of an edge: the right and bottom edges are exclusive, so x =
        // 599 is covered and x = 600 is not. The colours meet in the middle, with 399 red and 400
        // blue.
        std::vector<std::pair<QPoint, QRgb>> probes;
    } cases[] = {
        {R"(x1="0" y1="0" x2="1" y2="1")",
         {{{0, 0}, kRed}, {{0, 599}, kRed}, {{799, 0}, kBlue}, {{799, 599}, kBlue}}},
        {R"(x1="0.25" y1="0.5" x2="0.75" y2="0.75")",
         {{{200, 300}, kRed}, {{599, 449}, kBlue}, {{199, 300}, kBlack}, {{600, 449}, kBlack},
          {{200, 299}, kBlack}, {{200, 450}, kBlack}, {{399, 400}, kRed}, {{400, 400}, kBlue}}},
        // x2 < x1: a negative width mirrors the content between the two edges.
        {R"(x1="0.75" y1="0" x2="0.25" y2="1")",
         {{{250, 300}, kBlue}, {{550, 300}, kRed}, {{150, 300}, kBlack}, {{650, 300}, kBlack}}},
    };
    for (const auto &c : cases) {
        // Each case needs a new scene, since loading into a used one would add to its layers.
        FillScene scene;
        load(scene, QByteArray(R"(<s><layer type="fill" left="red" right="blue"><target type="rect" )")
                        + c.target + "/></layer></s>");
        ASSERT_EQ(scene.layers().size(), 1u);
        SceneHost host(scene, 800, 600);
        const QImage image = host.draw(0);
        for (const auto &[point, colour] : c.probes)
            EXPECT_EQ(opaquePixel(image, point.x(), point.y()), colour) << c.target << " at " << point.x() << "," << point.y();
    }
}

TEST_F(TDSceneScript, UpdateGivesLayersSceneLocalTimeAndStacksInScriptOrder)
{
    FillScene scene;
    load(scene, R"(<s>
        <layer type="fill" left="red"/>
        <layer type="fill" left="blue"><target type="rect" x1="0" y1="0" x2="0.5" y2="1"/>
          <anim type="linear" target="alpha" start="0" end="2" from="0" to="1"/></layer></s>)");
    // Drawing at 100 gives the layers time 0, where alpha is 0. Were 100 passed on unchanged, the
    // animation would be over already and the first probe would be blue. At 103 the local time is
    // 3, past the end at 2, and alpha holds at 1.
    scene.setStartStamp(100);
    SceneHost host(scene, 80, 60);
    QImage image = host.draw(100); // scene time 0: the blue layer is transparent
    EXPECT_EQ(opaquePixel(image, 10, 30), kRed);
    image = host.draw(103); // past the end: blue, on top of red
    EXPECT_EQ(opaquePixel(image, 10, 30), kBlue);
    // The blue layer ends at 0.5 * 80 = 40, so red still shows at x = 70.
    EXPECT_EQ(opaquePixel(image, 70, 30), kRed);
    EXPECT_FLOAT_EQ(scene.layers()[1]->alpha(), 1.0f);

    // Drawing the whole scene into a plain image goes through every layer without nodes' geometry.
    QImage flat(80, 60, QImage::Format_ARGB32_Premultiplied);
    // A white ground tells painted pixels from untouched ones: render() leaves black at x = 10
    // inside the clip, while x = 70 outside it stays white.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.setClipRect(0, 0, 40, 60);
    scene.render(painter);
    painter.end();
    EXPECT_EQ(opaquePixel(flat, 70, 30), 0xFFFFFFFFu);
    EXPECT_EQ(opaquePixel(flat, 10, 30), kBlack); // layers without a node draw nothing here
}

TEST(TDScene, ContainsTimesFromItsStartUpToItsEnd)
{
    TDScene scene;
    // A new scene contains no time, not even 0, until it has a duration; the last check below
    // shows that a start of 0 is not the cause.
    EXPECT_FALSE(scene.isContainedInScene(0));
    scene.setStartStamp(10);
    scene.setDuration(5);
    // The range is half open: 10 + 5 = 15 is the end stamp but no longer inside.
    EXPECT_EQ(scene.endStamp(), 15);
    EXPECT_TRUE(scene.isContainedInScene(10));
    EXPECT_TRUE(scene.isContainedInScene(14.9));
    EXPECT_FALSE(scene.isContainedInScene(15));
    EXPECT_FALSE(scene.isContainedInScene(9.9));
    scene.setStartStamp(0);
    scene.setDuration(2);
    EXPECT_TRUE(scene.isContainedInScene(0));
}

TEST(TDScene, PageLabelsAndIndices)
{
    TDScene dedication;
    dedication.setTitle(QStringLiteral("Dedication"));
    EXPECT_EQ(dedication.pageNumber(), u"Dedication");
    // Without a story there is no position to count, so an ordinary title falls back to "Page 1"
    // and the index is empty.
    dedication.setTitle(QStringLiteral("Trailer"));
    EXPECT_EQ(dedication.pageNumber(), u"Page 1");
    EXPECT_EQ(dedication.index(), QString());

    auto story = storyWithPages(4);
    EXPECT_EQ(story->scenes()[3]->pageNumber(), u"Page 4");
    EXPECT_EQ(story->scenes()[3]->index(), u"4.");
    EXPECT_EQ(story->scenes()[0]->index(), u"1.");
    // A page's title is its first character's name.
    TDCharacter dedicationCharacter;
    dedicationCharacter.setName(QStringLiteral("Dedication"));
    // The title replaces the number on the first page, while the same title on the second page
    // leaves "Page 2".
    story->scenes()[0]->setCharacters({&dedicationCharacter});
    EXPECT_EQ(story->scenes()[0]->pageNumber(), u"Dedication");
    story->scenes()[1]->setCharacters({&dedicationCharacter});
    EXPECT_EQ(story->scenes()[1]->pageNumber(), u"Page 2");

    TDRecordScene stray; // names the story, which does not list it
    stray.setStory(story.get());
    TDCharacter closing;
    closing.setName(QStringLiteral("Closing"));
    stray.setCharacters({&closing});
    // With a story that does not list the page, the label is the title rather than a number.
    EXPECT_EQ(stray.pageNumber(), u"Closing");
    EXPECT_EQ(stray.index(), QString());
}

TEST(TDScene, ResourceAndSampleFolders)
{
    auto story = storyWithPages(1);
    TDRecordScene &page = *story->scenes()[0];
    page.setScriptPath(QStringLiteral("page1.xml"));
    EXPECT_EQ(page.resourcePath(), u"/stories/Bears/page1_files");
    EXPECT_EQ(page.samplesPath(), u"/stories/Bears/Samples");

    TDScene bundled;
    EXPECT_EQ(bundled.resourcePath(), QString());
    EXPECT_EQ(bundled.samplesPath(), QString());
    // An absolute script path needs no story to give a resource folder.
    bundled.setScriptPath(QStringLiteral("/app/resources/Trailers/dedication.scriptlet"));
    EXPECT_EQ(bundled.resourcePath(), u"/app/resources/Trailers/dedication_files");
    // Only a dot in the file name starts an extension; the one in the folder v1.2 must survive.
    bundled.setScriptPath(QStringLiteral("/app/v1.2/plain"));
    EXPECT_EQ(bundled.resourcePath(), u"/app/v1.2/plain_files");
}

TEST(TDScene, MadeFromAStoryDictionary)
{
    // The script is only recorded, not read, so the scene stays empty until load(). The unknown
    // key is ignored.
    TDScene scene({{"name", "Opening"}, {"script", "page1.xml"}, {"other", "x"}});
    EXPECT_EQ(scene.name(), u"Opening");
    EXPECT_EQ(scene.scriptPath(), u"page1.xml");
    EXPECT_TRUE(scene.isEmpty());
    EXPECT_FALSE(scene.isComposited());
    EXPECT_FALSE(scene.requiresWebcam());
    EXPECT_EQ(scene.story(), nullptr);
}
