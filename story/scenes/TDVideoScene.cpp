/*
 * Creates one video layer at construction and finds it again by a checked cast of the first layer.
 */
#include "story/scenes/TDVideoScene.h"

#include "story/layers/TDVideoLayer.h"

TDVideoScene::TDVideoScene()
{
    appendLayer(std::make_unique<TDVideoLayer>());
}

TDVideoScene::~TDVideoScene() = default;

TDVideoLayer *TDVideoScene::videoLayer() const
{
    return layers().empty() ? nullptr : dynamic_cast<TDVideoLayer *>(layers().front().get());
}
