/*
 * Keeps one root layer in step with the movie time. The host calls update() to choose the scene
 * and, when it changes, rebuild the tree, then updateContentWithImage() to put the movie frame and
 * the cut-out face into its layers. The mapping scale and offset are shared state: entering a
 * scene with a face page estimates them, a keyframe overwrites them, and they hold until the next
 * of either.
 */
#include "project/TDSceneContent.h"

#include "facetracking/TDFaceTracker.h"
#include "platform/layertree/LayerTransaction.h"
#include "project/TDProject.h"
#include "story/scenes/FaceMapping.h"
#include "story/scenes/FaceFeed.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"

#include <cmath>

namespace {
// A layer has no node until createGraphicLayer() has run, hence the check.
void markForRedisplay(TDLayer *layer)
{
    if (LayerNode *node = layer->graphicLayer())
        node->setNeedsDisplay();
}

}

TDSceneContent::TDSceneContent(Options options, std::unique_ptr<TDFaceTracker> tracker)
    : m_options(options), m_faceTracker(tracker ? std::move(tracker) : std::make_unique<TDFaceTracker>())
{
    m_rootLayer.setBackgroundColor(Qt::black);
    m_rootLayer.setMasksToBounds(true);
}

// Detaches the scene's nodes while the root still exists; the members are destroyed after this
// body.
TDSceneContent::~TDSceneContent()
{
    clearRootLayer();
}

// Takes effect at the next updateScene(); the tree already built is not laid out again here.
void TDSceneContent::setContentBounds(const QSizeF &size)
{
    m_contentBounds = QRectF(QPointF(0, 0), size);
}

void TDSceneContent::update(double t)
{
    // Within the same scene the tree is kept and only animated scenes are brought to the new time.
    if (m_currentScene && m_currentScene->isContainedInScene(t)) {
        if (m_currentScene->isAnimated())
            m_currentScene->update(t);
        return;
    }
    TDScene *left = m_currentScene;
    // Has to be read before updateScene(), which may set m_loadedHere to the new scene.
    const bool leftLoadedHere = left && left == m_loadedHere;
    m_currentScene = m_project ? m_project->sceneAtStamp(t) : nullptr;
    {
        // The block ends the transaction before the left scene is unloaded, so the swap of nodes
        // is finished by then.
        LayerTransaction transaction(true);
        updateScene(t);
        if (m_currentScene && m_options.updateEnteredScene)
            m_currentScene->update(t);
        if (m_currentScene)
            m_currentScene->refresh();
    }
    // Its nodes are off the root by now; a scene loaded elsewhere (the preview's) stays loaded,
    // and so does a page the new scene replays (a credit right after its page).
    const bool replayed = m_currentScene && m_currentScene->carriedPage() == left;
    if (m_options.unloadLeftScenes && leftLoadedHere && left != m_currentScene && !replayed)
        left->unload();
    // With updateEnteredScene off, an animated scene still has to be brought to `t`; a still one
    // is left as its layout made it.
    if (m_currentScene && !m_options.updateEnteredScene && m_currentScene->isAnimated())
        m_currentScene->update(t);
}

void TDSceneContent::clearRootLayer()
{
    // Takes the first child each time, because removing a node changes the list being walked.
    while (!m_rootLayer.children().empty()) {
        LayerNode *node = m_rootLayer.children().front();
        node->setTransform(QTransform());
        node->removeFromParent();
    }
}

