#include "project/TDSceneContent.h"

#include "facetracking/TDFaceTracker.h"
#include "platform/layertree/LayerTransaction.h"
#include "project/TDProject.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"
#include "story/scenes/TDVideoScene.h"

#include <cmath>

namespace {
// A record whose corners enclose no area cannot be cut out or scaled by: it counts as faceless.
bool hasUsableFace(const std::optional<TDFace> &face)
{
    if (!face || !face->hasFace())
        return false;
    const QRectF box = face->boundingRect();
    return std::isfinite(box.width()) && std::isfinite(box.height()) && box.width() > 0 && box.height() > 0;
}

// The page whose face the scene shows: a page itself, or the page a credit or layout replays.
TDRecordScene *facePage(TDScene *scene)
{
    if (auto *page = dynamic_cast<TDRecordScene *>(scene))
        return page;
    if (auto *replaying = dynamic_cast<ReplayingScene *>(scene))
        return replaying->compositeScene() ? replaying->compositeScene()->currentScene() : nullptr;
    return nullptr;
}

void markForRedisplay(TDLayer *layer)
{
    if (LayerNode *node = layer->graphicLayer())
        node->setNeedsDisplay();
}

// True when the layer carries the face (and got it).
bool giveFace(TDLayer *layer, const TDSceneContent::PlacedFace &face)
{
    if (auto *image = dynamic_cast<TDImageLayer *>(layer)) {
        if (!image->requiresFace())
            return false;
        image->setFaceImage(face.image);
        image->setFaceRect(face.rect);
        image->setFaceInfo(face.record);
        return true;
    }
    if (auto *faceLayer = dynamic_cast<TDFaceLayer *>(layer)) {
        faceLayer->setFace(face.image, face.rect);
        return true;
    }
    return false;
}
}

TDSceneContent::TDSceneContent(Options options, std::unique_ptr<TDFaceTracker> tracker)
    : m_options(options), m_faceTracker(tracker ? std::move(tracker) : std::make_unique<TDFaceTracker>())
{
    m_rootLayer.setBackgroundColor(Qt::black);
    m_rootLayer.setMasksToBounds(true);
}

TDSceneContent::~TDSceneContent()
{
    clearRootLayer();
}

void TDSceneContent::setContentBounds(const QSizeF &size)
{
    m_contentBounds = QRectF(QPointF(0, 0), size);
}

void TDSceneContent::update(double t)
{
    if (m_currentScene && m_currentScene->isContainedInScene(t)) {
        if (m_currentScene->isAnimated())
            m_currentScene->update(t);
        return;
    }
    m_currentScene = m_project ? m_project->sceneAtStamp(t) : nullptr;
    {
        LayerTransaction transaction(true);
        updateScene(t);
        if (m_currentScene && m_options.updateEnteredScene)
            m_currentScene->update(t);
        if (m_currentScene)
            m_currentScene->refresh();
    }
    if (m_currentScene && !m_options.updateEnteredScene && m_currentScene->isAnimated())
        m_currentScene->update(t);
}

void TDSceneContent::clearRootLayer()
{
    while (!m_rootLayer.children().empty()) {
        LayerNode *node = m_rootLayer.children().front();
        node->setTransform(QTransform());
        node->removeFromParent();
    }
}

void TDSceneContent::updateScene(double t)
{
    clearRootLayer();
    if (!m_currentScene)
        return;
    if (m_currentScene->isEmpty())
        m_currentScene->load();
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
    m_currentScene->updateLayout(t, m_contentBounds);
    setColorKeyFromScene();
    if (m_options.refreshOnRebuild)
        if (auto *credit = dynamic_cast<TDCreditScene *>(m_currentScene))
            credit->updateCredit();
    estimateMapping();
}

void TDSceneContent::setColorKeyFromScene()
{
    if (auto *page = dynamic_cast<TDRecordScene *>(m_currentScene)) {
        m_faceTracker->setColorKey(page->faceColorKey());
    } else if (auto *replaying = dynamic_cast<ReplayingScene *>(m_currentScene)) {
        const auto &composite = replaying->compositeScene();
        if (composite && !composite->sourceScenes().empty())
            m_faceTracker->setColorKey(composite->sourceScenes().front()->faceColorKey());
    }
}

