#pragma once

#include "story/scenes/TDScene.h"

class SceneStory;

// The closing page after the credits, read from the bundle's closing script. The text layers at
// places 1, 3 and 5 of its layer list (from 0) name the story's author, illustrator and reader;
// the others stand as the script wrote them.
class TDClosingScene : public TDScene
{
public:
    // Sets the three names; a place the list does not reach, or that holds no text layer, is
    // skipped.
    void updateText(const SceneStory &story);
    // "Closing", the title the project gives it.
    QString pageNumber() const override { return title(); }
    // Listed without a picture.
    const TDScene *thumbnailSource() const override { return nullptr; }
};
