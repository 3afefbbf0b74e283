/*
 * Turns a repeated smooth draw into a plain pixel copy, keyed by the image's cache key and its
 * device rectangle. The first request stores only the key and returns null, the second renders the
 * pixels, and later ones reuse them until eviction. List order decides what is evicted, and the
 * byte total must change with every copy added or dropped.
 */
#include "platform/layertree/PlacedCopies.h"

#include <QPainter>

#include <cmath>

namespace {
qint64 bytesOf(const QImage &image)
{
    return image.isNull() ? 0 : qint64(image.sizeInBytes());
}
}

QImage PlacedCopies::copy(const QImage &image, const QRectF &target, const QTransform &toDevice, QPoint *corner)
{
    const QRectF device = toDevice.mapRect(target);
    // Left of or above the device the painter's rounding of a pixel's edge would not move with
    // the copy's whole-pixel shift.
    if (image.isNull() || device.left() < 0 || device.top() < 0 || device.isEmpty())
        return QImage();
    const QPoint origin(int(std::floor(device.left())), int(std::floor(device.top())));
    const qint64 key = image.cacheKey();
    auto found = m_entries.begin();
    while (found != m_entries.end() && (found->key != key || found->device != device))
        ++found;
    if (found == m_entries.end()) {
        m_entries.push_front(Entry{key, device, QImage()});
        while (m_entries.size() > kKeysKept) {
            m_bytes -= bytesOf(m_entries.back().copy);
            m_entries.pop_back();
        }
        return QImage();
    }
    m_entries.splice(m_entries.begin(), m_entries, found);
    Entry &entry = m_entries.front();
    if (entry.copy.isNull()) {
        // Rounding outwards keeps partly covered edge pixels: a span from 10.25 to 20.5 starts at
        // 10 and is 11 wide.
        const QSize size(int(std::ceil(device.right())) - origin.x(), int(std::ceil(device.bottom())) - origin.y());
        QImage made(size, QImage::Format_ARGB32_Premultiplied);
        if (made.isNull())
            return QImage();
        made.fill(Qt::transparent);
        {
            // Over transparency the painter leaves each pixel as it would blend it.
            QPainter painter(&made);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The whole-pixel shift keeps the fraction, so 10.25 becomes 0.25 and edges blend as
            // on the device.
            painter.setTransform(toDevice * QTransform::fromTranslate(-origin.x(), -origin.y()));
            painter.drawImage(target, image);
        }
        entry.copy = made;
        m_bytes += bytesOf(made);
        // Stops at the front entry, so the copy just made stays even when it alone exceeds the
        // budget.
        for (auto last = std::prev(m_entries.end()); m_bytes > kBudgetBytes && last != m_entries.begin();) {
            const auto dropped = last--;
            m_bytes -= bytesOf(dropped->copy);
            m_entries.erase(dropped);
        }
    }
    *corner = origin;
    return entry.copy;
}

void PlacedCopies::clear()
{
    m_entries.clear();
    m_bytes = 0;
}
