#include "platform/layertree/ScaledPictures.h"

ScaledPictures &ScaledPictures::shared()
{
    static ScaledPictures pictures;
    return pictures;
}

QImage ScaledPictures::picture(const QImage &image, QSize size)
{
    const qint64 key = image.cacheKey();
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->source.cacheKey() == key && it->size == size) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->scaled;
            }
        }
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
