/*
 * Paints the background at a given size in layers: white, then the two edge bands, then the corner
 * pictures on top, unscaled.
 */
#include "recording/WindowBackground.h"

#include "platform/BundleImage.h"

#include <QLinearGradient>
#include <QPainter>

QColor WindowBackground::bandColor()
{
    return QColor::fromRgbF(155 / 255.0, 190 / 255.0, 248 / 255.0, 1.0);
}

QImage WindowBackground::paint(QSize size)
{
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);

    // Qt counts y down: the bottom band first, then the top band, which covers any overlap.
    QLinearGradient bottom(0, h, 0, h - kBandHeight);
    // Position 0 is the window's edge, where the blue is full; in a window 480 high this gradient
    // runs from y 480 up to 380.
    bottom.setColorAt(0, bandColor());
    bottom.setColorAt(1, Qt::white);
    painter.fillRect(QRect(0, h - kBandHeight, w, kBandHeight), bottom);
    QLinearGradient top(0, 0, 0, kBandHeight);
    top.setColorAt(0, bandColor());
    top.setColorAt(1, Qt::white);
    painter.fillRect(QRect(0, 0, w, kBandHeight), top);

    const QImage left = BundleImage::image(QStringLiteral("bg_left"));
    if (!left.isNull())
        painter.drawImage(0, h - left.height(), left);
    // Drawn last, so in a narrow window it covers the left picture where the two meet.
    const QImage right = BundleImage::image(QStringLiteral("bg_right"));
    if (!right.isNull())
        painter.drawImage(w - right.width(), h - right.height(), right);
    return image;
}
