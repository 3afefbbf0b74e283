#pragma once

#include "facetracking/TDFaceTracker.h"
#include "platform/layertree/LayerNode.h"
#include "story/faces/TDFace.h"
#include "story/scenes/TDScene.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>

class TDProject;
class TDRecordScene;

// What the whole-movie preview and the exporter draw over the composed movie at a movie time:
// the scene of the timeline, its layers under one root, the movie frame in its video layers and
// the recorded face, cut out of the frame and placed by the page's face mapping, in the layers
// that carry the actor's face. Both hosts use this one component; Options holds where they
// differ. Main thread only.
class TDSceneContent
{
public:
    struct Options {
        // Keep a layer's node across scene changes (the preview shows scenes again and again);
        // otherwise every rebuild makes new nodes.
        bool reuseGraphicLayers = true;
        // Mark the rebuilt nodes for redisplay and set a credit's line at the rebuild; the
        // exporter refreshes the scene right after it and a credit's layout sets the line.
        bool refreshOnRebuild = true;
        // Bring a newly entered scene to the time even when nothing in it is animated.
        bool updateEnteredScene = true;
        // Unload a scene that this content loaded once it has moved on to another, so a long
        // story does not keep every page's pictures (the exporter passes each scene once).
        bool unloadLeftScenes = false;

        static Options preview() { return {}; }
        static Options exporter() { return {false, false, false, true}; }
    };

    // The host's own tracker; a default one when none is given.
    explicit TDSceneContent(Options options, std::unique_ptr<TDFaceTracker> tracker = {});
    ~TDSceneContent();
    TDSceneContent(const TDSceneContent &) = delete;
    TDSceneContent &operator=(const TDSceneContent &) = delete;

    // The timeline's source; not owned.
    TDProject *project() const { return m_project; }
    void setProject(TDProject *project) { m_project = project; }
    // Black, holding the current scene's nodes; the host places and draws it.
    LayerNode &rootLayer() { return m_rootLayer; }
    const LayerNode &rootLayer() const { return m_rootLayer; }
    // (0, 0) and the size the scene is laid out in.
    QRectF contentBounds() const { return m_contentBounds; }
    void setContentBounds(const QSizeF &size);
    // Null past the end of the timeline.
    TDScene *currentScene() const { return m_currentScene; }
    void setCurrentScene(TDScene *scene) { m_currentScene = scene; }
    TDFaceTracker &faceTracker() { return *m_faceTracker; }
    float mappingScale() const { return m_mappingScale; }
    void setMappingScale(float scale) { m_mappingScale = scale; }
    QPointF mappingOffset() const { return m_mappingOffset; }
    void setMappingOffset(const QPointF &offset) { m_mappingOffset = offset; }

    // Makes the scene at movie time `t` current and brings it to `t`.
    void update(double t);
    // Rebuilds the root's tree from the current scene, laid out at `t`.
    void updateScene(double t);
    // The automatic mapping of the current page: its first recorded face onto its default face
    // rectangle; the identity for a page with a process layer.
    void estimateMapping();
    // Feeds the movie frame (null when there is none) and the face at scene-local time `t`.
    void updateContentWithImage(const QImage &frame, double t);
    // Empties the root's tree, each node back to the identity transform.
    void clearRootLayer();

    // A raw point or rectangle in frame fractions (y up) through the mapping.
    QPointF mapPoint(const QPointF &point) const;
    QRectF mapRect(const QRectF &rect) const;

    // The face of one frame as the face-carrying layers get it: mapped to the page.
    struct PlacedFace {
        QImage image;
        QRectF rect;
        TDFace record;
        QRectF rawRect; // as cut out of the frame, before the mapping
    };
    // The page's face at `faceTime`, cut out of `frame` with the record kept for that time and
    // placed by the mapping, which the page's keyframe for the time replaces first unless
    // `takeKeyframe` is false (the player while a placement is being corrected by hand).
    PlacedFace placeFace(TDRecordScene *source, double faceTime, const QImage &frame, bool takeKeyframe = true);

private:
    void feedFace(const TDScene &page, const PlacedFace &face);
    void setColorKeyFromScene();

    Options m_options;
    std::unique_ptr<TDFaceTracker> m_faceTracker;
    TDProject *m_project = nullptr;
    LayerNode m_rootLayer;
    QRectF m_contentBounds;
    TDScene *m_currentScene = nullptr;
    TDScene *m_loadedHere = nullptr; // the scene this content loaded last, if still loaded
    float m_mappingScale = 1.0f;
    QPointF m_mappingOffset;
};
