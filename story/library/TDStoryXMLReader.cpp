/*
 * Turns the events of a story's XML into calls on a TDStory. Start tags build scenes, cut scenes
 * and characters from their attributes; other elements are taken as text fields, whose text is
 * gathered until the next tag and then stored in the open scene or the story. Surplus scenes are
 * passed over with all they contain. When parsing ends, read() closes what is still open, and only
 * then assigns characters and fills in a missing word count, since both steps need the complete
 * lists.
 */
#include "story/library/TDStoryXMLReader.h"

#include "platform/SystemLog.h"
#include "story/layers/StoryFiles.h"
#include "story/library/TDStory.h"



namespace {
// The story's resource folder: every file the story names lies below it.
QString resourceFolder(const TDStory &story)
{
    return story.path() + QLatin1Char('/') + story.pathName();
}

// A file name the story gives for its resource folder, kept only while it stays inside it.
QString insideName(const QString &name)
{
    return StoryFiles::staysInside(name) ? name : QString();
}

// The character keeps a plain pointer to `story`, which takes ownership of it and so outlives it.
std::unique_ptr<TDCharacter> makeCharacter(const XmlAttributes &attributes, TDStory &story)
{
    auto character = std::make_unique<TDCharacter>();
    character->setStory(&story);
    character->setName(attributes.value(QStringLiteral("name")));
    if (attributes.contains(QStringLiteral("image")))
        character->setImagePath(StoryFiles::join(resourceFolder(story), attributes.value(QStringLiteral("image"))));
    // Stored as the file gives it, without the resource folder in front, unlike the image path.
    character->setCreditImagePath(attributes.value(QStringLiteral("creditsImage")));
    return character;
}
}

TDStoryXMLReader::TDStoryXMLReader(TDStory &story)
    : m_story(story)
{
}

void TDStoryXMLReader::read(const QByteArray &data)
{
    XmlEventReader reader;
    reader.startElement = [this](const QString &name, const XmlAttributes &attributes) {
        didStartElement(name, attributes);
    };
    reader.characters = [this](const QString &text) { foundCharacters(text); };
    reader.endElement = [this](const QString &name) { didEndElement(name); };
    // A document that breaks off keeps what was read before the fault.
    reader.parse(data);
    // Stores text left open by a broken-off document. It must precede the clearing of
    // m_parsingScene, which decides whether that text belongs to a scene or to the story.
    endText();
    m_parsingScene = nullptr;
    m_charactersStarted = false;
    m_story.assignCharacters();
    countWordsIfMissing();
}

bool TDStoryXMLReader::hasRoom(qsizetype count, int limit, const char *what)
{
    // `count` is what the story holds already: with a limit of 3, a count of 2 leaves room for one
    // more and 3 for none.
    if (count < limit)
        return true;
    // One flag serves all limits, so only the first one reached is logged.
    if (!m_limitLogged)
        SystemLog::write(QStringLiteral("The story %1 has more than %2 %3; the rest are left out.")
                             .arg(m_story.pathName())
                             .arg(limit)
                             .arg(QLatin1String(what)));
    m_limitLogged = true;
    return false;
}