void TDSceneContent::estimateMapping()
{
    if (!dynamic_cast<TDRecordScene *>(m_currentScene) && !dynamic_cast<ReplayingScene *>(m_currentScene))
        return;
    TDRecordScene *page = facePage(m_currentScene);
    if (!page)
        return;
    if (page->containsProcessLayer()) {
        m_mappingScale = 1.0f;
        m_mappingOffset = QPointF(0, 0);
        return;
    }
    const QRectF target = page->defaultFaceRect();
    QRectF first = target;
    for (const TDFace &face : page->faceProfile().faces()) {
        if (hasUsableFace(face)) {
            first = face.boundingRect();
            break;
        }
    }
    // Neither a default rectangle nor a face: nothing will be placed, so any finite mapping does.
    if (first.height() <= 0 || !std::isfinite(target.height())) {
        m_mappingScale = 1.0f;
        m_mappingOffset = QPointF(0, 0);
        return;
    }
    const double scale = target.height() / first.height();
    m_mappingScale = float(scale);
    m_mappingOffset = QPointF(target.x() - first.x() * scale, target.y() - first.y() * scale);
}

QPointF TDSceneContent::mapPoint(const QPointF &point) const
{
    return point * m_mappingScale + m_mappingOffset;
}

QRectF TDSceneContent::mapRect(const QRectF &rect) const
{
    return QRectF(mapPoint(rect.topLeft()), rect.size() * m_mappingScale);
}

TDSceneContent::PlacedFace TDSceneContent::placeFace(TDRecordScene *source, double faceTime, const QImage &frame)
{
    std::optional<TDFace> record = source->faceProfile().faceAtStamp(faceTime);
    if (record && !hasUsableFace(record))
        record->setHasFace(false);
    m_faceTracker->loadFace(frame, record);
    // Without a frame the tracker cuts nothing and the frame shows no face.
    const QRectF rect = frame.isNull() ? QRectF() : m_faceTracker->faceRect();
    if (const std::optional<TDFaceAnimation> keyframe = source->faceProfile().animationAtStamp(faceTime)) {
        m_mappingScale = keyframe->scale();
        m_mappingOffset = keyframe->offset();
    }
    PlacedFace face;
    const TDFace raw = record.value_or(TDFace());
    face.record.setHasFace(raw.hasFace());
    face.record.setPt1(mapPoint(raw.pt1()));
    face.record.setPt2(mapPoint(raw.pt2()));
    face.record.setPt3(mapPoint(raw.pt3()));
    face.record.setPt4(mapPoint(raw.pt4()));
    face.rect = mapRect(rect);
    face.image = m_faceTracker->faceImage();
    return face;
}

void TDSceneContent::feedFace(const TDScene::Layers &fed, const PlacedFace &face)
{
    for (const auto &layer : fed) {
        if (giveFace(layer.get(), face)) {
            markForRedisplay(layer.get());
            continue;
        }
        auto *process = dynamic_cast<TDProcessLayer *>(layer.get());
        if (!process || !process->sourceScene() || !process->sourceScene()->currentScene())
            continue;
        // One level deep. The tree is drawn whole at the next frame, so the mark stands in
        // for a redisplay queued to a later turn of the main loop.
        for (const auto &inner : process->sourceScene()->currentScene()->layers())
            if (giveFace(inner.get(), face))
                markForRedisplay(inner.get());
    }
}

void TDSceneContent::updateContentWithImage(const QImage &frame, double t)
{
    TDScene *scene = m_currentScene;
    if (auto *video = dynamic_cast<TDVideoScene *>(scene)) {
        for (const auto &layer : video->layers()) {
            if (auto *videoLayer = dynamic_cast<TDVideoLayer *>(layer.get())) {
                videoLayer->setVideoFrame(frame);
                markForRedisplay(videoLayer);
            }
        }
    } else if (auto *page = dynamic_cast<TDRecordScene *>(scene)) {
        feedFace(page->layers(), placeFace(page, t, frame));
    } else if (auto *credit = dynamic_cast<TDCreditScene *>(scene)) {
        TDRecordScene *source = facePage(credit);
        if (!source)
            return;
        const PlacedFace face = placeFace(source, t * credit->stretchRatio(), frame);
        if (credit->requiresWebcam()) {
            for (const auto &layer : credit->layers()) {
                if (auto *videoLayer = dynamic_cast<TDVideoLayer *>(layer.get())) {
                    videoLayer->setVideoFrame(frame);
                    markForRedisplay(videoLayer);
                }
            }
        }
        feedFace(source->layers(), face);
    } else if (auto *text = dynamic_cast<TDTextScene *>(scene)) {
        if (TDRecordScene *source = facePage(text))
            feedFace(source->layers(), placeFace(source, t, frame));
    }
}
