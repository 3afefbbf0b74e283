#include "tests/story/SceneFixtures.h"
#include "platform/SystemLog.h"
#include "story/layers/PagePictures.h"
#include "story/layers/TDImageLayer.h"
#include "story/scenes/TDRecordScene.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;
constexpr QRgb blue = 0xFF0000FF;

// A picture whose header declares `side` by `side` pixels and whose one grey colour packs it
// into a few kilobytes, so a test can name pictures past any budget without the disk or
// memory they describe.
QString bigPicture(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(128);
    EXPECT_TRUE(image.save(path, "PNG", 0)) << path.toStdString(); // the most compression
    return path;
}

QStringList loggedLines(const std::function<void()> &run)
{
    QStringList lines;
    SystemLog::setSink([&](const QString &line) { lines << line; });
    run();
    SystemLog::setSink({});
    return lines;
}
}

// The frames of an animation are read from disk once: turning through its loop again shows
// what was read the first time, even after the files change, and the page holds each frame
// once. The store goes with the page: the page read again shows the files as they are now.
TEST(PagePictures, AnimationFramesAreReadOncePerPage)
{
    PageFolder page;
    const QColor first[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i)
        page.picture(page.files() + QStringLiteral("/f%1.png").arg(i + 1, 4, 10, QLatin1Char('0')), first[i]);
    const QByteArray script = R"(<layer type="image"><source base="f" start="1" end="3" ext="png" delay="100"/></layer>)";
    {
        auto scene = page.load(script);
        SceneHost host(*scene, 10, 10);
        for (double t : {0.05, 0.15, 0.25})
            host.draw(t);
        for (int i = 0; i < 3; ++i)
            page.picture(page.files() + QStringLiteral("/f%1.png").arg(i + 1, 4, 10, QLatin1Char('0')), Qt::white);
        EXPECT_EQ(opaquePixel(host.draw(0.35), 5, 5), red);
        EXPECT_EQ(opaquePixel(host.draw(0.45), 5, 5), green);
        EXPECT_EQ(opaquePixel(host.draw(0.55), 5, 5), blue);
        EXPECT_EQ(scene->layers().front()->scriptLimits().pictures().usedBytes(), 3 * PagePictures::bytesFor({4, 4}));
    }
    auto scene = page.load(script);
    SceneHost again(*scene, 10, 10);
    EXPECT_EQ(opaquePixel(again.draw(0.05), 5, 5), 0xFFFFFFFFu);
}

// Layers of one page that name the same file share one decoded picture.
TEST(PagePictures, LayersOfAPageShareAPicture)
{
    PageFolder page;
    page.picture(page.tale() + "/star.png", Qt::yellow, {}, {8, 8});
    auto scene = page.load(R"(<layer type="image"><source file="../star.png"/></layer>)"
                           R"(<layer type="stamp"><source file="../star.png"/><size height="0.5"/></layer>)");
    ASSERT_EQ(scene->layers().size(), 2u);
    SceneHost host(*scene, 10, 10);
    host.draw(0);
    EXPECT_EQ(scene->layers().front()->scriptLimits().pictures().usedBytes(), PagePictures::bytesFor({8, 8}));
}

