#pragma once

#include <QImage>
#include <QSize>

#include <list>
#include <mutex>

// Pictures smooth-scaled to the size they take on a live view, kept so that a page redrawn
// forty times a second copies its pixels instead of interpolating every one of them again.
// Bounded: the least recently drawn go first, and a copy whose picture nobody else holds any
// more (its page was closed) goes at the next picture scaled.
// A picture whose size keeps changing (a zoom, a window being resized) is not scaled: a copy
// would serve one frame, and scaling all of it costs more than the painter interpolating the
// part on screen. It is scaled again once its size has held for a while.
class ScaledPictures
{
public:
    static constexpr qint64 kBudgetBytes = qint64(96) * 1024 * 1024;
    // Draws at one size in a row after which a picture counts as settled there.
    static constexpr int kSettledDraws = 16;

    static ScaledPictures &shared();
    // The copy of `image` at `size`; null when the picture is on the move (draw it scaled as it
    // is drawn) or cannot be scaled.
    QImage picture(const QImage &image, QSize size);
    qint64 heldBytes() const;

private:
    struct Entry
    {
        QImage source; // shares the picture's pixels, so it tells when it is the last holder
        QSize size;
        QImage scaled;
    };
    // The size a picture was drawn at lately. Kept by key, not by picture, so that it holds no
    // closed page's pixels; the least recently drawn are forgotten past a number.
    static constexpr std::size_t kMotionsKept = 256;
    struct Motion
    {
        qint64 key;
        QSize size;
        int draws = 0;      // in a row at `size`
        bool moving = false; // its size changed before it had settled
    };
    // Whether the picture has settled at `size`; counts this draw. Under the lock.
    bool settledAt(const QImage &image, QSize size);
    mutable std::mutex m_lock;
    std::list<Entry> m_entries; // most recently drawn first
    std::list<Motion> m_motions; // most recently drawn first
    qint64 m_bytes = 0;
};
