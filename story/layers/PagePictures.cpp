#include "story/layers/PagePictures.h"

#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Squares of `tile` pixels (row by row) within `margin` pixels of a pixel that `hits` picks;
// `hits(y)` gives the test for row y's pixels, so each row is looked up once.
template <typename Hits>
std::vector<char> markedTiles(int width, int height, int tile, Hits hits, int margin = PagePictures::kMargin)
{
    const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
    std::vector<char> marked(std::size_t(columns) * rows, 0);
    std::vector<char> inRow(static_cast<std::size_t>(columns));
    for (int y = 0; y < height; ++y) {
        const auto hit = hits(y);
        bool any = false;
        std::fill(inRow.begin(), inRow.end(), 0);
        for (int x = 0; x < width; ++x) {
            if (!hit(x))
                continue;
            any = true;
            inRow[std::max(0, x - margin) / tile] = 1;
            inRow[x / tile] = 1;
            inRow[std::min(width - 1, x + margin) / tile] = 1;
        }
        if (!any)
            continue;
        for (int row = std::max(0, y - margin) / tile; row <= std::min(height - 1, y + margin) / tile; ++row)
            for (int column = 0; column < columns; ++column)
                marked[std::size_t(row) * columns + column] |= inRow[column];
    }
    return marked;
}

}

void PagePictures::declare(const QString &path)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    m_declared.insert(path);
}

qint64 PagePictures::declaredBytes() const
{
    QSet<QString> paths;
    {
        std::lock_guard lock(m_lock);
        paths = m_declared;
    }
    qint64 total = 0;
    for (const QString &path : paths)
        total += bytesFor(PictureLoader::declaredSize(path));
    return total;
}

qint64 PagePictures::usedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_used;
}

std::vector<QRect> PagePictures::paintedParts(const QImage &image)
{
    const QRect all = image.rect();
    const bool indexed = image.format() == QImage::Format_Indexed8;
    if (image.isNull() || (image.depth() != 32 && !indexed) || !image.hasAlphaChannel())
        return {all};
    // For a palette picture, which of its colours are fully transparent.
    std::array<bool, 256> clear{};
    if (indexed) {
        const QList<QRgb> colours = image.colorTable();
        for (qsizetype i = 0; i < std::min<qsizetype>(colours.size(), 256); ++i)
            clear[std::size_t(i)] = qAlpha(colours[i]) == 0;
    }
    const int width = image.width(), height = image.height();
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    // The squares holding a painted pixel within kMargin of them.
    std::vector<char> marked = markedTiles(width, height, kTile, [&](int y) {
        const uchar *bytes = image.constScanLine(y);
        const auto *line = reinterpret_cast<const QRgb *>(bytes);
        return [=, &clear](int x) { return indexed ? !clear[bytes[x]] : qAlpha(line[x]) != 0; };
    });
    // Touching squares, corners too, make one rectangle, and rectangles that touch or overlap
    // make their bounding one, until every square next to a rectangle is unmarked.
    std::vector<QRect> parts; // in squares
    auto add = [&parts](QRect part) {
        for (auto it = parts.begin(); it != parts.end();) {
            if (it->adjusted(-1, -1, 1, 1).intersects(part)) {
                part |= *it;
                parts.erase(it);
                it = parts.begin(); // the larger rectangle may now touch one passed
            } else {
                ++it;
            }
        }
        parts.push_back(part);
    };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (marked[std::size_t(row) * columns + column])
                add(QRect(column, row, 1, 1));
    // A starry sky would make a part of every star: each part is drawn, and scaled through a
    // zoom, on its own. The two whose bounding rectangle adds the least empty space go together.
    auto area = [](const QRect &r) { return qint64(r.width()) * r.height(); };
    while (parts.size() > std::size_t(kMostParts)) {
        std::size_t first = 0, second = 1;
        qint64 least = std::numeric_limits<qint64>::max();
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                if (const qint64 added = area(parts[i] | parts[j]) - area(parts[i]) - area(parts[j]); added < least) {
                    least = added;
                    first = i;
                    second = j;
                }
        const QRect joined = parts[first] | parts[second];
        parts.erase(parts.begin() + std::ptrdiff_t(second));
        parts.erase(parts.begin() + std::ptrdiff_t(first));
        add(joined);
    }
    if (parts.empty())
        return {QRect(0, 0, std::min(kTile, width), std::min(kTile, height))};
    qint64 painted = 0;
    for (QRect &part : parts) {
        part = QRect(part.x() * kTile, part.y() * kTile, part.width() * kTile, part.height() * kTile) & all;
        painted += qint64(part.width()) * part.height();
    }
    // Cutting away less than a tenth would save less than the drawing of more pieces costs.
    if (painted * 10 > qint64(width) * height * 9)
        return {all};
    return parts;
}

