#pragma once

#include <QString>

class SceneCharacter;
class TDScene;

// What a scene asks of the story it belongs to: where the story's files and the project's
// recordings lie, a page's place among the pages, the characters by name and the names the
// closing page shows. The story
// implements it, so a scene need not include the story, which holds the pages.
class SceneStory
{
public:
    // The folder that holds the story XML file.
    virtual QString path() const = 0;
    // The story XML file name without its extension, also the name of the resource folder.
    virtual QString pathName() const = 0;
    // The current project's folder, ending with a separator.
    virtual QString recordPath() const = 0;
    // The page's place in the story's pages from 0; -1 when the story does not list it.
    virtual qsizetype pagePosition(const TDScene *page) const = 0;
    // The first character with exactly this name, or null.
    virtual SceneCharacter *getCharacterWithName(const QString &name) const = 0;
    virtual QString author() const = 0;
    virtual QString illustrator() const = 0;
    virtual QString reader() const = 0;

protected:
    ~SceneStory() = default;
};
