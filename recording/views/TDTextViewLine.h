#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

// One laid-out line of the story text view, in view coordinates with y upwards.
class TDTextViewLine
{
public:
    explicit TDTextViewLine(const QString &content);

    QString content() const { return m_content; }
    // Split at every space or tab; runs of them give empty words, which keep their place.
    const QStringList &words() const { return m_words; }

    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    const std::vector<QRectF> &wordBounds() const { return m_wordBounds; }
    void appendWordBounds(const QRectF &bounds) { m_wordBounds.push_back(bounds); }

    static QStringList splitWords(const QString &text);

private:
    QString m_content;
    QStringList m_words;
    QRectF m_bounds;
    std::vector<QRectF> m_wordBounds;
};
