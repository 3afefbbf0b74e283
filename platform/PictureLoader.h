#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Every picture read from a story, a download or the user's disk comes through here, so a
// small file declaring a huge picture is refused before it is decoded into memory.
class PictureLoader
{
public:
    // Pictures wider or taller than this, or with more pixels than that, are refused (logged).
    static constexpr int kMaximumSide = 8192;
    static constexpr qint64 kMaximumPixels = qint64(4096) * 4096;
    // Files larger than this are not read: a picture within the limits, stored without any
    // compression, takes 64 MiB.
    static constexpr qint64 kMaximumFileBytes = qint64(128) * 1024 * 1024;

    // Null when the file is missing, no regular file, no picture, or beyond the limits.
    static QImage read(const QString &path);
    // Decoded no larger than fits in `box` (the aspect kept), for a picture shown small: a
    // library of stories does not hold every cover at its full size.
    static QImage read(const QString &path, QSize box);
    static QImage fromData(const QByteArray &data);
    // The size the file's header declares, read without decoding; invalid when it is no
    // regular file or its format tells no size before decoding.
    static QSize declaredSize(const QString &path);
};
