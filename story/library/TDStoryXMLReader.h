#pragma once

#include "platform/XmlEventReader.h"

#include <QByteArray>
#include <QString>

class TDRecordScene;
class TDStory;

// Reads a story XML document into a story: its text fields, characters, pages, cut scenes and
// publishing movies, then gives the pages their characters and works out the word count.
// The two TDStory constructors run it; the reading state lives here, not in the story.
class TDStoryXMLReader
{
public:
    // A story holds at most this many pages, cut scenes and characters; what comes after is
    // left out (and logged once), since every page costs a look through the others.
    static constexpr int kMaximumPages = 1000;
    static constexpr int kMaximumCutscenes = 1000;
    static constexpr int kMaximumCharacters = 256;

    explicit TDStoryXMLReader(TDStory &story);

    // The story's `path` and `pathName` must be set first: characters and music are found
    // through them. Reports nothing; whatever was read before a fault in the data stays.
    void read(const QByteArray &data);

    // The number of white-space separated words in `text`; runs of white space count once.
    static int countWords(const QString &text);

private:
    void didStartElement(const QString &elementName, const XmlAttributes &attributes);
    void foundCharacters(const QString &text);
    void didEndElement(const QString &elementName);
    // Stores the text gathered for the pending text element, if any, and ends it.
    void endText();
    void storeText(const QString &elementName, const QString &text);
    void countWordsIfMissing();
    // False, and logged the first time, once `count` has reached `limit`.
    bool hasRoom(qsizetype count, int limit, const char *what);

    TDStory &m_story;
    bool m_charactersStarted = false;
    // The pending text element and the character data gathered for it so far.
    QString m_attributeTag;
    QString m_text;
    bool m_hasText = false;
    TDRecordScene *m_parsingScene = nullptr;
    int m_skippedDepth = 0; // inside a page left out: its elements, nested this deep
    bool m_limitLogged = false;
};
