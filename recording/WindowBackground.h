#pragma once

#include <QImage>
#include <QSize>

// The background of the record, castings and stories windows: white, a band of soft blue along
// the bottom and the top edge fading to white 100 pixels in, and the bundle's two corner
// pictures, "bg_left.png" at the bottom-left corner and "bg_right.png" at the bottom-right.
class WindowBackground
{
public:
    static constexpr int kBandHeight = 100;
    static QColor bandColor();
    // A null image for a size with no area; a missing corner picture is left out.
    static QImage paint(QSize size);
};
