/*
 * Draws one-layer scenes whose scripts are written inline and checks both the numbers a stamp
 * layer computes and the pixels it paints. Each test writes its pictures through PageFolder first,
 * loads a script that names them, then draws the scene through a SceneHost at chosen times and
 * samples the image. Tests that check log output also replace the SystemLog sink, which outlives a
 * single test, so they must put it back before the list it writes to goes away.
 */
#include "tests/story/SceneFixtures.h"
#include "platform/SystemLog.h"
#include "story/layers/TDStampLayer.h"

#include <gtest/gtest.h>

namespace {
// Gives null when the scene has no layers or its first layer is of another type, so callers assert
// on the result. The scene keeps ownership, so the pointer is good only as long as the scene is.
TDStampLayer *stampLayer(const TDScene &scene)
{
    return scene.layers().empty() ? nullptr : dynamic_cast<TDStampLayer *>(scene.layers()[0].get());
}

// One channel above 60 is enough, and alpha is not looked at. Pure red or blue counts as ink,
// while black and very dark pixels count as empty page.
bool lit(const QColor &c)
{
    return c.red() > 60 || c.green() > 60 || c.blue() > 60;
}
}

TEST(StampLayer, PinAndScalePlaceThePicture)
{
    PageFolder page;
    // Twice as tall as wide and two-coloured, so a lost aspect ratio or an upside-down picture
    // both show up in the checks below.
    page.picture(page.files() + "/tall.png", Qt::red, Qt::blue, QSize(100, 200));
    const struct
    {
        const char *elements;
        QRectF stamp; // y up from the page's bottom edge
    } cases[] = {
        // Half the layer's height, the picture's bottom centre a tenth above the layer's bottom.
        {R"(<size height="0.5"/><pin sx="0.5" sy="1" dx="0.5" dy="0.9"/>)", {260, 48, 120, 240}},
        // The picture's top-left corner on the layer's top-left corner.
        {R"(<size height="0.5"/><pin sx="0" sy="0" dx="0" dy="0"/>)", {0, 240, 120, 240}},
        // A quarter-height stamp centred on the page's centre.
        {R"(<size height="0.25"/><pin sx="0.5" sy="0.5" dx="0.5" dy="0.5"/>)", {290, 180, 60, 120}},
    };
    for (const auto &c : cases) {
        auto scene = page.load(QByteArray(R"(<layer type="stamp"><source file="tall.png"/>)") + c.elements + "</layer>");
        TDStampLayer *stamp = stampLayer(*scene);
        ASSERT_NE(stamp, nullptr);
        // The first case by hand: half of 480 is 240 high, and 100:200 makes that 120 wide. The
        // pinned point is at x 320 and 432 down, so the left edge is 320 - 60 = 260 and the bottom
        // edge is 480 - 432 = 48 up.
        const QRectF at = stamp->stampRect(QSizeF(640, 480), QSizeF(100, 200));
        // Only the first element names std::pair; the list takes its type from that one, so the
        // bare braces after it depend on it.
        for (const auto &[got, want] : {std::pair{at.x(), c.stamp.x()}, {at.y(), c.stamp.y()},
                                        {at.width(), c.stamp.width()}, {at.height(), c.stamp.height()}})
            EXPECT_NEAR(got, want, 1e-4) << c.elements;
        SceneHost host(*scene, 640, 480);
        const QImage drawn = host.draw(0);
        // Turns the y-up rectangle into image rows. With y up, bottom() is y plus height, which is
        // the upper edge: the first case gives 480 - 288 = 192 as its top row.
        const QRect expected(c.stamp.x(), 480 - c.stamp.bottom(), c.stamp.width(), c.stamp.height());
        EXPECT_EQ(inkBox(drawn, lit), expected) << c.elements;
        // Upright: red on top.
        EXPECT_EQ(opaquePixel(drawn, expected.center().x(), expected.top() + 2), 0xFFFF0000u) << c.elements;
        // QRect::bottom() is the last row inside the rectangle, so this samples row 429 of rows
        // 192 to 431 in the first case, clear of any blended edge.
        EXPECT_EQ(opaquePixel(drawn, expected.center().x(), expected.bottom() - 2), 0xFF0000FFu) << c.elements;
    }
    // Without a size the scale is 0: nothing visible.
    auto unsized = page.load(R"(<layer type="stamp"><source file="tall.png"/><pin sx="0.5" sy="0.5" dx="0.5" dy="0.5"/></layer>)");
    SceneHost host(*unsized, 640, 480);
    EXPECT_TRUE(inkBox(host.draw(0), lit).isEmpty());
}

