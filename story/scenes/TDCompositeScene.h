#pragma once

#include "story/layers/HostedPage.h"
#include "story/scenes/TDScene.h"

#include <memory>
#include <vector>

class TDRecordScene;

// A scene that plays another page inside itself: the first of its source pages becomes its
// current scene, which it plays from the page's beginning whenever the composite begins, and
// whose layers it prepares on layout so that a process layer can adopt them. Source pages
// normally belong to the story; a record scene's process layer gives it one page to own.
class TDCompositeScene : public TDScene, public HostedPage
{
public:
    TDCompositeScene();
    ~TDCompositeScene() override;

    bool isComposited() const override { return true; }
    bool isEmpty() const override { return false; }
    bool isAnimated() const override { return true; }
    // Fixed length: the one 6-second window; otherwise as long as the first source.
    bool isContainedInScene(double time) const override;
    // Plays the current source at the composite's local time.
    void update(double time) override;
    // Makes the first source current and detaches its layers' nodes, making missing ones.
    void updateLayout(double time, const QRectF &bounds) override;
    // Drawing and redisplay go to the current page, whose layers the composite shows; without
    // a source it draws nothing.
    void drawLayer(LayerNode *layer, QPainter &context) override;
    void refresh() override;
    // The current page's layers, which the process layers showing the composite adopt.
    const Layers *currentLayers() const override;

    const std::vector<TDRecordScene *> &sourceScenes() const { return m_sourceScenes; }
    void appendSourceScene(TDRecordScene *scene) { m_sourceScenes.push_back(scene); }
    // Appends a page that only this composite holds.
    void adoptSourceScene(std::unique_ptr<TDRecordScene> scene);
    TDRecordScene *currentScene() const { return m_currentScene; }
    void setCurrentScene(TDRecordScene *scene) { m_currentScene = scene; }
    double currentSceneOffset() const { return m_currentSceneOffset; }
    void setCurrentSceneOffset(double offset) { m_currentSceneOffset = offset; }
    bool isFixedLength() const { return m_isFixedLength; }
    void setIsFixedLength(bool fixed) { m_isFixedLength = fixed; }

    // The length of one window of a fixed-length composite.
    static constexpr double windowLength = 6.0;

private:
    std::vector<TDRecordScene *> m_sourceScenes;
    std::vector<std::unique_ptr<TDRecordScene>> m_ownedScenes;
    TDRecordScene *m_currentScene = nullptr;
    double m_currentSceneOffset = 0.0;
    bool m_isFixedLength = false;
};
