#include "platform/layertree/ScaledPictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// The pixel of a line `from` long whose centre lies nearest that of pixel `at` of the line `to` long.
int nearestPixel(int at, int to, int from)
{
    return int(qint64(2 * at + 1) * from / (qint64(2) * to));
}

// `area` of `from` drawn at `size`, every pixel the one nearest it: for a picture a little larger
// than `size`, rows of neighbouring pixels copied whole, one pixel left out between them every so
// often.
QImage sampled(const QImage &from, QSize size, const QRect &area)
{
    if (from.depth() != 32)
        return from.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation).copy(area);
    QImage to(area.size(), from.format());
    if (to.isNull())
        return to;
    to.setDevicePixelRatio(from.devicePixelRatio());
    struct Run
    {
        int to, from, length;
    };
    std::vector<Run> runs;
    for (int x = area.left(); x <= area.right(); ++x) {
        const int source = nearestPixel(x, size.width(), from.width());
        if (!runs.empty() && runs.back().from + runs.back().length == source)
            ++runs.back().length;
        else
            runs.push_back(Run{x - area.left(), source, 1});
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(from.constScanLine(nearestPixel(y, size.height(), from.height())));
        auto *out = reinterpret_cast<quint32 *>(to.scanLine(y - area.top()));
        for (const Run &run : runs)
            std::memcpy(out + run.to, in + run.from, sizeof(quint32) * std::size_t(run.length));
    }
    return to;
}

// Whether a copy at `have` may be sampled down to `want`.
bool samplesDownTo(QSize have, QSize want)
{
    auto fits = [](int h, int w) { return h >= w && h <= w * (1 + ScaledPictures::kZoomStep) + 1; };
    return fits(have.width(), want.width()) && fits(have.height(), want.height());
}

// A zoom's next smooth copy: as large as `size` where the picture shrinks, a step larger where it
// grows, so that the copy serves the step ahead.
int stepAhead(int length, bool growing)
{
    return growing ? int(std::ceil(length * (1 + ScaledPictures::kZoomStep))) : length;
}
}

ScaledPictures &ScaledPictures::shared()
{
    static ScaledPictures pictures;
    return pictures;
}

ScaledPictures::Frame::Frame(ScaledPictures &pictures) : m_pictures(pictures)
{
    std::lock_guard lock(m_pictures.m_lock);
    ++m_pictures.m_frame;
    m_pictures.m_inFrame = true;
}

ScaledPictures::Frame::~Frame()
{
    std::lock_guard lock(m_pictures.m_lock);
    m_pictures.m_inFrame = false;
}

ScaledPictures::Motion &ScaledPictures::motionAt(const QImage &image, QSize size)
{
    const qint64 key = image.cacheKey();
    auto it = m_motions.begin();
    while (it != m_motions.end() && it->key != key)
        ++it;
    const quint64 frame = m_inFrame ? m_frame : 0;
    if (it == m_motions.end()) {
        m_motions.push_front(Motion{key, size, 1});
        m_motions.front().frame = frame;
        if (m_motions.size() > kMotionsKept)
            m_motions.pop_back();
        return m_motions.front();
    }
    m_motions.splice(m_motions.begin(), m_motions, it);
    Motion &motion = *it;
    if (motion.size == size && frame != 0 && motion.frame == frame)
        return motion;
    motion.frame = frame;
    if (motion.size == size) {
        motion.draws = std::min(motion.draws + 1, kSettledDraws);
        if (motion.draws >= kSettledDraws)
            motion.pace = Pace::Settled;
        return motion;
    }
    if (motion.draws >= kSettledDraws) {
        // A size that held a long time changes once (a new layout): scaled at once.
        motion.pace = Pace::Settled;
    } else {
        // A pixel is the least a size drawn on whole pixels moves by: a small picture (a part of
        // one, a star) in a slow zoom changes by one now and then, not fast.
        auto fast = [](int was, int is) { return std::abs(is - was) > std::max(1.0, was * kZoomStep / 4); };
        const bool rushing = fast(motion.size.width(), size.width()) || fast(motion.size.height(), size.height());
        motion.pace = rushing ? Pace::Rushing : Pace::Zooming;
    }
    // A zoom that keeps its shape changes one length a draw now and then the other: each keeps the
    // way it last went.
    if (size.width() != motion.size.width())
        motion.wider = size.width() > motion.size.width();
    if (size.height() != motion.size.height())
        motion.taller = size.height() > motion.size.height();
    motion.size = size;
    motion.draws = 1;
    return motion;
}

QImage ScaledPictures::picture(const QImage &image, QSize size, const QRect &area, QPoint *at)
{
    if (at)
        *at = QPoint();
    const qint64 key = image.cacheKey();
    QImage smooth; // the copy to sample from, when there is one
    QSize smoothSize = size;
    {
        std::lock_guard lock(m_lock);
        const Motion &motion = motionAt(image, size);
        auto nearest = m_entries.end(); // the smallest smooth copy a zoom may be sampled from
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key != key)
                continue;
            if (it->size == size && (it->smooth || motion.pace != Pace::Settled)) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->scaled;
            }
            if (motion.pace == Pace::Zooming && it->smooth && samplesDownTo(it->size, size)
                && (nearest == m_entries.end() || it->size.width() * qint64(it->size.height())
                                                      < nearest->size.width() * qint64(nearest->size.height())))
                nearest = it;
        }
        if (motion.pace == Pace::Rushing)
            return QImage();
        if (nearest != m_entries.end()) {
            m_entries.splice(m_entries.begin(), m_entries, nearest);
            smooth = nearest->scaled;
        } else if (motion.pace == Pace::Zooming) {
            smoothSize = QSize(stepAhead(size.width(), motion.wider), stepAhead(size.height(), motion.taller));
        }
    }
    if (smooth.isNull()) {
        smooth = image.scaled(smoothSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (smooth.isNull())
            return smooth;
        std::lock_guard lock(m_lock);
        keep(image, smoothSize, smooth, true);
    }
    if (smooth.size() == size)
        return smooth;
    const QRect whole(QPoint(), size);
    const QRect wanted = area.isEmpty() ? whole : area & whole;
    if (wanted != whole && at && !wanted.isEmpty()) {
        *at = wanted.topLeft();
        return sampled(smooth, size, wanted);
    }
    const QImage zoomed = sampled(smooth, size, whole);
    if (!zoomed.isNull()) {
        std::lock_guard lock(m_lock);
        keep(image, size, zoomed, false);
    }
    return zoomed;
}

void ScaledPictures::keep(const QImage &image, QSize size, const QImage &scaled, bool smooth)
{
    const qint64 key = image.cacheKey();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // A zoom's sampled copy serves the size it was made for only: one per picture.
        if (it->source.isDetached() || (!smooth && !it->smooth && it->key == key)) {
            m_bytes -= it->scaled.sizeInBytes();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    m_entries.push_front(Entry{image, key, size, scaled, smooth});
    m_bytes += scaled.sizeInBytes();
    while (m_bytes > kBudgetBytes && m_entries.size() > 1) {
        m_bytes -= m_entries.back().scaled.sizeInBytes();
        m_entries.pop_back();
    }
}

qint64 ScaledPictures::heldBytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}
