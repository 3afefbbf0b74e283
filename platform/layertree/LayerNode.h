#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <atomic>
#include <vector>

class LayerDelegate;

// One node of the tree that pages are drawn through. Geometry follows the usual layer model:
// `bounds` is the node's own coordinate space (y up), `position` is where the centre of the
// bounds sits in the parent, and `transform` applies about that centre. A node has one parent
// at a time and does not own its children or its delegate; destroying a node detaches it from
// its parent and leaves its children without one.
class LayerNode
{
public:
    LayerNode() = default;
    ~LayerNode();
    LayerNode(const LayerNode &) = delete;
    LayerNode &operator=(const LayerNode &) = delete;

    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position) { m_position = position; }
    QTransform transform() const { return m_transform; }
    void setTransform(const QTransform &transform) { m_transform = transform; }
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity) { m_opacity = opacity; }
    // Clips the children to the bounds too; the node's own drawing is always clipped.
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }
    // A hidden node and its subtree are not drawn.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // Filled under the delegate's drawing; transparent by default.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }
    // Stroked inside the bounds over the delegate's drawing; none while the width is 0.
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { m_borderColor = color; }
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width) { m_borderWidth = width; }
    LayerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate *delegate) { m_delegate = delegate; }

    // The bounding box of the transformed bounds in the parent's coordinates.
    QRectF frame() const;
    // Sets the bounds' size and the position as if the transform were the identity, so the
    // frame of an untransformed node becomes `frame`; the bounds' origin is kept.
    void setFrame(const QRectF &frame);
    // Maps the node's local coordinates into its parent's.
    QTransform transformToParent() const;

    LayerNode *parent() const { return m_parent; }
    const std::vector<LayerNode *> &children() const { return m_children; }
    // Appends `child` on top of the other children, detaching it from any other parent first.
    // A node cannot become a child of itself or of its own descendants.
    void addChild(LayerNode *child);
    void insertChild(std::size_t index, LayerNode *child);
    void removeFromParent();

    // The whole tree is drawn every frame, so this only records the request; safe from any thread.
    void setNeedsDisplay() { m_needsDisplay.store(true, std::memory_order_relaxed); }
    bool needsDisplay() const { return m_needsDisplay.load(std::memory_order_relaxed); }
    void markDisplayed() const { m_needsDisplay.store(false, std::memory_order_relaxed); }

private:
    bool isAncestorOrSelf(const LayerNode *node) const;

    QRectF m_bounds;
    QPointF m_position;
    QTransform m_transform;
    qreal m_opacity = 1.0;
    bool m_masksToBounds = false;
    bool m_hidden = false;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_borderColor = Qt::black;
    qreal m_borderWidth = 0.0;
    LayerDelegate *m_delegate = nullptr;
    LayerNode *m_parent = nullptr;
    std::vector<LayerNode *> m_children;
    mutable std::atomic<bool> m_needsDisplay{false};
};
