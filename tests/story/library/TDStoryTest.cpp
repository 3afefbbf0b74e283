/*
 * Checks that a new TDStory is empty and that looking up a character needs the exact name and
 * returns the first match.
 */
#include "story/library/TDStory.h"

#include <gtest/gtest.h>

TEST(TDStory, NewStoryIsEmpty)
{
    TDStory story;
    EXPECT_TRUE(story.characters().empty());
    EXPECT_TRUE(story.scenes().empty());
    EXPECT_TRUE(story.cutscenes().isEmpty());
    EXPECT_TRUE(story.name().isEmpty());
    EXPECT_TRUE(story.thumbnail().isNull());
}

TEST(TDStory, FindsTheFirstCharacterWithExactlyThatName)
{
    TDStory story;
    TDStory::Characters characters;
    // Bear is there twice, at 0 and 2, so the lookup has to choose. The raw pointer taken below
    // stays good after the move, because moving the vector leaves the characters where they are.
    for (const char *name : {"Bear", "Bee", "Bear"}) {
        characters.push_back(std::make_unique<TDCharacter>());
        characters.back()->setName(QString::fromLatin1(name));
        characters.back()->setStory(&story);
    }
    TDCharacter *first = characters[0].get();
    story.setCharacters(std::move(characters));
    EXPECT_EQ(story.getCharacterWithName(QStringLiteral("Bear")), first);
    EXPECT_EQ(story.getCharacterWithName(QStringLiteral("bear")), nullptr);
    EXPECT_EQ(story.getCharacterWithName(QString()), nullptr);
    EXPECT_EQ(first->story(), &story);
}
