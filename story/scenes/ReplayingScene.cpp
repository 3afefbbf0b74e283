/*
 * Connects a page's own script layers with a composite scene that plays a recorded page. Loading
 * gives the shared composite to the process layers, updating drives the composite first and this
 * page's layers second, and layout prepares the replayed page's nodes before the process layers
 * take them. The composite must therefore be in place before load; setting another one later does
 * not reach process layers that are already loaded.
 */
#include "story/scenes/ReplayingScene.h"

#include "story/layers/TDProcessLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDRecordScene.h"

ReplayingScene::ReplayingScene(bool fixedLength) : m_compositeScene(std::make_shared<TDCompositeScene>())
{
    m_compositeScene->setIsFixedLength(fixedLength);
}

ReplayingScene::~ReplayingScene() = default;

void ReplayingScene::load()
{
    TDScene::load();
    for (const auto &layer : layers()) {
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()))
            process->setSourceScene(m_compositeScene);
    }
}

// Further pages can be appended, but the composite plays the front one, so the first page given is
// the one replayed.
void ReplayingScene::appendSceneSegment(TDRecordScene *page)
{
    if (m_compositeScene && page)
        m_compositeScene->appendSourceScene(page);
}

double ReplayingScene::replayOffset() const
{
    return m_compositeScene ? m_compositeScene->currentSceneOffset() : 0.0;
}

TDRecordScene *ReplayingScene::replayedPage() const
{
    return m_compositeScene ? m_compositeScene->currentScene() : nullptr;
}

TDRecordScene *ReplayingScene::firstSource() const
{
    return m_compositeScene && !m_compositeScene->sourceScenes().empty() ? m_compositeScene->sourceScenes().front()
                                                                         : nullptr;
}

const TDScene *ReplayingScene::thumbnailSource() const
{
    // Without a page there is nothing to picture.
    return firstSource();
}

const LayerNode *ReplayingScene::thumbnailLayer() const
{
    for (const auto &layer : layers()) {
        if (dynamic_cast<const TDProcessLayer *>(layer.get()) && layer->graphicLayer())
            return layer->graphicLayer();
    }
    return nullptr;
}

void ReplayingScene::update(double time)
{
    if (m_compositeScene)
        m_compositeScene->update(time);
    // The composite has to be updated first, because its update sets the offset that is subtracted
    // here.
    TDScene::update(time - replayOffset());
}

bool ReplayingScene::isContainedInScene(double time) const
{
    return !m_compositeScene || m_compositeScene->isContainedInScene(time);
}

void ReplayingScene::layoutReplayedPage(double time, const QRectF &bounds)
{
    if (!m_compositeScene)
        return;
    // The page's nodes lie inside each process layer's node, whose own coordinates start at
    // the origin wherever the host puts the page.
    m_compositeScene->updateLayout(time, QRectF(QPointF(0, 0), bounds.size()));
    for (const auto &layer : layers()) {
        // This must follow the composite's layout, which makes missing nodes and detaches existing
        // ones; without it the replayed page's nodes would hang under no parent.
        if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()))
            process->updateSubLayers();
    }
}
