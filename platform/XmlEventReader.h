#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

using XmlAttributes = QMap<QString, QString>;

// Event-driven XML reading: start element with its attributes, character data, end element.
// Names are matched as written (no namespace processing) and external entities are never
// loaded. Reading stops at the first error; what was reported before it stays reported.
class XmlEventReader
{
public:
    std::function<void(const QString &name, const XmlAttributes &attributes)> startElement;
    std::function<void(const QString &text)> characters;
    std::function<void(const QString &name)> endElement;

    // True when the whole document was well-formed and read to its end.
    bool parse(const QByteArray &data);
    // Callbacks may call this to stop reading; parse() then returns false.
    void abort();

    QString errorString() const { return m_error; }

private:
    bool m_aborted = false;
    QString m_error;
};
