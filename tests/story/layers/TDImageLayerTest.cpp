/*
 * Loads small page scripts into scenes, draws them through a SceneHost at chosen times and checks
 * single pixels, so that the picture shown stands for the frame that was picked. The tests cover
 * how source names resolve, how time selects a frame from intro and loop lists, fading, mapping a
 * picture onto a face quad, and pictures stored as painted parts. Drawing is stateful: a host
 * keeps its last frame, and a face layer needs both a face image and a face record before it shows
 * its picture. Some tests skip the scene and drive a bare TDImageLayer through its parser and
 * update calls.
 */
#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "platform/SystemLog.h"
#include "platform/layertree/LayerRenderer.h"
#include "story/library/TDCharacter.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDStampLayer.h"
#include "story/scenes/TDRecordScene.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Gives null both for an index past the end and for a layer of another type, so one ASSERT_NE on
// the result covers a failed load as well.
TDImageLayer *imageLayer(const TDScene &scene, std::size_t index = 0)
{
    return index < scene.layers().size() ? dynamic_cast<TDImageLayer *>(scene.layers()[index].get()) : nullptr;
}

// QRgb is laid out as 0xAARRGGBB; full alpha is included because the comparisons are exact.
constexpr QRgb black = 0xFF000000;
constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;
constexpr QRgb blue = 0xFF0000FF;
constexpr QRgb yellow = 0xFFFFFF00;
constexpr QRgb magenta = 0xFFFF00FF;
}

TEST(ImageLayer, StillIsDrawnUprightOverTheWholeLayer)
{
    PageFolder page;
    page.picture(page.files() + "/halves.png", Qt::red, Qt::blue);
    auto scene = page.load(R"(<layer type="image"><source file="halves.png"/></layer>)");
    ASSERT_NE(imageLayer(*scene), nullptr);
    SceneHost host(*scene, 200, 100);
    const QImage image = host.draw(0);
    // Scene coordinates run upward while image rows run downward, so red near row 5 and blue near
    // row 95 would swap if the flip were missing. Checking both the left and right ends shows that
    // the picture spans the full width.
    EXPECT_EQ(opaquePixel(image, 5, 5), red);
    EXPECT_EQ(opaquePixel(image, 195, 15), red);
    EXPECT_EQ(opaquePixel(image, 5, 85), blue);
    EXPECT_EQ(opaquePixel(image, 195, 95), blue);
    EXPECT_FALSE(imageLayer(*scene)->isAnimated());
}

TEST(ImageLayer, NamesThatLeaveTheirFolderAreMissing)
{
    PageFolder page;
    page.picture(page.files() + "/pic.png", Qt::green);
    page.picture(page.tale() + "/shared.png", Qt::green);
    page.picture(page.tale() + "/outside.png", Qt::green);
    // The pictures outside the folder really exist, so a refused case fails because of its name
    // and not because there was nothing to load. This one is what base "../out" with number 1
    // would reach, numbers being padded to four digits.
    page.picture(page.tale() + "/out0001.png", Qt::green);
    const std::pair<QByteArray, bool> cases[] = {
        {R"(<source file="pic.png"/>)", true},
        {R"(<source file="x/../pic.png"/>)", true},
        // Shared pictures one folder up, in the story's folder, however the "../" is written.
        {R"(<source file="..\shared.png"/>)", true},
        {R"(<source file="..\..\shared.png"/>)", true},
        {R"(<source file="x/../../outside.png"/>)", false},
        {"<source file=\"" + (page.tale() + "/outside.png").toUtf8() + "\"/>", false},
        {R"(<source base="../out" start="1" end="1" ext="png"/>)", false},
        {R"(<source base="x" start="1" end="1" ext="png/../../../outside.png"/>)", false},
    };
    // A fresh scene and host for each case, so no earlier frame can remain on show and a refused
    // picture leaves the black background.
    for (const auto &[source, shown] : cases) {
        auto scene = page.load(R"(<layer type="image">)" + source + "</layer>");
        SceneHost host(*scene, 20, 20);
        EXPECT_EQ(opaquePixel(host.draw(0), 10, 10), shown ? green : black) << source.toStdString();
    }

    // A missing source keeps its place, and while it is chosen the previous frame stays.
    page.picture(page.files() + "/blue.png", Qt::blue);
    auto scene = page.load(R"(<layer type="image"><source file="pic.png"/><source file="x/../../outside.png"/>)"
                           R"(<source file="blue.png"/><anim type="discrete" target="index" delay="1" value="0 1 2"/></layer>)");
    // One host is used for all three draws, in this order: at 1.5 s index 1 has no picture and
    // green remains from the draw at 0.5 s. At 2.5 s index 2 is blue, which it would not be if the
    // missing source had been dropped from the list.
    SceneHost host(*scene, 20, 20);
    EXPECT_EQ(opaquePixel(host.draw(0.5), 10, 10), green);
    EXPECT_EQ(opaquePixel(host.draw(1.5), 10, 10), green);
    EXPECT_EQ(opaquePixel(host.draw(2.5), 10, 10), blue);
}

