#include "story/library/TDStoryXMLReader.h"

#include "story/library/StoryFiles.h"
#include "story/library/TDStory.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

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

std::unique_ptr<TDCharacter> makeCharacter(const XmlAttributes &attributes, TDStory &story)
{
    auto character = std::make_unique<TDCharacter>();
    character->setStory(&story);
    character->setName(attributes.value(QStringLiteral("name")));
    if (attributes.contains(QStringLiteral("image")))
        character->setImagePath(StoryFiles::join(resourceFolder(story), attributes.value(QStringLiteral("image"))));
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
    endText();
    mParsingScene = nullptr;
    mCharactersStarted = false;
    m_story.assignCharacters();
    countWordsIfMissing();
}

void TDStoryXMLReader::didStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    endText();
    if (mParsingScene)
        mParsingScene->didStartElement(elementName, attributes);

    if (elementName == u"story") {
        m_story.setVersion(attributes.value(QStringLiteral("version")));
    } else if (elementName == u"scene") {
        auto scene = std::make_unique<TDRecordScene>(attributes);
        scene->setStory(&m_story);
        if (!StoryFiles::staysInside(scene->scriptPath()))
            scene->setScriptPath(QString());
        mParsingScene = scene.get();
        m_story.appendScene(std::move(scene));
    } else if (elementName == u"cutscene") {
        QVariantMap cutscene;
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            cutscene.insert(it.key(), it.value());
        // A movie outside the story's folder counts as none; the cut scene is then skipped.
        if (cutscene.contains(QStringLiteral("file")) && insideName(attributes.value(QStringLiteral("file"))).isEmpty())
            cutscene.remove(QStringLiteral("file"));
        cutscene.insert(QStringLiteral("position"), static_cast<int>(m_story.scenes().size()));
        m_story.appendCutscene(cutscene);
    } else if (elementName == u"characters") {
        mCharactersStarted = true;
    } else if (elementName == u"character") {
        if (mCharactersStarted)
            m_story.appendCharacter(makeCharacter(attributes, m_story));
    } else if (elementName == u"publish") {
        m_story.setOpening(insideName(attributes.value(QStringLiteral("storyIntro"))));
        m_story.setClosing(insideName(attributes.value(QStringLiteral("storyClosing"))));
        if (attributes.contains(QStringLiteral("backgroundMusic"))) {
            m_story.setBackgroundMusic(
                StoryFiles::join(resourceFolder(m_story), attributes.value(QStringLiteral("backgroundMusic"))));
        }
    } else {
        mAttributeTag = elementName;
    }
}

void TDStoryXMLReader::foundCharacters(const QString &text)
{
    // Text outside a text element (white space between elements) is not kept.
    if (mAttributeTag.isEmpty())
        return;
    m_text += text;
    m_hasText = true;
}

void TDStoryXMLReader::didEndElement(const QString &elementName)
{
    endText();
    if (elementName == u"scene")
        mParsingScene = nullptr;
    else if (elementName == u"characters")
        mCharactersStarted = false;
}

void TDStoryXMLReader::endText()
{
    if (m_hasText)
        storeText(mAttributeTag, m_text);
    mAttributeTag.clear();
    m_text.clear();
    m_hasText = false;
}

void TDStoryXMLReader::storeText(const QString &elementName, const QString &text)
{
    if (mParsingScene) {
        if (elementName == u"content")
            mParsingScene->setContent(text);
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
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

void TDStoryXMLReader::countWordsIfMissing()
{
    if (!m_story.wordsCount().trimmed().isEmpty())
        return;
    int words = 0;
    for (const auto &scene : m_story.scenes())
        words += countWords(scene->content());
    m_story.setWordsCount(QString::number(words));
}

// The story constructors and the character assignment belong to the reader.

std::unique_ptr<TDStory> TDStory::storyWithContentsOfFile(const QString &path)
{
    auto story = std::make_unique<TDStory>();
    const QFileInfo info(path);
    story->setPath(info.path());
    story->setPathName(info.completeBaseName());
    QFile file(path);
    // An unreadable file gives a story with only its paths and a count of 0.
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    TDStoryXMLReader(*story).read(data);
    return story;
}

std::unique_ptr<TDStory> TDStory::storyWithXMLData(const QByteArray &data, const QString &fromPath)
{
    auto story = std::make_unique<TDStory>();
    const QUrl address(fromPath);
    if (address.isValid() && !address.isRelative())
        story->setPath(address.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString());
    story->setPathName(QFileInfo(address.isValid() ? address.fileName() : fromPath.section(QLatin1Char('/'), -1))
                           .completeBaseName());
    TDStoryXMLReader(*story).read(data);
    return story;
}

void TDStory::assignCharacters()
{
    for (const auto &scene : m_scenes) {
        const QStringList names = scene->characterNames();
        std::vector<TDCharacter *> characters;
        for (const QString &name : names) {
            if (TDCharacter *character = getCharacterWithName(name))
                characters.push_back(character);
        }
        scene->setCharacterNames(QStringList());
        scene->setCharacters(std::move(characters));
    }
}
