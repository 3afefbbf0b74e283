/*
 * Cuts a line into its words at construction, so "a", two spaces and "b" give three words, the
 * middle one empty.
 */
#include "recording/views/TDTextViewLine.h"

#include <QRegularExpression>

TDTextViewLine::TDTextViewLine(const QString &content)
    : m_content(content)
    , m_words(splitWords(content))
{
}

QStringList TDTextViewLine::splitWords(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("[ \t]"));
    return text.split(whitespace);
}
