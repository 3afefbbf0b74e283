#pragma once

#include "story/scenes/ReplayingScene.h"

// A text-layout page of the published movie: a recorded page replayed beside (or under) its
// text, in the layout the user chose. It stands in the movie where the page itself would, for
// as long as the page's recording lasts.
class TDTextScene : public ReplayingScene
{
public:
    TDTextScene();
    ~TDTextScene() override;

    // The script's layers; the text layers hold "hello world" until the first layout.
    void load() override;
    // Also gives every text layer the replayed page's text (none without a page).
    void updateLayout(double time, const QRectF &bounds) override;
    // The replayed page's label: "Page N" by its place in the story, its title when the story
    // does not list it or it is a first page titled "Dedication".
    QString pageNumber() const override;

protected:
    // Text, picture, stamp and process layers; no faces or webcam.
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override;
};
