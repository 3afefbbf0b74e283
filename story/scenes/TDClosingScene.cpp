/*
 * Writes the story's names into fixed places of the closing page's layer list.
 */
#include "story/scenes/TDClosingScene.h"

#include "story/layers/TDTextLayer.h"
#include "story/scenes/SceneStory.h"

void TDClosingScene::updateText(const SceneStory &story)
{
    const std::pair<std::size_t, QString> names[] = {
        {1, story.author()}, {3, story.illustrator()}, {5, story.reader()}};
    for (const auto &[place, name] : names) {
        // With four layers, places 1 and 3 are filled and place 5 is skipped.
        if (place >= layers().size())
            continue;
        if (auto *text = dynamic_cast<TDTextLayer *>(layers()[place].get()))
            text->setContent(name);
    }
}
