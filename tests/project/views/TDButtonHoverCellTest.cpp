#include "project/views/TDButtonHoverCell.h"

#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QIcon swatch(Qt::GlobalColor colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

qint64 key(const QIcon &icon)
{
    return icon.cacheKey();
}

}

TEST(TDButtonHoverCell, ShowsTheAlternateImageWhileThePointerIsOver)
{
    TDButtonHoverCell button;
    const QIcon normal = swatch(Qt::red), alternate = swatch(Qt::blue);
    button.setImage(normal);
    button.setAlternateImage(alternate);
    button.mouseEntered();
    EXPECT_EQ(key(button.image()), key(alternate));
    button.mouseExited();
    EXPECT_EQ(key(button.image()), key(normal));
    EXPECT_TRUE(button.normalImage().isNull());
}

TEST(TDButtonHoverCell, DisabledButtonKeepsItsImage)
{
    TDButtonHoverCell button;
    const QIcon normal = swatch(Qt::red);
    button.setImage(normal);
    button.setAlternateImage(swatch(Qt::blue));
    button.setEnabled(false);
    button.mouseEntered();
    EXPECT_EQ(key(button.image()), key(normal));
}

// The owner swaps both images while the pointer is over the button (a play button becoming a
// stop button), then resets: leaving keeps the owner's image, the next entry takes the new
// alternate image.
TEST(TDButtonHoverCell, ResetTakesTheOwnersNewImages)
{
    TDButtonHoverCell button;
    button.setImage(swatch(Qt::red));
    button.setAlternateImage(swatch(Qt::blue));
    button.mouseEntered();
    const QIcon stop = swatch(Qt::green), stopHover = swatch(Qt::yellow);
    button.setImage(stop);
    button.setAlternateImage(stopHover);
    button.reset();
    button.mouseExited();
    EXPECT_EQ(key(button.image()), key(stop));
    button.mouseEntered();
    EXPECT_EQ(key(button.image()), key(stopHover));
}
