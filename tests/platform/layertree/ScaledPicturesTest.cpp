#include "platform/layertree/ScaledPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// A picture is scaled once per size while its page holds it; the copies of pictures that no page
// holds any more go, and what is kept stays within the budget however many pictures pass.
TEST(ScaledPictures, KeepsCopiesOnlyOfPicturesStillShownAndWithinItsBudget)
{
    ScaledPictures pictures;
    const QSize size(200, 100);
    const qint64 one = QImage(size, QImage::Format_ARGB32_Premultiplied).sizeInBytes();
    {
        QImage gone(20, 10, QImage::Format_ARGB32_Premultiplied);
        gone.fill(Qt::red);
        const QImage scaled = pictures.picture(gone, size);
        EXPECT_EQ(scaled.size(), size);
        EXPECT_EQ(pictures.picture(gone, size).cacheKey(), scaled.cacheKey()) << "scaled again";
    }
    QImage shown(20, 10, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::blue);
    EXPECT_EQ(pictures.picture(shown, size).pixel(100, 50), QColor(Qt::blue).rgb());
    EXPECT_EQ(pictures.heldBytes(), one);

    std::vector<QImage> many;
    const QSize large(1000, 1000);
    for (int i = 0; i < 40; ++i) {
        many.emplace_back(10, 10, QImage::Format_ARGB32_Premultiplied);
        many.back().fill(Qt::green);
        pictures.picture(many.back(), large);
    }
    EXPECT_LE(pictures.heldBytes(), ScaledPictures::kBudgetBytes);
    const qint64 eachLarge = QImage(large, QImage::Format_ARGB32_Premultiplied).sizeInBytes();
    EXPECT_GT(pictures.heldBytes(), ScaledPictures::kBudgetBytes - eachLarge) << "the budget is used";
}

namespace {
// Shades that change across and down, as a sky does.
QImage gradient()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 2 - y * 2));
    }
    return picture;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}
}

// A zoom asks for its picture at a new size every frame or two. A slow one is drawn from copies
// that look like the picture smoothly scaled to each size, made from a few smooth copies only; a
// fast one is drawn scaled as it is drawn. Once the size holds, the copy is the smooth one.
TEST(ScaledPictures, AZoomIsDrawnFromAFewSmoothCopiesAndSettlesOnTheSmoothOne)
{
    const QImage picture = gradient();
    struct Case
    {
        const char *zoom;
        int step; // pixels across at each new size, drawn twice
        bool drawnFromCopies;
        QSize laidOut = QSize(400, 300);
        int sizes = 40;
    } cases[] = {{"growing slowly", 1, true}, {"shrinking slowly", -1, true}, {"growing fast", 8, false},
                 {"a small picture growing by a pixel", 1, true, QSize(64, 48), 10}};
    for (const Case &zoom : cases) {
        SCOPED_TRACE(zoom.zoom);
        const QSize laidOut = zoom.laidOut;
        const qint64 one = QImage(laidOut, QImage::Format_RGB32).sizeInBytes();
        ScaledPictures pictures;
        ASSERT_FALSE(pictures.picture(picture, laidOut).isNull()) << "the first size";
        QSize size = laidOut;
        for (int i = 1; i <= zoom.sizes; ++i) {
            size = QSize(laidOut.width() + i * zoom.step, laidOut.height() + i * zoom.step * 3 / 4);
            for (int again = 0; again < 2; ++again) {
                const QImage drawn = pictures.picture(picture, size);
                if (!zoom.drawnFromCopies) {
                    EXPECT_TRUE(drawn.isNull()) << i;
                    continue;
                }
                ASSERT_EQ(drawn.size(), size) << i;
                EXPECT_LE(largestDifference(drawn, picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 6)
                    << i;
            }
        }
        // Ten hundredths of zoom either way: a few copies, not one for each of its forty sizes.
        EXPECT_LE(pictures.heldBytes(), 8 * one) << "copies made for the zoom";

        for (int i = 2; i < ScaledPictures::kSettledDraws; ++i)
            pictures.picture(picture, size);
        const QImage settled = pictures.picture(picture, size);
        ASSERT_FALSE(settled.isNull()) << "the size has held";
        EXPECT_EQ(settled, picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        EXPECT_EQ(pictures.picture(picture, size).cacheKey(), settled.cacheKey());
        const QSize relaidOut = size + QSize(10, 8);
        EXPECT_EQ(pictures.picture(picture, relaidOut), picture.scaled(relaidOut, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
            << "a new layout after a long hold is scaled at once";
    }
}

// A view drawing itself part by part asks for a zoom's picture once for each part: the parts of
// one frame count as one draw, so the zoom does not pass for settled and get scaled smoothly at
// every other frame; and each part is sampled alone, the same pixels as that part of the whole.
TEST(ScaledPictures, AFrameDrawnPartByPartCountsOnceAndSamplesItsParts)
{
    const QImage picture = gradient();
    ScaledPictures pictures;
    const QSize laidOut(400, 300);
    ASSERT_FALSE(pictures.picture(picture, laidOut).isNull());
    QSize size = laidOut;
    for (int i = 1; i <= 3; ++i) {
        size = laidOut + QSize(i, i);
        const ScaledPictures::Frame frame(pictures);
        const std::vector<QRect> parts{QRect(0, 0, 400, 10), QRect(17, 40, 100, 33), QRect(350, 250, 100, 100)};
        std::vector<std::pair<QImage, QPoint>> sampled;
        for (const QRect &part : parts) {
            QPoint at;
            sampled.emplace_back(pictures.picture(picture, size, part, &at), at);
        }
        const QImage whole = pictures.picture(picture, size);
        ASSERT_EQ(whole.size(), size);
        for (std::size_t p = 0; p < parts.size(); ++p) {
            SCOPED_TRACE(p);
            const QRect part = parts[p] & QRect(QPoint(), size);
            const auto &[image, at] = sampled[p];
            EXPECT_EQ(image.size(), part.size()) << "only the part is made";
            EXPECT_EQ(image.copy(part.translated(-at)), whole.copy(part));
        }
    }
    const QImage smooth = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        const ScaledPictures::Frame frame(pictures);
        for (int part = 0; part < 2 * ScaledPictures::kSettledDraws; ++part)
            pictures.picture(picture, size);
        EXPECT_NE(pictures.picture(picture, size), smooth) << "one frame of many parts has not held the size";
    }
    for (int draw = 0; draw < ScaledPictures::kSettledDraws; ++draw)
        pictures.picture(picture, size);
    EXPECT_EQ(pictures.picture(picture, size), smooth) << "frames at one size settle";
}
