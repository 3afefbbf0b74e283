/*
 * Builds a story from its XML, read from a file or handed over as downloaded bytes, and looks up
 * the pages and characters the story owns. Both builders set the path and path name first, then
 * let the XML reader fill the story in place. Assigning characters needs pages and cast already
 * loaded, and gives the pages plain pointers that are valid only while this story keeps those
 * characters.
 */
#include "story/library/TDStory.h"

#include "platform/PictureLoader.h"
#include "story/library/TDStoryXMLReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>

// Matches by address, not by content, so a page of another story gives -1.
qsizetype TDStory::pagePosition(const TDScene *page) const
{
    const auto found = std::find_if(m_scenes.begin(), m_scenes.end(),
                                    [page](const auto &scene) { return scene.get() == page; });
    return found == m_scenes.end() ? -1 : found - m_scenes.begin();
}

TDCharacter *TDStory::getCharacterWithName(const QString &name) const
{
    for (const auto &character : m_characters) {
        if (character->name() == name)
            return character.get();
    }
    return nullptr;
}

QImage TDStory::thumbnail() const
{
    return m_thumbnail.isNull() ? PictureLoader::read(m_thumbnailPath) : m_thumbnail;
}

std::unique_ptr<TDStory> TDStory::storyWithContentsOfFile(const QString &path)
{
    auto story = std::make_unique<TDStory>();
    const QFileInfo info(path);
    story->setPath(info.path());
    // Only the last extension is cut: "tale.v2.xml" gives "tale.v2".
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
    // A relative or invalid address leaves the path unset; the name below is still taken from the
    // last component.
    if (address.isValid() && !address.isRelative())
        story->setPath(address.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString());
    story->setPathName(QFileInfo(address.isValid() ? address.fileName() : fromPath.section(QLatin1Char('/'), -1))
                           .completeBaseName());
    TDStoryXMLReader(*story).read(data);
    return story;
}

void TDStory::assignCharacters()
{
    // The first character of each name, as getCharacterWithName finds it, without a search
    // through the cast for every name of every page.
    QHash<QString, TDCharacter *> byName;
    // Walking backwards lets the first of several equal names be inserted last and overwrite the
    // others: of Ann, Bob, Ann, the first Ann stays.
    for (auto it = m_characters.rbegin(); it != m_characters.rend(); ++it)
        byName.insert((*it)->name(), it->get());
    for (const auto &scene : m_scenes) {
        const QStringList names = scene->characterNames();
        std::vector<SceneCharacter *> characters;
        for (const QString &name : names) {
            if (TDCharacter *character = byName.value(name))
                characters.push_back(character);
        }
        scene->setCharacterNames(QStringList());
        scene->setCharacters(std::move(characters));
    }
}
