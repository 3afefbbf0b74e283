#include "tests/story/SceneFixtures.h"
#include "tests/story/StoryTestSupport.h"
#include "story/layers/TDTextLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// A plain scene read from `layers`, shown on a page of `width` by `height`.
class TextPage
{
public:
    explicit TextPage(const QByteArray &layers, qreal width = 640, qreal height = 480)
    {
        m_scene.setScriptPath(writeFile(m_dir.filePath("page.xml"), "<scene>" + layers + "</scene>"));
        m_scene.load();
        m_host = std::make_unique<SceneHost>(m_scene, width, height);
    }
    TDTextLayer *text(std::size_t index = 0) const
    {
        return index < m_scene.layers().size() ? dynamic_cast<TDTextLayer *>(m_scene.layers()[index].get())
                                               : nullptr;
    }
    TDScene &scene() { return m_scene; }
    SceneHost &host() { return *m_host; }

private:
    QTemporaryDir m_dir;
    TDScene m_scene;
    std::unique_ptr<SceneHost> m_host;
};

QByteArray textLayer(const QByteArray &attributes, const QByteArray &box = "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"",
                     const QByteArray &children = {})
{
    return "<layer type=\"text\" " + attributes + "><target type=\"rect\" " + box + "/>" + children + "</layer>";
}

bool opaque(const QColor &c)
{
    return c.alpha() > 128;
}

// The rows of `image` that hold ink, as runs [first, last].
std::vector<std::pair<int, int>> inkRows(const QImage &image)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = opaque(image.pixelColor(x, y));
        if (inked && (runs.empty() || runs.back().second != y - 1))
            runs.emplace_back(y, y);
        else if (inked)
            runs.back().second = y;
    }
    return runs;
}
}

TEST(TextLayer, OnePointIsOnePixelAndArialIsLiberationSans)
{
    // 0.25 of a 480-pixel page is 120 points. Liberation Sans has capitals 0.688 of the size tall
    // and lines 1.149 of it apart: 83 and 138 pixels at 72 dpi (at 96 dpi they would be 110 and 184).
    QImage reference;
    for (const char *family : {"Liberation Sans", "Arial", "Helvetica"}) {
        TextPage page(textLayer(QByteArray("content=\"H&#10;H\" fontSize=\"0.25\" font=\"") + family + "\""));
        ASSERT_NE(page.text(), nullptr);
        const QImage bitmap = page.text()->textImage();
        EXPECT_EQ(bitmap.size(), QSize(640, 480));
        EXPECT_EQ(page.text()->renderedFontSize(), 120.0);
        const auto rows = inkRows(bitmap);
        ASSERT_EQ(rows.size(), 2u) << family;
        EXPECT_NEAR(rows[0].second - rows[0].first + 1, 0.688 * 120, 1.5) << family;
        EXPECT_NEAR(rows[1].first - rows[0].first, 1.149 * 120, 1.5) << family;
        if (reference.isNull())
            reference = bitmap;
        else
            EXPECT_EQ(bitmap, reference) << family << " is not drawn in Liberation Sans";
    }
}