TEST(ImageLayer, SequencesChooseTheirFrameByTime)
{
    PageFolder page;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QByteArray stills;
    for (int i = 0; i < 5; ++i) {
        page.picture(page.files() + QString("/f%1.png").arg(i), colours[i]);
        // The same colours are saved under two names: f0 to f4 for stills counted from 0, and
        // s0001 to s0005 for numbered sequences, so s0003 is source 2, blue.
        page.picture(page.files() + QString("/s%1.png").arg(i + 1, 4, 10, QChar('0')), colours[i]);
        stills += "<source file=\"f" + QByteArray::number(i) + ".png\"/>";
    }
    const auto discrete = [&](const char *value) {
        return stills + R"(<anim type="discrete" target="index" delay="0.5" value=")" + value + "\"/>";
    };
    struct Case
    {
        QByteArray layer;
        double time;
        QRgb shown;
    };
    // The step is the time divided by the delay, rounded down. With "0 1 2(3 4)" and 0.5 s, 2.7 s
    // is step 5; less the three intro entries that is 2, which wraps to loop entry 0, source 3,
    // yellow. For the numbered files 0.55 s is step 5, which wraps over four entries to 1, green.
    // A negative time shows the first frame.
    const Case cases[] = {
        // Intro 0 1 2, then the loop 3 4 repeats.
        {discrete("0 1 2(3 4)"), 0.2, red},
        {discrete("0 1 2(3 4)"), 1.2, blue},
        {discrete("0 1 2(3 4)"), 1.7, yellow},
        {discrete("0 1 2(3 4)"), 2.2, magenta},
        {discrete("0 1 2(3 4)"), 2.7, yellow},
        // The space before "(" is an empty fourth intro entry, which reads as source 0.
        {discrete("0 1 2 (3 4)"), 1.7, red},
        // Without a loop the step itself is the index: 3 here, beyond the intro.
        {discrete("0 1 2"), 1.7, yellow},
        // Numbered files 1 to 4 are loop entries 0 to 3, every 100 ms.
        {R"(<source base="s" start="1" end="4" ext="png" delay="100"/>)", 0.35, yellow},
        {R"(<source base="s" start="1" end="4" ext="png" delay="100"/>)", 0.55, green},
        {R"(<source base="s" start="1" end="4" ext="png" delay="100"/>)", -0.15, red},
        // 100 ms as a float is slightly more than 0.1 s: 1.5 s is step 14, loop entry 2.
        {R"(<source base="s" start="1" end="4" ext="png" delay="100"/>)", 1.5, blue},
        // A discrete animation without "(" after the sequence replaces its delay and ends the loop.
        {R"(<source base="s" start="1" end="4" ext="png" delay="100"/>)"
         R"(<anim type="discrete" target="index" delay="1" value="3 2"/>)", 1.5, blue},
    };
    for (const Case &c : cases) {
        auto scene = page.load(R"(<layer type="image">)" + c.layer + "</layer>");
        SceneHost host(*scene, 20, 20);
        EXPECT_EQ(opaquePixel(host.draw(c.time), 10, 10), c.shown) << c.layer.toStdString() << " at " << c.time;
    }

    // Two billion numbered frames would exhaust memory: the sequence is cut.
    auto huge = page.load(R"(<layer type="image"><source base="s" start="1" end="2000000000" ext="png"/></layer>)");
    ASSERT_NE(imageLayer(*huge), nullptr);
    // Both lists are checked, as the paths and the loop indices grow together, one of each per
    // numbered file.
    EXPECT_EQ(imageLayer(*huge)->sourcePaths().size(), 10000);
    EXPECT_EQ(imageLayer(*huge)->animatingLoopIndices().size(), 10000);
}

