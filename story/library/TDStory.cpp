#include "story/library/TDStory.h"

#include "platform/PictureLoader.h"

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
