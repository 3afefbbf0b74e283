/*
 * Grabs a resized colour view into an image and checks its fill at two opposite corners and the
 * centre.
 */
#include "project/views/TDColorView.h"

#include <gtest/gtest.h>

TEST(TDColorView, FillsItsWholeBoundsWithItsColour)
{
    TDColorView view;
    view.resize(30, 20);
    view.setColor(QColor(216, 203, 254));
    const QImage image = view.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(29, 19), QPoint(15, 10)})
        EXPECT_EQ(image.pixelColor(p), QColor(216, 203, 254));
}
