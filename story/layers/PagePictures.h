#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <mutex>

// The pictures of one page, each read and converted once and kept while the page's layers
// live: an animation's frames come round again at every turn of its loop, and reading them
// anew each time cost more than drawing them. A page holds no more than its budget decoded,
// so a small story file naming a thousand huge pictures cannot take the machine's memory.
class PagePictures
{
public:
    // Several full-page pictures and the frames of every animation of a page fit many times.
    static constexpr qint64 kBudgetBytes = qint64(256) * 1024 * 1024;

    explicit PagePictures(qint64 budgetBytes = kBudgetBytes) : m_budget(budgetBytes) {}

    // A file the page's script names; nothing is read yet.
    void declare(const QString &path);
    // What the declared files take decoded, each counted once, from the sizes their headers
    // give (a file that gives none counts nothing here; its decoding is still bounded).
    qint64 declaredBytes() const;
    bool declaredWithinBudget() const { return declaredBytes() <= m_budget; }

    // The picture at `path` ready to draw (32-bit, premultiplied where it has alpha); null when
    // it cannot be read or would take the page past its budget. The file is read once either way.
    QImage picture(const QString &path);

    qint64 budgetBytes() const { return m_budget; }
    qint64 usedBytes() const;

    // Bytes a picture of that size takes decoded.
    static qint64 bytesFor(QSize size) { return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0; }

private:
    const qint64 m_budget;
    mutable std::mutex m_lock;
    QSet<QString> m_declared;
    QHash<QString, QImage> m_pictures; // null for a file that was read and failed
    qint64 m_used = 0;
    bool m_loggedFull = false;
};
