#pragma once

#include <QImage>

// One decoded camera frame: 32-bit BGRA in memory (QImage::Format_ARGB32) at the size the
// camera was opened with, stamped in seconds on the capture clock.
struct CapturedFrame {
    QImage image;
    double timestamp = 0;
};
