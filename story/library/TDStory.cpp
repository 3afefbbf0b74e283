#include "story/library/TDStory.h"

TDCharacter *TDStory::getCharacterWithName(const QString &name) const
{
    for (const auto &character : m_characters) {
        if (character->name() == name)
            return character.get();
    }
    return nullptr;
}
