#pragma once

#include "platform/layertree/LayerDelegate.h"
#include "platform/XmlEventReader.h"
#include "story/layers/TDDoubleAnimation.h"
#include "story/layers/SceneScriptLimits.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>

#include <atomic>
#include <memory>
#include <vector>

class LayerNode;
class QImage;
class QPainter;
class TDFace;

// One drawable element of a page. It keeps its place on the page as a rectangle in page
// fractions (y counted down from the top edge) and an alpha, moves and fades by its value
// animations, and draws its content into the layer node it owns, whose delegate it is.
class TDLayer : public LayerDelegate
{
public:
    TDLayer();
    ~TDLayer() override;
    TDLayer(const TDLayer &) = delete;
    TDLayer &operator=(const TDLayer &) = delete;

    // The base draws nothing; subclasses draw their content.
    void drawLayer(LayerNode *layer, QPainter &context) override;
    // `time` in seconds since 1 January 2001; the base does nothing.
    virtual void resetAnimation(double time);
    // Scene-local seconds: applies the animations when the layer has any.
    virtual void update(double time);
    virtual void updateAnimation(double time);
    virtual void updateContent();
    // Returns the layer to its script rectangle and alpha inside its node's current frame.
    virtual void updateLayout(double time);
    // Every element inside the layer's `layer` element of the scene script.
    virtual void parserDidStartElement(const QString &elementName, const XmlAttributes &attributes);
    // Makes the layer's node with `bounds` (the page rectangle in the host's coordinates) as frame.
    virtual void createGraphicLayer(const QRectF &bounds);
    // True for a layer that must be given the actor's face by its host; false for the base.
    virtual bool requiresFace() const { return false; }
    // One frame's face for a layer that carries it; false, with nothing kept, for one that
    // does not (the base).
    virtual bool takeFace(const QImage &faceImage, const QRectF &faceRect, const TDFace &face);
    // The movie frame for a layer that shows it; false, with nothing kept, for one that does not.
    virtual bool takeVideoFrame(const QImage &frame);
    // The layers of the page a layer shows inside itself, in order; null for a layer that shows
    // none (the base), or none yet.
    virtual const std::vector<std::unique_ptr<TDLayer>> *hostedLayers() const;

    // The node transform that places the page-sized content at `position`/`size` (page fractions,
    // y from the top) on a page of `pageSize`.
    static QTransform layoutTransform(const QPointF &position, const QSizeF &size, const QSizeF &pageSize);
    // The area a drawing call lays its content into: the node's bounds; without a node (a whole
    // scene drawn into one context), the painter's clip box, else its whole device.
    static QRectF drawingBounds(const LayerNode *layer, const QPainter &context);

    QString resourcePath() const { return m_resourcePath; }
    void setResourcePath(const QString &path) { m_resourcePath = path; }
    QString sourcePath() const { return m_sourcePath; }
    void setSourcePath(const QString &path) { m_sourcePath = path; }
    QStringList sourcePaths() const { return m_sourcePaths; }
    void setSourcePaths(const QStringList &paths) { m_sourcePaths = paths; }
    // Appends without copying the list, so a script of many sources loads in linear time.
    void appendSourcePath(const QString &path) { m_sourcePaths.append(path); }
    // The allowance of the script the layer was read from, shared with the other layers of
    // that script; a layer made on its own gets one of its own.
    SceneScriptLimits &scriptLimits();
    void setScriptLimits(std::shared_ptr<SceneScriptLimits> limits) { m_scriptLimits = std::move(limits); }
    // Safe to read from any thread; replaced on the main thread only.
    LayerNode *graphicLayer() const { return m_graphicLayerPointer.load(); }
    void setGraphicLayer(std::unique_ptr<LayerNode> layer);
    bool isAnimated() const { return m_isAnimated; }
    void setIsAnimated(bool animated) { m_isAnimated = animated; }
    const std::vector<TDDoubleAnimation> &animations() const { return m_animations; }
    void setAnimations(std::vector<TDDoubleAnimation> animations) { m_animations = std::move(animations); }

    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position) { m_position = position; }
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size) { m_size = size; }
    QRectF sceneBounds() const { return m_sceneBounds; }
    void setSceneBounds(const QRectF &bounds) { m_sceneBounds = bounds; }

    // The script's values, which every layout returns to.
    float initialAlpha() const { return m_initialAlpha; }
    QPointF initialPosition() const { return m_initialPosition; }
    QSizeF initialSize() const { return m_initialSize; }

protected:
    // The animations chosen at `time` for one target; null when none.
    struct Choice
    {
        const TDDoubleAnimation *alpha = nullptr;
        const TDDoubleAnimation *x1 = nullptr;
        const TDDoubleAnimation *x2 = nullptr;
        const TDDoubleAnimation *y1 = nullptr;
        const TDDoubleAnimation *y2 = nullptr;
        bool hasEdge() const { return x1 || x2 || y1 || y2; }
    };
    Choice chooseAnimations(double time) const;
    // Sets `position` and `size` from the chosen edges, the script rectangle elsewhere.
    void applyEdges(const Choice &choice, double time);

    float m_initialAlpha = 1.0f;
    QPointF m_initialPosition{0.0, 0.0};
    QSizeF m_initialSize{1.0, 1.0};
    // The image layer logs its alpha as each alpha animation takes over; its subclasses do not.
    bool m_logsAlphaSteps = false;

private:
    // The alpha animation last logged: a fade is logged once, not at every frame it draws.
    std::ptrdiff_t m_loggedAlphaAnimation = -1; // its place in the animations
    QString m_resourcePath;
    QString m_sourcePath;
    QStringList m_sourcePaths;
    std::shared_ptr<SceneScriptLimits> m_scriptLimits;
    std::unique_ptr<LayerNode> m_graphicLayer;
    std::atomic<LayerNode *> m_graphicLayerPointer{nullptr};
    bool m_isAnimated = false;
    std::vector<TDDoubleAnimation> m_animations;
    float m_alpha = 1.0f;
    QPointF m_position{0.0, 0.0};
    QSizeF m_size{1.0, 1.0};
    QRectF m_sceneBounds;
};