void TDSceneContent::updateScene(double t)
{
    // Runs even without a scene, so past the end of the timeline the root is left empty.
    clearRootLayer();
    if (!m_currentScene)
        return;
    // A scene that already has content was loaded elsewhere or earlier and is not recorded here,
    // so update() does not unload it on that account.
    if (m_currentScene->isEmpty()) {
        m_currentScene->load();
        m_loadedHere = m_currentScene;
    }
    for (const auto &layer : m_currentScene->layers()) {
        if (m_options.reuseGraphicLayers && layer->graphicLayer()) {
            layer->graphicLayer()->setTransform(QTransform());
            layer->graphicLayer()->removeFromParent();
        } else {
            layer->createGraphicLayer(m_contentBounds);
        }
        m_rootLayer.addChild(layer->graphicLayer());
        if (m_options.refreshOnRebuild)
            layer->graphicLayer()->setNeedsDisplay();
    }
    // Follows the loop because the layout needs every layer's node in place.
    m_currentScene->updateLayout(t, m_contentBounds);
    setColorKeyFromScene();
    if (m_options.refreshOnRebuild)
        if (auto *credit = dynamic_cast<TDCreditScene *>(m_currentScene))
            credit->updateCredit();
    estimateMapping();
}

void TDSceneContent::setColorKeyFromScene()
{
    // Without a carried page the tracker keeps the key it had.
    if (const TDRecordScene *page = m_currentScene ? m_currentScene->carriedPage() : nullptr)
        m_faceTracker->setColorKey(page->faceColorKey());
}

void TDSceneContent::estimateMapping()
{
    // Without a face page the previous mapping stays.
    TDRecordScene *page = m_currentScene ? m_currentScene->facePage() : nullptr;
    if (!page)
        return;
    const FaceMapping mapping = FaceMapping::estimate(*page);
    m_mappingScale = mapping.scale();
    m_mappingOffset = mapping.offset();
}

QPointF TDSceneContent::mapPoint(const QPointF &point) const
{
    return FaceMapping(m_mappingScale, m_mappingOffset).map(point);
}

QRectF TDSceneContent::mapRect(const QRectF &rect) const
{
    return FaceMapping(m_mappingScale, m_mappingOffset).map(rect);
}

TDSceneContent::PlacedFace TDSceneContent::placeFace(TDRecordScene *source, double faceTime, const QImage &frame,
                                                     bool takeKeyframe)
{
    std::optional<TDFace> record = source->faceProfile().faceAtStamp(faceTime);
    // An unusable record is kept but marked as having no face, so the tracker is still given a
    // record.
    if (record && !FaceMapping::isUsable(record))
        record->setHasFace(false);
    // Must come before faceRect() and faceImage(), which give the result for the frame loaded
    // last.
    m_faceTracker->loadFace(frame, record);
    // Without a frame the tracker cuts nothing and the frame shows no face.
    const QRectF rect = frame.isNull() ? QRectF() : m_faceTracker->faceRect();
    // Written to the members, not to locals, so the keyframe's placement also holds for later
    // frames that have none. It must precede the mapping of the record and rectangle below.
    if (const std::optional<TDFaceAnimation> keyframe =
            takeKeyframe ? source->faceProfile().animationAtStamp(faceTime) : std::nullopt) {
        m_mappingScale = keyframe->scale();
        m_mappingOffset = keyframe->offset();
    }
    PlacedFace face;
    face.rawRect = rect;
    face.record = FaceMapping(m_mappingScale, m_mappingOffset).map(record);
    face.rect = mapRect(rect);
    face.image = m_faceTracker->faceImage();
    return face;
}

void TDSceneContent::feedFace(const TDScene &page, const PlacedFace &face)
{
    FaceFeed::feedPage(page, face.image, face.rect, face.record);
}

void TDSceneContent::updateContentWithImage(const QImage &frame, double t)
{
    TDScene *scene = m_currentScene;
    if (!scene)
        return;
    TDRecordScene *source = scene->facePage();
    std::optional<PlacedFace> face;
    // Converts scene time to the recording's time: at t = 1.5 with a ratio of 2, the face at 3.0
    // is taken.
    if (source)
        face = placeFace(source, t * scene->stretchRatio(), frame);
    if (scene->showsMovieFrame()) {
        for (const auto &layer : scene->layers())
            if (layer->takeVideoFrame(frame))
                markForRedisplay(layer.get());
    }
    // A credit or layout feeds the replayed page's layers, not its own.
    if (face)
        feedFace(*source, *face);
}
