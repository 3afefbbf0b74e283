#pragma once

#include <QImage>
#include <QSize>

#include <list>
#include <mutex>

// Pictures smooth-scaled to the size they take on a live view, kept so that a page redrawn
// forty times a second copies its pixels instead of interpolating every one of them again.
// Bounded: the least recently drawn go first, and a copy whose picture nobody else holds any
// more (its page was closed) goes at the next picture scaled. (A zoom scales its picture at
// every frame, which still costs less than the painter interpolating each pixel.)
class ScaledPictures
{
public:
    static constexpr qint64 kBudgetBytes = qint64(96) * 1024 * 1024;

    static ScaledPictures &shared();
    QImage picture(const QImage &image, QSize size);
    qint64 heldBytes() const;

private:
    struct Entry
    {
        QImage source; // shares the picture's pixels, so it tells when it is the last holder
        QSize size;
        QImage scaled;
    };
    mutable std::mutex m_lock;
    std::list<Entry> m_entries; // most recently drawn first
    qint64 m_bytes = 0;
};
