#include "story/library/TDStory.h"

#include "platform/PictureLoader.h"

#include <algorithm>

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
