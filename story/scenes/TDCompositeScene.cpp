/*
 * Plays the first of its source pages on a clock that starts with the composite. An update makes
 * that page current and passes the time on; a layout updates first, then makes or detaches the
 * page's nodes and lays the page out. The detached nodes wait for a process layer to adopt them,
 * so each layout has to be followed by that adoption.
 */
#include "story/scenes/TDCompositeScene.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerTransaction.h"
#include "story/scenes/TDRecordScene.h"

TDCompositeScene::TDCompositeScene() = default;
TDCompositeScene::~TDCompositeScene() = default;

void TDCompositeScene::adoptSourceScene(std::unique_ptr<TDRecordScene> scene)
{
    // The plain pointer is taken before the move empties the owning one; both lists then refer to
    // the same page.
    m_sourceScenes.push_back(scene.get());
    m_ownedScenes.push_back(std::move(scene));
}

bool TDCompositeScene::isContainedInScene(double time) const
{
    const double local = time - startStamp();
    // With a start of 10 and an offset of 0 the window holds times from 10 up to, but not
    // including, 16.
    if (m_isFixedLength)
        return m_currentSceneOffset <= local && local < m_currentSceneOffset + windowLength;
    // Every owner gives a source before the composite is shown; without one it holds no time.
    return !m_sourceScenes.empty() && 0.0 <= local && local < m_sourceScenes.front()->duration();
}

void TDCompositeScene::update(double time)
{
    if (m_sourceScenes.empty())
        return;
    const double local = time - startStamp();
    // Only the first window is ever played.
    m_currentSceneOffset = 0.0;
    TDRecordScene *source = m_sourceScenes.front();
    // The page is reset only when it becomes current, so repeated updates go on playing it instead
    // of restarting it every frame.
    if (source != m_currentScene) {
        m_currentScene = source;
        source->reset();
    }
    // The page's own update subtracts its start again, so its layers see the composite's time.
    m_currentScene->update(local - m_currentSceneOffset + m_currentScene->startStamp());
}

void TDCompositeScene::updateLayout(double time, const QRectF &bounds)
{
    update(time);
    if (!m_currentScene)
        return;
    LayerTransaction transaction;
    if (m_currentScene->isEmpty())
        m_currentScene->load();
    for (const auto &layer : m_currentScene->layers()) {
        // An existing node may still hang in another view or process layer, so it is freed and its
        // transform cleared before reuse.
        if (LayerNode *node = layer->graphicLayer()) {
            node->setTransform(QTransform());
            node->removeFromParent();
        } else {
            layer->createGraphicLayer(bounds);
        }
        layer->graphicLayer()->setNeedsDisplay();
    }
    m_currentScene->updateLayout(time, bounds);
}

void TDCompositeScene::drawLayer(LayerNode *layer, QPainter &context)
{
    if (m_currentScene)
        m_currentScene->drawLayer(layer, context);
}

void TDCompositeScene::refresh()
{
    if (m_currentScene)
        m_currentScene->refresh();
}

const TDScene::Layers *TDCompositeScene::currentLayers() const
{
    // Null until an update has made a source current, so callers have to check.
    return m_currentScene ? &m_currentScene->layers() : nullptr;
}
