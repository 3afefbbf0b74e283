/*
 * Turns a byte array of XML into callbacks by pulling tokens from a QXmlStreamReader in one
 * synchronous loop. Callbacks that are not set are skipped, and the loop ends at the end of the
 * data, at an error or after an abort.
 */
#include "platform/XmlEventReader.h"

#include <QXmlStreamReader>

bool XmlEventReader::parse(const QByteArray &data)
{
    // Cleared at the start, so the reader can be reused and an earlier abort() has no effect.
    m_aborted = false;
    m_error.clear();
    QXmlStreamReader xml(data);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd() && !m_aborted) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (startElement) {
                XmlAttributes attributes;
                for (const QXmlStreamAttribute &a : xml.attributes())
                    attributes.insert(a.qualifiedName().toString(), a.value().toString());
                startElement(xml.qualifiedName().toString(), attributes);
            }
            break;
        case QXmlStreamReader::EndElement:
            if (endElement)
                endElement(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            // One run of text may arrive in several calls, and whitespace between elements is
            // reported too.
            if (characters)
                characters(xml.text().toString());
            break;
        default:
            break;
        }
    }
    // Checked first, so an abort is reported as such.
    if (m_aborted) {
        m_error = QStringLiteral("aborted");
        return false;
    }
    if (xml.hasError()) {
        m_error = xml.errorString();
        return false;
    }
    return true;
}

void XmlEventReader::abort()
{
    m_aborted = true;
}
