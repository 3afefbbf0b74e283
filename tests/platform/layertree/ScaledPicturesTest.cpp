#include "platform/layertree/ScaledPictures.h"

#include <gtest/gtest.h>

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

// A zoom asks for its picture at a new size every frame or two: copies would each serve a frame,
// so none is made until the size holds; one change after a long hold (a new layout) is scaled.
TEST(ScaledPictures, APictureWhoseSizeKeepsChangingIsNotScaledUntilItSettles)
{
    ScaledPictures pictures;
    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    const QSize laidOut(400, 300);
    EXPECT_FALSE(pictures.picture(picture, laidOut).isNull()) << "the first size";
    for (int i = 0; i < ScaledPictures::kSettledDraws; ++i)
        pictures.picture(picture, laidOut);
    const QSize relaidOut(410, 308);
    EXPECT_FALSE(pictures.picture(picture, relaidOut).isNull()) << "a new layout after a long hold";

    const qint64 held = pictures.heldBytes();
    QSize zoomed;
    for (int step = 1; step <= 30; ++step) {
        zoomed = QSize(410 + step, 308 + step);
        EXPECT_TRUE(pictures.picture(picture, zoomed).isNull()) << step;
        EXPECT_TRUE(pictures.picture(picture, zoomed).isNull()) << step << ", drawn again at that size";
    }
    EXPECT_EQ(pictures.heldBytes(), held) << "nothing kept of the zoom";

    for (int i = 2; i < ScaledPictures::kSettledDraws - 1; ++i)
        EXPECT_TRUE(pictures.picture(picture, zoomed).isNull()) << i;
    const QImage settled = pictures.picture(picture, zoomed);
    ASSERT_FALSE(settled.isNull()) << "the size has held";
    EXPECT_EQ(settled.size(), zoomed);
    EXPECT_EQ(pictures.picture(picture, zoomed).cacheKey(), settled.cacheKey());
}
