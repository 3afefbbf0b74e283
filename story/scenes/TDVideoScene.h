#pragma once

#include "story/scenes/TDScene.h"

class TDVideoLayer;

// A movie of the published movie that is no story page: the trailer, the story's opening and
// closing, a cut scene. Its one layer covers the page and shows the movie's frame, which the
// host sets, or which the layer reads at the scene's time from a movie given to it.
class TDVideoScene : public TDScene
{
public:
    TDVideoScene();
    ~TDVideoScene() override;

    // The scene's title ("Trailer", "Story Opening", a cut scene's name) wherever it stands.
    QString pageNumber() const override { return title(); }
    bool showsMovieFrame() const override { return true; }
    // Listed without a picture.
    const TDScene *thumbnailSource() const override { return nullptr; }
    TDVideoLayer *videoLayer() const;
};
