#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTransform>

#include <list>

// Scaled pictures as they came out on frames drawn one after another (an export's), kept so
// that a picture staying where it was is interpolated once and then copied. A copy holds the
// very pixels the painter would draw: it is made at the picture's exact place within its
// pixels, so nothing moves or softens. A copy is made when a picture comes back to the same
// place at the same size; one drawn once (a face, new at every frame) or sliding costs a key.
// Bounded: the least recently drawn go first.
class PlacedCopies
{
public:
    static constexpr qint64 kBudgetBytes = qint64(32) * 1024 * 1024;
    static constexpr std::size_t kKeysKept = 64;

    // `image` drawn smoothly into `target` with `toDevice` (upright, at most scaled), over
    // transparency, with its top-left pixel on the device at `*corner`; null when it is not
    // kept (yet) and must be drawn as it is.
    QImage copy(const QImage &image, const QRectF &target, const QTransform &toDevice, QPoint *corner);
    void clear();
    qint64 heldBytes() const { return m_bytes; }

private:
    struct Entry
    {
        qint64 key;
        QRectF device; // where the picture lands, in device pixels
        QImage copy;   // null until it came back
    };
    std::list<Entry> m_entries; // most recently drawn first
    qint64 m_bytes = 0;
};