// A page whose pictures would take more than a page may hold decoded is refused whole, as an
// unreadable script is, and says why; nothing of it is decoded, and the story's other pages,
// and a page within the budget, are shown as before.
TEST(PagePictures, PagePastTheBudgetIsRefused)
{
    PageFolder page;
    const QString big = bigPicture(page.files() + "/big.png", 4096);
    // A thousand different names, as a small package would give them.
    QByteArray thousand;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("art%1.png").arg(i, 4, 10, QLatin1Char('0'));
        QFile link(big);
        ASSERT_TRUE(link.link(page.files() + "/" + name)) << link.errorString().toStdString();
        thousand += "<layer type=\"image\"><source file=\"" + name.toUtf8() + "\"/></layer>";
    }
    page.picture(page.files() + "/small.png", Qt::green);
    struct Case
    {
        const char *what;
        QByteArray layers;
        bool refused;
    };
    QByteArray five;
    for (int i = 0; i < 5; ++i)
        five += "<layer type=\"image\"><source file=\"art000" + QByteArray::number(i) + ".png\"/></layer>";
    const QByteArray small = R"(<layer type="image"><source file="small.png"/></layer>)";
    const Case cases[] = {
        {"a thousand huge pictures", thousand + small, true},
        {"five huge pictures, past the budget", five + small, true},
        {"one huge picture named by every layer", QByteArray(R"(<layer type="image"><source file="big.png"/></layer>)").repeated(5) + small, false},
        {"a sequence of huge frames", R"(<layer type="image"><source base="art" start="1" end="999" ext="png"/></layer>)" + small, true},
        {"a small picture", small, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<TDScene> scene;
        const QStringList lines = loggedLines([&] { scene = page.load(c.layers); });
        const bool said = !lines.filter(QStringLiteral("the page is left empty")).isEmpty();
        EXPECT_EQ(scene->isEmpty(), c.refused) << c.what;
        EXPECT_EQ(said, c.refused) << c.what;
    }

    auto story = storyWithPages(2, page.tale());
    const QString scripts = page.tale() + "/Bears";
    QDir().mkpath(scripts + "/two_files");
    ASSERT_TRUE(QFile::link(page.files(), scripts + "/one_files"));
    writeFile(scripts + "/one.xml", "<scene>" + thousand + "</scene>");
    ASSERT_TRUE(QFile::copy(page.files() + "/small.png", scripts + "/two_files/small.png"));
    writeFile(scripts + "/two.xml", "<scene>" + small + "</scene>");
    story->scenes()[0]->setScriptPath("one.xml");
    story->scenes()[1]->setScriptPath("two.xml");
    story->scenes()[0]->load();
    story->scenes()[1]->load();
    EXPECT_TRUE(story->scenes()[0]->isEmpty());
    ASSERT_EQ(story->scenes()[1]->layers().size(), 1u);
    SceneHost host(*story->scenes()[1], 10, 10);
    EXPECT_EQ(opaquePixel(host.draw(0), 5, 5), green);
}

// Pictures past what the page has left are not kept (the frame before stays on show), and a
// file that cannot be read is not read again at every turn of a loop.
TEST(PagePictures, StoreHoldsToItsBudget)
{
    QTemporaryDir dir;
    PageFolder page;
    page.picture(dir.filePath("a.png"), Qt::red, {}, {8, 8});
    page.picture(dir.filePath("b.png"), Qt::green, {}, {8, 8});
    PagePictures pictures(PagePictures::bytesFor({8, 8}) + 10);
    EXPECT_FALSE(pictures.painted(dir.filePath("a.png")).isNull());
    QStringList lines = loggedLines([&] { EXPECT_TRUE(pictures.painted(dir.filePath("b.png")).isNull()); });
    EXPECT_EQ(lines.filter(QStringLiteral("left out")).size(), 1);
    EXPECT_EQ(pictures.usedBytes(), PagePictures::bytesFor({8, 8}));
    EXPECT_EQ(pictures.painted(dir.filePath("a.png")).parts.at(0).image.pixel(0, 0), red);

    EXPECT_TRUE(pictures.painted(dir.filePath("late.png")).isNull());
    page.picture(dir.filePath("late.png"), Qt::blue, {}, {1, 1});
    EXPECT_TRUE(pictures.painted(dir.filePath("late.png")).isNull());
}

// A picture is kept as its painted parts: apart from one another, each with every painted pixel
// at least the margin inside its edges (but at the picture's own edges), so that no two parts
// draw over the same painted pixel and each blends at its edges as the whole picture would.
TEST(PagePictures, PicturesAreCutToTheirPaintedParts)
{
    constexpr int T = PagePictures::kTile;
    struct Case
    {
        const char *what;
        QSize size;
        std::vector<QRect> painted; // on a transparent picture
        std::vector<QRect> parts;   // empty: checked by the rules alone
        bool opaque = false;
    };
    const Case cases[] = {
        {"a picture without alpha is whole", {100, 60}, {}, {QRect(0, 0, 100, 60)}, true},
        {"a wholly transparent picture keeps a corner", {100, 60}, {}, {QRect(0, 0, T, T)}},
        {"one pixel inside a square", {4 * T, 3 * T}, {QRect(T + 10, T + 10, 1, 1)}, {QRect(T, T, T, T)}},
        {"one pixel near a square's edge takes its neighbour", {4 * T, 3 * T}, {QRect(T + 1, T + 10, 1, 1)},
         {QRect(0, T, 2 * T, T)}},
        {"two things far apart", {8 * T, 6 * T}, {QRect(5, 5, 4, 4), QRect(7 * T + 5, 5 * T + 5, 8, 8)},
         {QRect(0, 0, T, T), QRect(7 * T, 5 * T, T, T)}},
        {"squares touching at a corner make one part", {4 * T, 4 * T}, {QRect(T + 10, T + 10, 1, 1), QRect(2 * T + 10, 2 * T + 10, 1, 1)},
         {QRect(T, T, 2 * T, 2 * T)}},
        {"at the picture's edge, cut to it", {3 * T + 7, 2 * T}, {QRect(3 * T + 3, 0, 4, 4)}, {QRect(3 * T, 0, 7, T)}},
        {"painted nearly all over is kept whole", {4 * T, 4 * T}, {QRect(0, 0, 4 * T, 4 * T - 2)}, {QRect(0, 0, 4 * T, 4 * T)}},
        {"a starry sky, in few parts", {20 * T, 15 * T}, [] {
             std::vector<QRect> stars;
             for (int i = 0; i < 40; ++i)
                 stars.emplace_back((i * 7 % 20) * T + 5, (i * 11 % 15) * T + 9, 3, 3);
             return stars;
         }(), {}},
    };
    for (const Case &c : cases) {
        QImage picture(c.size, c.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        picture.fill(c.opaque ? Qt::white : Qt::transparent);
        for (const QRect &r : c.painted)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    picture.setPixel(x, y, 0xFF336699);
        const std::vector<QRect> parts = PagePictures::paintedParts(picture);
        if (!c.parts.empty()) {
            EXPECT_EQ(parts, c.parts) << c.what;
            continue;
        }
        EXPECT_LE(parts.size(), std::size_t(PagePictures::kMostParts)) << c.what;
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << c.what;
        for (const QRect &r : c.painted) {
            const QRect needed = r.adjusted(-PagePictures::kMargin, -PagePictures::kMargin, PagePictures::kMargin,
                                            PagePictures::kMargin) & picture.rect();
            EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const QRect &p) { return p.contains(needed); }))
                << c.what;
        }
    }
}

