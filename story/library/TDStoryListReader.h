#pragma once

#include "platform/XmlEventReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class TDApplicationShell;
class TDStoryPreview;

// Reads the story list of the online catalogue into catalogue items, one per `story` element,
// and then has the stories window shown: at the end of the `stories` element, or at once when
// there is no list, or when the list breaks off (the catalogue is then emptied). The window is
// asked exactly once per reading.
class TDStoryListReader
{
public:
    using Previews = std::vector<std::unique_ptr<TDStoryPreview>>;
    // The most items a catalogue holds.
    static constexpr int kMaximumStories = 5000;

    // Fills `catalogue`, which the stories window may read while it is being shown; items get
    // `shell` for their own downloads.
    TDStoryListReader(Previews &catalogue, TDApplicationShell *shell);

    // Replaces the catalogue by the items of `data`; no data means no list could be fetched.
    void parseStoryData(const std::optional<QByteArray> &data);

    // The end of the list: logs the count and shows the stories window.
    void finishParsing();

    // The XML reader's events.
    void parserDidStartElement(const QString &name, const XmlAttributes &attributes);
    void parserFoundCharacters(const QString &text);
    void parserDidEndElement(const QString &name);

    // Conversions of field text, as the list writes it.
    static int leadingInteger(const QString &text);
    static QUrl addressFromText(const QString &text);
    static QDateTime dateFromText(const QString &text);

private:
    void endPendingField();
    void showStories();

    Previews &allStoryPreview;
    TDApplicationShell *m_shell;
    QString currentXMLTag;
    TDStoryPreview *currentExaminedItem = nullptr;
    QString m_text;
    bool m_shown = false;
    bool m_limitLogged = false;
};