TEST(StampLayer, OpacityIsTheNodesOrTheAlphaNeverBoth)
{
    PageFolder page;
    page.picture(page.files() + "/white.png", Qt::white);
    const QByteArray script = R"(<layer type="stamp"><source file="white.png"/><effect type="map" alpha="0.5"/>)"
                              R"(<size height="1"/><pin sx="0" sy="0" dx="0" dy="0"/></layer>)";
    auto scene = page.load(script);
    SceneHost host(*scene, 40, 40);
    // White at half opacity over black is about 128. Applying the alpha twice would give about 64
    // and not at all 255, both far outside the tolerance of 2.
    EXPECT_NEAR(qRed(host.draw(0).pixel(10, 10)), 128, 2);

    // Drawn for no node of its own (the whole scene into one context), the alpha applies.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setTransform(LayerRenderer::flipTransform(40));
    painter.setClipRect(QRectF(0, 0, 40, 40));
    scene->render(painter);
    painter.end();
    EXPECT_NEAR(qRed(image.pixel(10, 10)), 128, 2);
}

TEST(StampLayer, FaceTargetOnlyDecidesWhetherItIsDrawn)
{
    PageFolder page;
    page.picture(page.files() + "/tall.png", Qt::red, Qt::blue, QSize(100, 200));
    const QByteArray stamp = R"(<source file="tall.png"/><size height="0.5"/><pin sx="0.5" sy="1" dx="0.5" dy="0.9"/>)";
    auto plain = page.load("<layer type=\"stamp\">" + stamp + "</layer>");
    // The target covers the whole layer, unlike the stamp's own rectangle, so a stamp placed by
    // its target would differ from the plain one.
    auto faced = page.load("<layer type=\"stamp\">" + stamp + R"(<target type="face" x1="0" y1="0" x2="1" y2="1"/></layer>)");
    TDStampLayer *face = stampLayer(*faced);
    ASSERT_TRUE(face->requiresFace());
    SceneHost plainHost(*plain, 640, 480);
    SceneHost facedHost(*faced, 640, 480);
    EXPECT_TRUE(inkBox(facedHost.draw(0), lit).isEmpty());
    QImage anyFace(8, 8, QImage::Format_ARGB32_Premultiplied);
    anyFace.fill(Qt::green);
    face->setFaceImage(anyFace);
    // Whole images are compared, so neither the green of the face picture nor any shift in
    // position may reach the page.
    EXPECT_EQ(facedHost.draw(0), plainHost.draw(0));
}

TEST(StampLayer, FramesByTimeAndNoAlphaLog)
{
    PageFolder page;
    page.picture(page.files() + "/s0001.png", Qt::red);
    page.picture(page.files() + "/s0002.png", Qt::green);
    QStringList lines;
    // Set before the scene is loaded so that messages from loading are caught as well. The sink
    // refers to the local list, so no early return may come between here and the reset below.
    SystemLog::setSink([&](const QString &line) { lines << line; });
    auto scene = page.load(R"(<layer type="stamp"><source base="s" start="1" end="2" ext="png" delay="100"/>)"
                           R"(<size height="1"/><pin sx="0" sy="0" dx="0" dy="0"/>)"
                           R"(<anim type="linear" target="alpha" start="0" end="1" from="1" to="1"/></layer>)");
    SceneHost host(*scene, 20, 20);
    // A frame every 0.1 s of scene time, however often the host draws.
    EXPECT_EQ(opaquePixel(host.draw(0.05), 10, 10), 0xFFFF0000u);
    EXPECT_EQ(opaquePixel(host.draw(0.15), 10, 10), 0xFF00FF00u);
    EXPECT_EQ(opaquePixel(host.draw(0.16), 10, 10), 0xFF00FF00u);
    // 0.25 s at 0.1 s a frame is the third step, and with two pictures that wraps round to the
    // first, red again.
    EXPECT_EQ(opaquePixel(host.draw(0.25), 10, 10), 0xFFFF0000u);
    SystemLog::setSink({});
    EXPECT_TRUE(lines.filter("animator alpha").isEmpty()) << lines.join('\n').toStdString();
}

TEST(StampLayer, APictureThatDoesNotLoadDrawsNothingAndIsReportedOnce)
{
    PageFolder page;
    // A readable picture, unlike the other two cases. The third path climbs above files() to reach
    // for it, so that case is not about decoding.
    page.picture(page.tale() + "/outside.png", Qt::red);
    writeFile(page.files() + "/broken.png", "not a picture");
    for (const char *file : {"broken.png", "missing.png", "x/../../outside.png"}) {
        QStringList lines;
        // The list is new for each file, so the sink is set again each time round and cleared
        // before the list goes out of scope.
        SystemLog::setSink([&](const QString &line) { lines << line; });
        auto scene = page.load(QByteArray(R"(<layer type="stamp"><source file=")") + file
                               + R"("/><size height="1"/><pin sx="0" sy="0" dx="0" dy="0"/></layer>)");
        SceneHost host(*scene, 20, 20);
        for (double t : {0.0, 0.1, 0.2})
            EXPECT_TRUE(inkBox(host.draw(t), lit).isEmpty()) << file;
        SystemLog::setSink({});
        // The count covers the load and all three draws, so a message repeated on each frame would
        // fail here just as silence would.
        EXPECT_EQ(lines.filter("Stamp picture could not be read").size(), 1) << file << lines.join('\n').toStdString();
    }
}
