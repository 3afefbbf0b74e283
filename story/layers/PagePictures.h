#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>

#include <mutex>
#include <vector>

// The pictures of one page, each read and converted once and kept while the page's layers
// live: an animation's frames come round again at every turn of its loop, and reading them
// anew each time cost more than drawing them. A page holds no more than its budget decoded,
// so a small story file naming a thousand huge pictures cannot take the machine's memory.
// A picture with transparent margins round its painted parts is kept as those parts only: a
// page's animations are mostly empty sheets the size of the page with a few small things on them
// (falling leaves), and their empty pixels would be scaled, blended and redrawn for nothing.
class PagePictures
{
public:
    struct Part
    {
        QImage image;
        QPoint at; // on the whole picture
        std::vector<QRect> opaque; // opaqueParts of the image
    };
    // What is left of a picture once its transparent margins are cut away.
    struct Painted
    {
        std::vector<Part> parts; // none for a picture that cannot be read
        QSize whole;             // the whole picture's size
        bool isNull() const { return parts.empty(); }
    };
    // The parts are made of squares of this side (a multiple of 8, so that a picture drawn at a
    // simple ratio, a page on a view a quarter larger, puts every part on whole pixels)...
    static constexpr int kTile = 32;
    // ... each holding a painted pixel within this many of it, so that a part's edge, scaled or
    // drawn smoothly, blends with transparency as the whole picture's would there.
    static constexpr int kMargin = 2;
    // No picture is cut into more parts than this.
    static constexpr int kMostParts = 8;

    // Several full-page pictures and the frames of every animation of a page fit many times.
    static constexpr qint64 kBudgetBytes = qint64(256) * 1024 * 1024;

    explicit PagePictures(qint64 budgetBytes = kBudgetBytes) : m_budget(budgetBytes) {}

    // A file the page's script names; nothing is read yet.
    void declare(const QString &path);
    // What the declared files take decoded, each counted once, from the sizes their headers
    // give (a file that gives none counts nothing here; its decoding is still bounded).
    qint64 declaredBytes() const;
    bool declaredWithinBudget() const { return declaredBytes() <= m_budget; }

    // The picture at `path` ready to draw (32-bit, premultiplied where it has alpha), its
    // transparent margins cut away; null when it cannot be read or would take the page past its
    // budget. The file is read once either way.
    Painted painted(const QString &path);
    // The parts of `image` (32-bit or a palette) outside which every pixel is fully transparent: rectangles
    // apart from one another by a square's side at least, so that no two draw over the same
    // painted pixel. The whole picture for one without alpha or with little to cut away; for
    // a wholly transparent one its top-left square, which still stands for a frame showing nothing.
    static std::vector<QRect> paintedParts(const QImage &image);
    // The largest rectangles of `image` (32-bit) whose pixels, and those within kMargin of them,
    // all have an alpha of at least kOpaqueAlpha, so that the picture scaled smoothly to any size
    // covers them: a view need not draw again what changes under them while the picture stays.
    // The whole picture for one without alpha; none for one with no large opaque area.
    static std::vector<QRect> opaqueParts(const QImage &image);
    // Painted artwork is often saved 254 of 255 opaque: what lies under it then shows through by
    // one level of 255 at most, which no eye sees change.
    static constexpr int kOpaqueAlpha = 254;
    // Squares of this side make up the opaque rectangles, none smaller than kLeastOpaqueSquares
    // of them, and no picture has more than kMostOpaqueParts: each one more cuts what a view
    // draws again into more pieces, each drawn through every layer that reaches it, which cost
    // more than the pixels they spared (measured on a page of hills before a zooming sky).
    static constexpr int kOpaqueTile = 16;
    static constexpr int kLeastOpaqueSquares = 16;
    static constexpr int kMostOpaqueParts = 1;

    qint64 budgetBytes() const { return m_budget; }
    qint64 usedBytes() const;

    // Bytes a picture of that size takes decoded.
    static qint64 bytesFor(QSize size) { return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0; }

private:
    const qint64 m_budget;
    mutable std::mutex m_lock;
    QSet<QString> m_declared;
    QHash<QString, Painted> m_pictures; // null for a file that was read and failed
    qint64 m_used = 0;
    bool m_loggedFull = false;
};
