#pragma once

#include "story/layers/HostedPage.h"
#include "story/layers/TDDoubleAnimation.h"
#include "story/layers/TDLayer.h"

#include <concepts>
#include <memory>
#include <optional>

class TDCompositeScene;

// A layer of a page whose node only holds the nodes of another page's layers, so that page is
// placed, scaled and faded as one element of this one. It draws nothing of its own. With the
// walk-out fades applied, the hosted page's artwork fades out and back in while the layers that
// carry the actor's face stay.
class TDProcessLayer : public TDLayer
{
public:
    TDProcessLayer();
    ~TDProcessLayer() override;

    // A node that crops the hosted page to the layer's box, as a page is cropped to its view.
    void createGraphicLayer(const QRectF &bounds) override;
    bool drawsOwnContent() const override { return false; }
    // The layer's own animations, then the walk-out fades; asks for redisplay every time.
    void update(double time) override;
    // Adopts the nodes of the source's current page as children, in the page's order, unless
    // it already holds as many children as that page has layers.
    void updateSubLayers();
    // Artwork fades out from 1.0 s to 2.0 s and back in from 4.5 s to 5.5 s (scene-local
    // time); replaces any fades applied before.
    void applyWalkOutAnimation();
    // The opacity the walk-out gives the hosted artwork at scene-local `time`; 1 without fades.
    float walkOutAlpha(double time) const;

    // The current page's layers.
    const std::vector<std::unique_ptr<TDLayer>> *hostedLayers() const override;

    // The scene whose current page the layer shows; shared with the page that made it. The
    // layer reads it only as a HostedPage. The setter is a template so that the caller, which
    // knows the composite scene's class, makes the HostedPage: this file includes no scene.
    const std::shared_ptr<TDCompositeScene> &sourceScene() const { return m_sourceScene; }
    template <std::derived_from<HostedPage> Scene>
    void setSourceScene(std::shared_ptr<Scene> scene)
    {
        m_hostedPage = scene.get();
        m_sourceScene = std::move(scene);
    }
    const std::optional<TDDoubleAnimation> &alphaAni1() const { return m_alphaAni1; }
    void setAlphaAni1(const std::optional<TDDoubleAnimation> &animation) { m_alphaAni1 = animation; }
    const std::optional<TDDoubleAnimation> &alphaAni2() const { return m_alphaAni2; }
    void setAlphaAni2(const std::optional<TDDoubleAnimation> &animation) { m_alphaAni2 = animation; }
    // 1 for a layer that hosts no process layer, one more for each level of them inside it.
    int nestingDepth() const { return m_nestingDepth; }
    void setNestingDepth(int depth) { m_nestingDepth = depth; }

private:
    std::shared_ptr<TDCompositeScene> m_sourceScene;
    const HostedPage *m_hostedPage = nullptr; // the same scene
    std::optional<TDDoubleAnimation> m_alphaAni1;
    std::optional<TDDoubleAnimation> m_alphaAni2;
    int m_nestingDepth = 1;
};