std::vector<QRect> PagePictures::opaqueParts(const QImage &image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return {image.rect()};
    if (image.depth() != 32)
        return {};
    const int width = image.width(), height = image.height();
    const int columns = (width + kOpaqueTile - 1) / kOpaqueTile, rows = (height + kOpaqueTile - 1) / kOpaqueTile;
    // The squares with a pixel that lets more through in them or within kMargin of them. Past the
    // picture's edges nothing is marked: a smooth scaling repeats the edge pixels there.
    std::vector<char> marked = markedTiles(width, height, kOpaqueTile, [&](int y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        return [line](int x) { return qAlpha(line[x]) < kOpaqueAlpha; };
    });
    // The largest rectangles of unmarked squares, one after another.
    std::vector<QRect> parts;
    std::vector<int> free(static_cast<std::size_t>(columns)); // unmarked squares up from each column's
    while (parts.size() < std::size_t(kMostOpaqueParts)) {
        QRect best;
        std::fill(free.begin(), free.end(), 0);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column)
                free[std::size_t(column)] = marked[std::size_t(row) * columns + column] ? 0 : free[std::size_t(column)] + 1;
            // Every run of columns at least as tall as its lowest one, from the lowest's viewpoint.
            for (int column = 0; column < columns; ++column) {
                const int tall = free[std::size_t(column)];
                if (tall == 0)
                    continue;
                int left = column, right = column;
                while (left > 0 && free[std::size_t(left - 1)] >= tall)
                    --left;
                while (right + 1 < columns && free[std::size_t(right + 1)] >= tall)
                    ++right;
                if ((right - left + 1) * tall > best.width() * best.height())
                    best = QRect(left, row - tall + 1, right - left + 1, tall);
            }
        }
        if (best.width() * best.height() < kLeastOpaqueSquares)
            break;
        for (int row = best.top(); row <= best.bottom(); ++row)
            for (int column = best.left(); column <= best.right(); ++column)
                marked[std::size_t(row) * columns + column] = 1;
        parts.push_back(QRect(best.x() * kOpaqueTile, best.y() * kOpaqueTile, best.width() * kOpaqueTile,
                              best.height() * kOpaqueTile) & image.rect());
    }
    return parts;
}

PagePictures::Painted PagePictures::painted(const QString &path)
{
    {
        std::lock_guard lock(m_lock);
        const auto known = m_pictures.constFind(path);
        if (known != m_pictures.constEnd())
            return *known;
    }
    // Decoded outside the lock: another page's reader thread may be filling its own store.
    Painted frame;
    qint64 bytes = 0;
    if (QImage image = PictureLoader::read(path); !image.isNull()) {
        const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        // A palette picture is cut before it is converted: its empty pixels are never converted.
        if (image.format() != QImage::Format_Indexed8)
            image = image.convertToFormat(format);
        frame.whole = image.size();
        for (const QRect &part : paintedParts(image)) {
            QImage piece = (part == image.rect() ? image : image.copy(part)).convertToFormat(format);
            std::vector<QRect> opaque = opaqueParts(piece);
            frame.parts.push_back(Part{std::move(piece), part.topLeft(), std::move(opaque)});
            bytes += bytesFor(part.size());
        }
    }
    std::lock_guard lock(m_lock);
    const auto known = m_pictures.constFind(path);
    if (known != m_pictures.constEnd())
        return *known;
    if (!frame.isNull() && m_used + bytes > m_budget) {
        if (!m_loggedFull) {
            m_loggedFull = true;
            SystemLog::format("The picture %s would take its page past %lld MiB of pictures; it is left out",
                              qUtf8Printable(path), static_cast<long long>(m_budget >> 20));
        }
        frame = Painted();
        bytes = 0;
    }
    m_used += bytes;
    m_pictures.insert(path, frame);
    return frame;
}
