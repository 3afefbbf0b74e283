#pragma once

#include <QString>

// What a page asks of a character it shows: its name, its artwork and who plays it. The story's
// characters implement it, so a scene need not include the library that reads and downloads
// them.
class SceneCharacter
{
public:
    // The key by which pages and projects refer to the character.
    virtual QString name() const = 0;
    // The character's artwork; a download address for a catalogue story.
    virtual QString imagePath() const = 0;
    // The actor's name, empty until the character is cast.
    virtual QString actor() const = 0;

protected:
    ~SceneCharacter() = default;
};
