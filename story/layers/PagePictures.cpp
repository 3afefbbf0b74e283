#include "story/layers/PagePictures.h"

#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"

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

QImage PagePictures::picture(const QString &path)
{
    {
        std::lock_guard lock(m_lock);
        const auto known = m_pictures.constFind(path);
        if (known != m_pictures.constEnd())
            return *known;
    }
    // Decoded outside the lock: another page's reader thread may be filling its own store.
    QImage frame = PictureLoader::read(path);
    if (!frame.isNull())
        frame = frame.convertToFormat(frame.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    std::lock_guard lock(m_lock);
    const auto known = m_pictures.constFind(path);
    if (known != m_pictures.constEnd())
        return *known;
    if (!frame.isNull() && m_used + bytesFor(frame.size()) > m_budget) {
        if (!m_loggedFull) {
            m_loggedFull = true;
            SystemLog::format("The picture %s would take its page past %lld MiB of pictures; it is left out",
                              qUtf8Printable(path), static_cast<long long>(m_budget >> 20));
        }
        frame = QImage();
    }
    m_used += bytesFor(frame.size());
    m_pictures.insert(path, frame);
    return frame;
}