TEST(TextLayer, BitmapIsTheScriptBoxAndTheStartingSizeAFractionOfThePage)
{
    TextPage page(textLayer("content=\"Hi\" fontSize=\"0.05\"", "x1=\"0.1\" y1=\"0.7\" x2=\"0.9\" y2=\"0.9\""));
    EXPECT_EQ(page.text()->textImage().size(), QSize(512, 96));
    EXPECT_EQ(page.text()->renderedFontSize(), 24.0);
    EXPECT_EQ(page.text()->fontFamily(), u"Arial");
    EXPECT_EQ(page.text()->fontMaxSize(), 0.1f);

    // The bitmap lands in the box: white ink on the page only between 10% and 90% across and
    // 70% and 90% down, centred both ways.
    const QRect ink = inkBox(page.host().draw(0), [](const QColor &c) { return c.red() > 128; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 64);
    EXPECT_LE(ink.right(), 576);
    EXPECT_GE(ink.top(), 336);
    EXPECT_LE(ink.bottom(), 432);
    EXPECT_NEAR(ink.center().x(), 320, 3);
    EXPECT_NEAR(ink.center().y(), 384, 6);
}

TEST(TextLayer, TextShrinksByTenthsUntilItFits)
{
    // Each case starts at 48 points in a 320 by 96 box; the text must come out on the 0.9 ladder
    // of sizes, drawn wholly inside the bitmap.
    const struct
    {
        const char *content;
        int shrinks; // at least this many steps down the ladder
    } cases[] = {
        {"Fits", 0},
        {"A line of words that is far too long for the box at the size it starts at", 2},
        // One word wider than the box cannot be broken: only shrinking makes it fit.
        {"Supercalifragilisticexpialidocious", 3},
    };
    for (const auto &c : cases) {
        TextPage page(textLayer(QByteArray("content=\"") + c.content + "\" fontSize=\"0.1\"",
                                "x1=\"0.25\" y1=\"0.4\" x2=\"0.75\" y2=\"0.6\""));
        TDTextLayer &text = *page.text();
        const double size = text.renderedFontSize();
        float ladder = 48.0f;
        int steps = 0;
        while (ladder > size + 1e-3 && steps < 100) {
            ladder = static_cast<float>(ladder * 0.9);
            ++steps;
        }
        EXPECT_FLOAT_EQ(ladder, static_cast<float>(size)) << c.content;
        EXPECT_GE(steps, c.shrinks) << c.content;
        if (c.shrinks == 0) {
            EXPECT_EQ(steps, 0) << c.content;
        }
        const QImage bitmap = text.textImage();
        const QRect ink = inkBox(bitmap, opaque);
        ASSERT_FALSE(ink.isEmpty()) << c.content;
        // Wrapped text fills the width it needs; the ink stays clear of the edges it would cross.
        EXPECT_GT(ink.left(), 0) << c.content;
        EXPECT_LT(ink.right(), bitmap.width() - 1) << c.content;
        EXPECT_GE(ink.top(), 0) << c.content;
        EXPECT_LT(ink.bottom(), bitmap.height()) << c.content;
    }
}

TEST(TextLayer, HostileBoxesAndSizesFinishAndStayBounded)
{
    const QByteArray longText(20000, 'w');
    const struct
    {
        QByteArray attributes;
        QByteArray box;
        bool bitmap; // a bitmap is made (no more than four pages on either side)
    } cases[] = {
        {"content=\"Hello\" fontSize=\"0.1\"", "x1=\"0.5\" y1=\"0.5\" x2=\"0.5\" y2=\"0.5\"", false},
        {"content=\"Hello\" fontSize=\"0.1\"", "x1=\"0.9\" y1=\"0.9\" x2=\"0.1\" y2=\"0.1\"", false},
        {"content=\"Hello\" fontSize=\"0.1\"", "x1=\"0\" y1=\"0\" x2=\"0.001\" y2=\"1\"", false},
        {"content=\"Hello\" fontSize=\"0.1\"", "x1=\"-1e30\" y1=\"-1e30\" x2=\"1e30\" y2=\"1e30\"", true},
        {"content=\"Hello\" fontSize=\"1e30\"", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"", true},
        {"content=\"Hello\" fontSize=\"-2\"", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"", true},
        {"content=\"Hello\" fontSize=\"1e-30\"", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"", true},
        {"content=\"" + longText + "\" fontSize=\"0.5\"", "x1=\"0\" y1=\"0\" x2=\"0.01\" y2=\"0.01\"", true},
        {"content=\"Hello\" fontSize=\"0.1\" font=\"No Such Font At All\"", "x1=\"0\" y1=\"0\" x2=\"0.1\" y2=\"0.01\"", true},
    };
    for (const auto &c : cases) {
        TextPage page(textLayer(c.attributes, c.box));
        page.host().draw(0.5);
        const QImage bitmap = page.text()->textImage();
        const std::string name = (c.attributes.left(60) + " " + c.box).toStdString();
        EXPECT_EQ(!bitmap.isNull(), c.bitmap) << name;
        EXPECT_LE(bitmap.width(), 4 * 640) << name;
        EXPECT_LE(bitmap.height(), 4 * 480) << name;
        EXPECT_FALSE(std::isnan(page.text()->renderedFontSize())) << name;
    }
}

TEST(TextLayer, ScriptAttributes)
{
    const struct
    {
        const char *attributes;
        QColor color;
    } colours[] = {
        {"", QColor(255, 255, 255, 255)},
        {"color=\"0\"", QColor(0, 0, 0, 255)},
        {"color=\"FF0000FF\"", QColor(0, 0, 255, 255)},
        {"color=\"0xFF0000FF\"", QColor(0, 0, 255, 255)},
        {"color=\"80FF8000\"", QColor(255, 128, 0, 128)},
        // Six digits leave the alpha byte 0: the text is invisible.
        {"color=\"00FF00\"", QColor(0, 255, 0, 0)},
        {"color=\"not hex\"", QColor(0, 0, 0, 0)},
    };
    for (const auto &c : colours) {
        TextPage page(textLayer(c.attributes));
        EXPECT_EQ(page.text()->textColor(), c.color) << c.attributes;
    }
    TextPage page(textLayer("content=\"x\" font=\"Liberation Serif\" fontSize=\"0.2\" maxFontSize=\"0.3\" "
                            "autoFontSize=\"1\" effect=\"shadow\""));
    const TDTextLayer &text = *page.text();
    EXPECT_EQ(text.content(), u"x");
    EXPECT_EQ(text.fontFamily(), u"Liberation Serif");
    EXPECT_EQ(text.fontSize(), 0.2f);
    EXPECT_EQ(text.fontMaxSize(), 0.3f);
    EXPECT_TRUE(text.autoAdjustEnabled());
    EXPECT_TRUE(text.shadowEnabled());
    EXPECT_FALSE(TextPage(textLayer("autoFontSize=\"0.9\" effect=\"glow\"")).text()->autoAdjustEnabled());
}

TEST(TextLayer, AutomaticSizeStartsFromTheMaximumOnlyOnceTheTextIsSetAgain)
{
    TextPage page(textLayer("content=\"Hi\" fontSize=\"0.05\" maxFontSize=\"0.2\" autoFontSize=\"1\""));
    TDTextLayer &text = *page.text();
    // The script's text was set before the automatic size was read.
    EXPECT_EQ(text.renderedFontSize(), 24.0);
    text.setContent(QStringLiteral("Hi"));
    EXPECT_EQ(text.renderedFontSize(), 96.0);
    EXPECT_EQ(text.fontSize(), 0.2f);
}

TEST(TextLayer, ShadowLiesATenthOfTheSizeAboveTheText)
{
    for (bool shadow : {false, true}) {
        TextPage page(textLayer(QByteArray("content=\"H\" fontSize=\"0.25\"") + (shadow ? " effect=\"shadow\"" : "")));
        const QImage bitmap = page.text()->textImage();
        const QRect white = inkBox(bitmap, [](const QColor &c) { return c.alpha() > 200 && c.red() > 200; });
        const QRect black = inkBox(bitmap, [](const QColor &c) { return c.alpha() > 200 && c.red() < 50; });
        ASSERT_FALSE(white.isEmpty());
        if (!shadow) {
            EXPECT_TRUE(black.isEmpty());
            continue;
        }
        ASSERT_FALSE(black.isEmpty());
        EXPECT_NEAR(white.top() - black.top(), 12, 1); // a tenth of 120 points
        EXPECT_EQ(black.left(), white.left());
    }
}

TEST(TextLayer, EdgeAnimationMovesTheBitmapWithoutRenderingAgain)
{
    TextPage page(textLayer("content=\"WWWW\" fontSize=\"0.2\"", "x1=\"0.1\" y1=\"0.4\" x2=\"0.9\" y2=\"0.6\"",
                            "<anim type=\"linear\" target=\"x1\" start=\"0\" end=\"1\" from=\"0.1\" to=\"0.3\"/>"
                            "<anim type=\"linear\" target=\"alpha\" start=\"0\" end=\"1\" from=\"1\" to=\"0.5\"/>"));
    TDTextLayer &text = *page.text();
    const qint64 rendered = text.textImage().cacheKey();
    const auto white = [](const QColor &c) { return c.red() > 60; };
    const QRect before = inkBox(page.host().draw(0), white);
    const QImage after = page.host().draw(1);
    const QRect moved = inkBox(after, white);
    EXPECT_EQ(text.textImage().cacheKey(), rendered);
    // The box's left edge moves from 64 to 192 pixels and its right edge stays at 576, so the
    // centred text moves right by 64 and narrows to three quarters.
    EXPECT_NEAR(moved.center().x(), before.center().x() + 64, 2);
    EXPECT_NEAR(moved.width(), before.width() * 0.75, 2);
    EXPECT_EQ(moved.height(), before.height());
    EXPECT_NEAR(text.position().x(), 0.3, 1e-6);
    EXPECT_NEAR(text.size().width(), 0.6, 1e-6);
    EXPECT_EQ(text.alpha(), 0.5f);
    // The node stays over the whole page; only the drawing places the box.
    EXPECT_TRUE(text.graphicLayer()->transform().isIdentity());
}
