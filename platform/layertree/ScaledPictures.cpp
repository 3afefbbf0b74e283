#include "platform/layertree/ScaledPictures.h"

#include <algorithm>

ScaledPictures &ScaledPictures::shared()
{
    static ScaledPictures pictures;
    return pictures;
}

bool ScaledPictures::settledAt(const QImage &image, QSize size)
{
    const qint64 key = image.cacheKey();
    auto it = m_motions.begin();
    while (it != m_motions.end() && it->key != key)
        ++it;
    if (it == m_motions.end()) {
        m_motions.push_front(Motion{key, size, 1, false});
        if (m_motions.size() > kMotionsKept)
            m_motions.pop_back();
        return true;
    }
    m_motions.splice(m_motions.begin(), m_motions, it);
    Motion &motion = *it;
    if (motion.size == size) {
        motion.draws = std::min(motion.draws + 1, kSettledDraws);
        if (motion.draws >= kSettledDraws)
            motion.moving = false;
    } else {
        // A size that held a long time changes once (a new layout): scaled at once.
        motion.moving = motion.draws < kSettledDraws;
        motion.size = size;
        motion.draws = 1;
    }
    return !motion.moving;
}

QImage ScaledPictures::picture(const QImage &image, QSize size)
{
    const qint64 key = image.cacheKey();
    {
        std::lock_guard lock(m_lock);
        const bool settled = settledAt(image, size);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->source.cacheKey() == key && it->size == size) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->scaled;
            }
        }
        if (!settled)
            return QImage();
    }
    QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->source.isDetached()) {
            m_bytes -= it->scaled.sizeInBytes();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    m_entries.push_front(Entry{image, size, scaled});
    m_bytes += scaled.sizeInBytes();
    while (m_bytes > kBudgetBytes && m_entries.size() > 1) {
        m_bytes -= m_entries.back().scaled.sizeInBytes();
        m_entries.pop_back();
    }
    return scaled;
}

qint64 ScaledPictures::heldBytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}