// What a picture covers opaquely, taken as covered however it is scaled: large rectangles only,
// each clear by the margin of any pixel that lets what lies under it through by more than a
// level, the picture's own edges aside (a smooth scaling repeats them).
TEST(PagePictures, OpaquePartsStayClearOfWhatShowsThrough)
{
    constexpr int T = PagePictures::kOpaqueTile;
    struct Case
    {
        const char *what;
        QSize size;
        int alpha;                  // of the whole picture but for the holes; -1: no alpha at all
        std::vector<QRect> holes;   // transparent
        std::vector<QRect> opaque;  // empty: checked by the rules alone
    };
    const Case cases[] = {
        {"a picture without alpha is opaque all over", {100, 60}, -1, {}, {QRect(0, 0, 100, 60)}},
        {"opaque all over", {8 * T, 4 * T}, 255, {}, {QRect(0, 0, 8 * T, 4 * T)}},
        {"artwork saved 254 of 255 opaque", {8 * T, 4 * T}, 254, {}, {QRect(0, 0, 8 * T, 4 * T)}},
        {"one level more shows through", {8 * T, 4 * T}, 253, {}, {}},
        {"too small to count", {3 * T, 3 * T}, 255, {}, {}},
        {"a hole keeps its square and those within the margin clear", {8 * T, 8 * T}, 255, {QRect(4 * T + 1, 4 * T + 8, 1, 1)}, {}},
        {"holes all over leave nothing large", {8 * T, 8 * T}, 255,
         [] {
             std::vector<QRect> holes;
             for (int y = 0; y < 8; y += 2)
                 for (int x = 0; x < 8; x += 2)
                     holes.emplace_back(x * T + 8, y * T + 8, 1, 1);
             return holes;
         }(),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(c.size, c.alpha < 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        picture.fill(c.alpha < 0 ? QColor(Qt::white) : QColor(40, 60, 20, c.alpha));
        for (const QRect &r : c.holes)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    picture.setPixel(x, y, 0);
        const std::vector<QRect> opaque = PagePictures::opaqueParts(picture);
        if (!c.opaque.empty() || c.holes.empty()) {
            EXPECT_EQ(opaque, c.opaque);
            continue;
        }
        EXPECT_FALSE(c.holes.size() > 4 && !opaque.empty()) << "nothing large is left";
        EXPECT_LE(opaque.size(), std::size_t(PagePictures::kMostOpaqueParts));
        for (const QRect &part : opaque) {
            EXPECT_GE(part.width() * part.height(), PagePictures::kLeastOpaqueSquares * T * T);
            for (const QRect &hole : c.holes)
                EXPECT_FALSE(part.adjusted(-PagePictures::kMargin, -PagePictures::kMargin, PagePictures::kMargin,
                                           PagePictures::kMargin).intersects(hole));
        }
        if (c.holes.size() == 1) {
            qint64 area = 0;
            for (const QRect &part : opaque)
                area += qint64(part.width()) * part.height();
            EXPECT_GE(area, qint64(c.size.width()) * c.size.height() / 2) << "most of the picture is still covered";
        }
    }
}
