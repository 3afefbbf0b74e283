#pragma once

#include "story/layers/TDLayer.h"

#include <memory>

class TDCompositeScene;

// A layer of a page whose node only holds the nodes of another page's layers, so that page is
// placed, scaled and faded as one element of this one. It draws nothing of its own.
class TDProcessLayer : public TDLayer
{
public:
    TDProcessLayer();
    ~TDProcessLayer() override;

    // Adopts the nodes of the source's current page as children, in the page's order, unless
    // it already holds as many children as that page has layers.
    void updateSubLayers();

    // The scene whose current page the layer shows; shared with the page that made it.
    const std::shared_ptr<TDCompositeScene> &sourceScene() const { return m_sourceScene; }
    void setSourceScene(std::shared_ptr<TDCompositeScene> scene) { m_sourceScene = std::move(scene); }

private:
    std::shared_ptr<TDCompositeScene> m_sourceScene;
};
