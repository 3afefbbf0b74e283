#pragma once

#include "story/scenes/TDScene.h"

#include <memory>

class TDCompositeScene;
class TDRecordScene;

// A page of the published movie that replays a recorded page inside its own artwork: the
// credit and text-layout pages. The recorded page plays through a composite scene, which the
// page's process layers show; both run on this page's local time, so the replay starts from its
// beginning with the page. Made and loaded by the movie composition, never by a host.
class ReplayingScene : public TDScene
{
public:
    ~ReplayingScene() override;

    // The script's layers; its process layers show the replayed page.
    void load() override;
    // The recorded page to replay; the story keeps it.
    void appendSceneSegment(TDRecordScene *page);
    // The replayed page first, then this page's own layers, both on this page's local time.
    void update(double time) override;
    // Within the composite's window; always without one.
    bool isContainedInScene(double time) const override;
    bool isComposited() const override { return true; }
    bool isEmpty() const override { return false; }
    bool isAnimated() const override { return true; }
    // The composite's first source, whether or not it has been made current yet.
    TDRecordScene *carriedPage() override { return firstSource(); }
    TDRecordScene *facePage() override { return replayedPage(); }
    const TDScene *thumbnailSource() const override;
    // The first process layer's node: the replayed page without this page's own artwork.
    const LayerNode *thumbnailLayer() const override;

    const std::shared_ptr<TDCompositeScene> &compositeScene() const { return m_compositeScene; }
    void setCompositeScene(std::shared_ptr<TDCompositeScene> scene) { m_compositeScene = std::move(scene); }

protected:
    explicit ReplayingScene(bool fixedLength);
    // Lays the replayed page out inside the process layers, which then adopt its nodes.
    void layoutReplayedPage(double time, const QRectF &bounds);
    // The page being replayed; null before the first update or without a source.
    TDRecordScene *replayedPage() const;
    // The page given to replay; null before the composition gives one.
    TDRecordScene *firstSource() const;
    double replayOffset() const;

private:
    std::shared_ptr<TDCompositeScene> m_compositeScene;
};
