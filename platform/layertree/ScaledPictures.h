#pragma once

#include <QImage>
#include <QSize>

#include <list>
#include <mutex>

// Pictures smooth-scaled to the size they take on a live view, kept so that a page redrawn
// forty times a second copies its pixels instead of interpolating every one of them again.
// Bounded: the least recently drawn go first, and a copy whose picture nobody else holds any
// more (its page was closed) goes at the next picture scaled.
// A picture whose size keeps changing slowly (a zoom) is drawn from a copy sampled, pixel for
// nearest pixel, from a smooth copy a little larger than it, made once for every few hundredths
// of the zoom: sampling costs a copy where interpolating all of it costs ten. One whose size
// changes fast (a window being resized) is not scaled: a smooth copy would serve a frame or two.
// Either is scaled smoothly to its size once that size has held for a while.
class ScaledPictures
{
public:
    static constexpr qint64 kBudgetBytes = qint64(96) * 1024 * 1024;
    // Draws at one size in a row after which a picture counts as settled there.
    static constexpr int kSettledDraws = 16;
    // How much larger than the size drawn the smooth copy a zoom is sampled from may be; a size
    // changing by more than a quarter of it from one draw to the next changes fast.
    static constexpr double kZoomStep = 0.04;

    static ScaledPictures &shared();
    // While one lives, the pictures asked for count as drawn once however many times each is
    // asked for at one size: a view drawing its parts one by one draws each picture once for
    // each part, and a picture drawn once in each of a frame's ten parts has not held its size.
    class Frame
    {
    public:
        explicit Frame(ScaledPictures &pictures);
        ~Frame();
        Frame(const Frame &) = delete;
        Frame &operator=(const Frame &) = delete;

    private:
        ScaledPictures &m_pictures;
    };

    // The copy of `image` at `size`; null when the picture's size changes fast (draw it scaled
    // as it is drawn) or it cannot be scaled. Where only `area` of the copy is drawn (a view
    // drawing a part of itself), a copy sampled for a zoom may hold only that area, at `*at` in
    // the whole copy; it is made for this draw and not kept.
    QImage picture(const QImage &image, QSize size, const QRect &area = QRect(), QPoint *at = nullptr);
    qint64 heldBytes() const;

private:
    struct Entry
    {
        QImage source; // shares the picture's pixels, so it tells when it is the last holder
        qint64 key;    // its cacheKey
        QSize size;
        QImage scaled;
        bool smooth; // else sampled from a larger smooth copy, for a zoom
    };
    // The size a picture was drawn at lately. Kept by key, not by picture, so that it holds no
    // closed page's pixels; the least recently drawn are forgotten past a number.
    static constexpr std::size_t kMotionsKept = 256;
    enum class Pace { Settled, Zooming, Rushing };
    struct Motion
    {
        qint64 key;
        QSize size;
        int draws = 0;       // in a row at `size`
        Pace pace = Pace::Settled;
        bool wider = false;  // grew at the last change of its width
        bool taller = false; // and of its height
        quint64 frame = 0;   // the frame it was last drawn in
    };
    // How the picture's size moves at `size`; counts this draw. Under the lock.
    Motion &motionAt(const QImage &image, QSize size);
    // Takes in a new copy, dropping the copies of closed pages, the picture's earlier sampled copy
    // when this one is sampled, and the least recently drawn past the budget. Under the lock.
    void keep(const QImage &image, QSize size, const QImage &scaled, bool smooth);
    mutable std::mutex m_lock;
    std::list<Entry> m_entries; // most recently drawn first
    std::list<Motion> m_motions; // most recently drawn first
    qint64 m_bytes = 0;
    quint64 m_frame = 0; // counts the frames begun
    bool m_inFrame = false;
};