void TDStoryXMLReader::didStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    // Any start tag closes the text before it. In a content element holding "One", a child element
    // and "two", only "One" is kept, because the tag name is not restored after the child.
    endText();
    if (m_skippedDepth > 0) {
        // Counts nesting inside a surplus scene: its start sets 1, a child raises it to 2, the
        // child's end returns it to 1 and the scene's own end to 0, where reading resumes. No text
        // tag is set meanwhile, so the text is dropped too.
        ++m_skippedDepth;
        return;
    }
    if (elementName == u"scene" && !hasRoom(m_story.scenes().size(), kMaximumPages, "pages")) {
        m_skippedDepth = 1;
        return;
    }
    // m_parsingScene is set further down, so a scene sees the elements inside it but not its own
    // start tag, whose attributes its constructor gets.
    if (m_parsingScene)
        m_parsingScene->didStartElement(elementName, attributes);

    if (elementName == u"story") {
        m_story.setVersion(attributes.value(QStringLiteral("version")));
    } else if (elementName == u"scene") {
        auto scene = std::make_unique<TDRecordScene>(attributes);
        scene->setStory(&m_story);
        if (!StoryFiles::staysInside(scene->scriptPath()))
            scene->setScriptPath(QString());
        // Taken before ownership moves to the story; the scene itself stays where it is in memory.
        m_parsingScene = scene.get();
        m_story.appendScene(std::move(scene));
    } else if (elementName == u"cutscene") {
        if (!hasRoom(m_story.cutscenes().size(), kMaximumCutscenes, "cut scenes"))
            return;
        QVariantMap cutscene;
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            cutscene.insert(it.key(), it.value());
        // A movie outside the story's folder counts as none; the cut scene is then skipped.
        if (cutscene.contains(QStringLiteral("file")) && insideName(attributes.value(QStringLiteral("file"))).isEmpty())
            cutscene.remove(QStringLiteral("file"));
        // The number of scenes begun so far, so 2 for a cut scene after the second scene. Inserted
        // last, it replaces an attribute of the same name.
        cutscene.insert(QStringLiteral("position"), static_cast<int>(m_story.scenes().size()));
        m_story.appendCutscene(cutscene);
    } else if (elementName == u"characters") {
        m_charactersStarted = true;
    } else if (elementName == u"character") {
        // A character element outside the characters list, such as one within a scene, adds no
        // character to the story.
        if (m_charactersStarted && hasRoom(m_story.characters().size(), kMaximumCharacters, "characters"))
            m_story.appendCharacter(makeCharacter(attributes, m_story));
    } else if (elementName == u"publish") {
        m_story.setOpening(insideName(attributes.value(QStringLiteral("storyIntro"))));
        m_story.setClosing(insideName(attributes.value(QStringLiteral("storyClosing"))));
        if (attributes.contains(QStringLiteral("backgroundMusic"))) {
            // Music is stored as a full path, whereas opening and closing above stay bare names,
            // null when they lead outside the folder.
            m_story.setBackgroundMusic(
                StoryFiles::join(resourceFolder(m_story), attributes.value(QStringLiteral("backgroundMusic"))));
        }
    } else {
        // Unknown names are taken as well; storeText ignores them later.
        m_attributeTag = elementName;
    }
}

void TDStoryXMLReader::foundCharacters(const QString &text)
{
    // Text outside a text element (white space between elements) is not kept.
    if (m_attributeTag.isEmpty())
        return;
    // The parser may deliver one text in several pieces, so they are joined.
    m_text += text;
    m_hasText = true;
}

void TDStoryXMLReader::didEndElement(const QString &elementName)
{
    endText();
    if (m_skippedDepth > 0) {
        // Returns even when the depth reaches 0, as this end tag still belongs to the surplus
        // scene.
        --m_skippedDepth;
        return;
    }
    if (elementName == u"scene")
        m_parsingScene = nullptr;
    else if (elementName == u"characters")
        m_charactersStarted = false;
}

void TDStoryXMLReader::endText()
{
    // An element without any text leaves its field as it was instead of emptying it.
    if (m_hasText)
        storeText(m_attributeTag, m_text);
    // An empty tag makes foundCharacters ignore text until the next text element starts.
    m_attributeTag.clear();
    m_text.clear();
    m_hasText = false;
}

void TDStoryXMLReader::storeText(const QString &elementName, const QString &text)
{
    // Inside a scene only the content counts, so a "name" element there cannot overwrite the
    // story's name.
    if (m_parsingScene) {
        if (elementName == u"content")
            m_parsingScene->setContent(text);
        return;
    }
    if (elementName == u"synopsis")
        m_story.setSynopsis(text);
    else if (elementName == u"name")
        m_story.setName(text);
    else if (elementName == u"author")
        m_story.setAuthor(text);
    else if (elementName == u"illustrator")
        m_story.setIllustrator(text);
    else if (elementName == u"reader")
        m_story.setReader(text);
    else if (elementName == u"readingLevel")
        m_story.setReadingLevel(text);
    else if (elementName == u"wordsCount")
        m_story.setWordsCount(text);
}

int TDStoryXMLReader::countWords(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        // A word starts where a non-space follows a space or the beginning: " One two-three"
        // counts 2.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

void TDStoryXMLReader::countWordsIfMissing()
{
    // Any text given by the file wins, even if it is not a number; only a blank count is worked
    // out.
    if (!m_story.wordsCount().trimmed().isEmpty())
        return;
    int words = 0;
    for (const auto &scene : m_story.scenes())
        words += countWords(scene->content());
    // A story without scenes gets "0".
    m_story.setWordsCount(QString::number(words));
}