TEST(ImageLayer, AlphaAnimationFadesTheFrameAndIsLogged)
{
    PageFolder page;
    page.picture(page.files() + "/white.png", Qt::white);
    QStringList lines;
    // Set before loading, because the unknown animation and unknown target are reported while the
    // script is read, and the alpha line only once a frame is drawn. It is removed before the list
    // is examined.
    SystemLog::setSink([&](const QString &line) { lines << line; });
    auto scene = page.load(R"(<layer type="image"><source file="white.png"/>)"
                           R"(<anim type="linear" target="alpha" start="0" end="2" from="0" to="1"/>)"
                           R"(<anim type="spin"/><anim type="discrete" target="size"/></layer>)");
    SceneHost host(*scene, 20, 20);
    const QImage half = host.draw(1.0);
    SystemLog::setSink({});
    // Halfway from 0 to 2 s the alpha is 0.5, and white at half strength over black gives about
    // 128. The tolerance allows for rounding in the blend.
    EXPECT_NEAR(qRed(half.pixel(10, 10)), 128, 2);
    EXPECT_TRUE(lines.contains("animator alpha: 1.00, 0.500")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Unknown animation: spin"));
    EXPECT_TRUE(lines.contains("Unknown discrete target: size"));

    // Drawn for no node (a whole-scene render), the layer's alpha stands in for the node's opacity.
    QImage image(20, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    scene->render(painter);
    painter.end();
    EXPECT_NEAR(qRed(image.pixel(10, 10)), 128, 2);
}

TEST(ImageLayer, FaceTargetFollowsTheFaceQuad)
{
    PageFolder page;
    page.picture(page.files() + "/hat.png", Qt::red, Qt::blue);
    // Half a face to either side and half a face above it.
    auto scene = page.load(R"(<layer type="image"><source file="hat.png"/>)"
                           R"(<target type="face" faceid="Hazel" x1="-0.5" x2="1.5" y1="-0.5" y2="1"/></layer>)");
    TDImageLayer *hat = imageLayer(*scene);
    ASSERT_NE(hat, nullptr);
    EXPECT_TRUE(hat->requiresFace());
    EXPECT_EQ(hat->characterName(), "Hazel");
    // Script y runs upward from y1 to y2, while the stored rectangle starts at 1 - y2: here 1 - 1
    // = 0, with height 1 - (-0.5) = 1.5 and width 1.5 - (-0.5) = 2.
    EXPECT_EQ(hat->faceMapping(), QRectF(-0.5, 0, 2, 1.5));

    TDFace face;
    face.setHasFace(true);
    // The points go top-left, bottom-left, top-right, bottom-right, with y upward, and the mapped
    // corners come back in that same order. The face is 0.5 wide and high, so half a face is 0.25:
    // x widens from 0.25..0.75 to 0..1, and the top rises from 0.75 to 1 while the bottom stays at
    // 0.25.
    face.setPt1({0.25, 0.75});
    face.setPt2({0.25, 0.25});
    face.setPt3({0.75, 0.75});
    face.setPt4({0.75, 0.25});
    hat->setFaceInfo(face);
    const auto corners = hat->updateMapping();
    // The result is optional and is dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(corners);
    const QPointF expected[] = {{0, 1}, {0, 0.25}, {1, 1}, {1, 0.25}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((*corners)[i].x(), expected[i].x(), 1e-5) << i;
        EXPECT_NEAR((*corners)[i].y(), expected[i].y(), 1e-5) << i;
    }

    SceneHost host(*scene, 200, 100);
    EXPECT_EQ(host.draw(0).pixel(100, 10), black) << "no face image: nothing drawn";
    // One pixel is enough: the face image only has to be present for the hat to appear, and what
    // gets drawn is the hat picture.
    hat->setFaceImage(QImage(1, 1, QImage::Format_ARGB32));
    QImage image = host.draw(0);
    // Page y up from 0.25 to 1: image rows 0 to 75, the picture's top (red) half uppermost.
    EXPECT_EQ(opaquePixel(image, 100, 10), red);
    EXPECT_EQ(opaquePixel(image, 20, 15), red);
    EXPECT_EQ(opaquePixel(image, 100, 65), blue);
    EXPECT_EQ(opaquePixel(image, 100, 85), black);

    // A tilted face: the corners follow the quad's perspective.
    face.setPt1({0.5, 0.9});
    face.setPt2({0.1, 0.5});
    face.setPt3({0.9, 0.5});
    face.setPt4({0.5, 0.1});
    hat->setFaceInfo(face);
    // With the unit rectangle the picture's corners land on the face's own corners. Its top edge
    // then runs from the diamond's top to its right tip, so red fills the upper-right half and
    // blue the lower-left.
    hat->setFaceMapping(QRectF(0, 0, 1, 1));
    image = host.draw(0);
    EXPECT_EQ(opaquePixel(image, 100, 30), red);  // above the centre of the diamond
    EXPECT_EQ(opaquePixel(image, 100, 70), blue); // below it
    EXPECT_EQ(opaquePixel(image, 30, 20), black); // outside the diamond's upper-left edge
    EXPECT_EQ(opaquePixel(image, 170, 80), black);

    hat->setFaceImage(QImage());
    EXPECT_EQ(opaquePixel(host.draw(0), 100, 30), black) << "face lost: blank again";
    hat->setFaceImage(QImage(1, 1, QImage::Format_ARGB32));
    // The image is back but the record is gone, which shows that either one missing is enough to
    // blank the layer.
    hat->setFaceInfo(std::nullopt);
    EXPECT_EQ(opaquePixel(host.draw(0), 100, 30), black) << "no face record: nothing drawn";
}

TEST(ImageLayer, PerspectiveTransformOfOnePoint)
{
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The expected x is written as a float because the result passes through single precision; 0.3
    // as a double would not compare equal.
    EXPECT_EQ(TDImageLayer::performPerspectiveTransform({0.3, -2}, identity), QPointF(0.3f, -2));
    // The last three numbers give the weight that x and y are divided by. With all of them 0 the
    // weight is 0, and the point becomes the origin instead of an infinity.
    const std::array<double, 9> noWeight{1, 2, 3, 4, 5, 6, 0, 0, 0};
    EXPECT_EQ(TDImageLayer::performPerspectiveTransform({0.3, 2}, noWeight), QPointF(0, 0));
    // A weight of 2 divides both coordinates: (1, 3) becomes (0.5, 1.5).
    const std::array<double, 9> halving{1, 0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(TDImageLayer::performPerspectiveTransform({1, 3}, halving), QPointF(0.5, 1.5));

    // A degenerate face (all corners equal) still maps, without failing.
    TDImageLayer layer;
    TDFace face;
    layer.setFaceInfo(face);
    layer.setFaceMapping(QRectF(0, 0, 1, 1));
    EXPECT_TRUE(layer.updateMapping());
}

TEST(ImageLayer, StepDrivenVariantWalksIntroThenLoop)
{
    TDImageLayer layer;
    layer.setSourcePaths({"a", "b", "c", "d"});
    layer.parserDidStartElement("anim", {{"type", "discrete"}, {"target", "index"}, {"value", "1 0(2 3)"}});
    std::vector<int> indices;
    for (int i = 0; i < 6; ++i) {
        // The argument here is a step, not a time. Steps 0 and 1 walk the intro "1 0"; from step 2
        // on the loop "2 3" repeats, so step 4 is (4 - 2) mod 2 = 0, index 2 again.
        layer.updateAnimation(i);
        indices.push_back(layer.frameIndex());
    }
    EXPECT_EQ(indices, (std::vector<int>{1, 0, 2, 3, 2, 3}));
    EXPECT_TRUE(layer.isLooping());
}

TEST(RecordScene, UpdateCharactersReadiesEveryFaceCarryingLayer)
{
    PageFolder page;
    // Three kinds of layer: one asking for Ollie's face, one without a face target, and one with a
    // face target that names nobody. The first and third should be touched, the second not.
    const QByteArray faceLayers = R"(<layer type="image"><target type="face" faceid="Ollie"/></layer>)"
                                  R"(<layer type="image"><source file="plain.png"/></layer>)"
                                  R"(<layer type="image"><target type="face"/></layer>)";
    auto scene = page.load<TDRecordScene>(faceLayers);
    ASSERT_EQ(scene->layers().size(), 3u);
    const QImage face(2, 2, QImage::Format_ARGB32);
    for (std::size_t i = 0; i < 3; ++i) {
        // The node must exist before it can be marked as displayed. That mark clears its request
        // to redraw, so needsDisplay below can only come from updateCharacters.
        imageLayer(*scene, i)->createGraphicLayer(QRectF(0, 0, 10, 10));
        imageLayer(*scene, i)->setFaceImage(face);
        imageLayer(*scene, i)->graphicLayer()->markDisplayed();
    }
    // Neither character is given a face, so the update has to remove the image set above and empty
    // the rectangle.
    TDCharacter hazel, ollie;
    hazel.setName("Hazel");
    ollie.setName("Ollie");
    scene->setCharacters({&hazel, &ollie});
    scene->updateCharacters();
    for (std::size_t i : {0u, 2u}) {
        EXPECT_FALSE(imageLayer(*scene, i)->haveFace()) << i;
        EXPECT_EQ(imageLayer(*scene, i)->faceRect(), QRectF()) << i;
        EXPECT_TRUE(imageLayer(*scene, i)->graphicLayer()->needsDisplay()) << i;
    }
    EXPECT_TRUE(imageLayer(*scene, 1)->haveFace()) << "a layer without a face target is left alone";
    EXPECT_EQ(imageLayer(*scene, 1)->faceRect(), QRectF(100, 250, 250, 250));

    // Without characters the first face-carrying layer is cleared and the walk stops there.
    auto lonely = page.load<TDRecordScene>(faceLayers);
    for (std::size_t i = 0; i < 3; ++i)
        imageLayer(*lonely, i)->setFaceImage(face);
    lonely->updateCharacters();
    EXPECT_FALSE(imageLayer(*lonely, 0)->haveFace());
    // The rectangle keeps its starting value here, unlike above, where a character without a face
    // empties it.
    EXPECT_EQ(imageLayer(*lonely, 0)->faceRect(), QRectF(100, 250, 250, 250));
    EXPECT_TRUE(imageLayer(*lonely, 2)->haveFace());
}

// A picture with transparent margins is kept as its painted parts; drawn by an image layer or a
// stamp, at its own size, larger or smaller, it looks as the whole picture drawn there would (a
// picture drawn much smaller is sampled in sixteenths of a pixel: a part's may round otherwise).
TEST(ImageLayer, PicturesCutToTheirPaintedPartsDrawAsTheWholeOne)
{
    PageFolder page;
    QImage sparse(256, 192, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the margins must be made transparent before
    // painting.
    sparse.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved and converted.
        QPainter painter(&sparse);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 120, 30));
        painter.drawEllipse(QRectF(20.5, 12.5, 30, 22)); // near the top-left corner, upright
        // A translucent shape, so that a part blended twice or with the wrong alpha would show as
        // a different colour.
        painter.setBrush(QColor(40, 200, 90, 150));
        painter.drawEllipse(QRectF(190, 150, 60, 40)); // at the bottom edge
        painter.fillRect(QRect(120, 60, 3, 70), QColor(20, 20, 240));
    }
    ASSERT_TRUE(sparse.save(page.files() + "/sparse.png"));
    const QImage whole = sparse.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // If the picture stayed in one piece, the comparison below would say nothing about how parts
    // are joined.
    ASSERT_GT(PagePictures::paintedParts(whole).size(), 1u);

    for (const bool stamp : {false, true}) {
        // The picture's own size, an even enlargement by 1.25, an uneven one (about 1.30 by 1.13)
        // and a reduction to roughly half, where part edges fall between pixels.
        for (const QSize size : {QSize(256, 192), QSize(320, 240), QSize(333, 217), QSize(150, 101)}) {
            SCOPED_TRACE(::testing::Message() << (stamp ? "stamp " : "image ") << size.width() << "x" << size.height());
            auto scene = page.load(stamp ? R"(<layer type="stamp"><source file="sparse.png"/><size height="0.7"/>)"
                                           R"(<pin sx="0.3" sy="0.6" dx="0.45" dy="0.55"/></layer>)"
                                         : R"(<layer type="image"><source file="sparse.png"/></layer>)");
            SceneHost host(*scene, size.width(), size.height());
            const QImage drawn = host.draw(0);
            const auto *layer = imageLayer(*scene);
            ASSERT_NE(layer, nullptr);
            // The stamp's rectangle is taken from the layer itself, so this compares how the
            // picture is drawn and not where the stamp is placed.
            const QRectF target = stamp ? dynamic_cast<const TDStampLayer *>(layer)->stampRect(QSizeF(size), QSizeF(whole.size()))
                                        : QRectF(QPointF(), QSizeF(size));
            QImage expected(size, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::black);
            QPainter painter(&expected);
            // Targets are given with y upward, so the reference painter needs the same flip and
            // smoothing as the layer drawing; otherwise the two images would differ for reasons
            // unrelated to the parts.
            painter.setTransform(LayerRenderer::flipTransform(size.height()));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            LayerRenderer::drawImage(painter, target, whole);
            painter.end();
            int off = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
                    // The comparison adds 1 for a pixel whose worst channel differs by more than
                    // 16: a difference of 16 passes, 17 counts.
                    off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 16;
                }
            EXPECT_EQ(off, 0) << "pixels that differ from the whole picture drawn";
        }
    }
}
