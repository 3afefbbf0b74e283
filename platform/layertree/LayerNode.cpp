/*
 * Links layer nodes into a tree by plain pointers and places each one in its parent's coordinates.
 * Parent and child point at each other, so both sides change together. Destroying a node detaches
 * it from its parent and leaves its children alive without one.
 */
#include "platform/layertree/LayerNode.h"

#include "platform/SystemLog.h"

#include <algorithm>

LayerNode::~LayerNode()
{
    removeFromParent();
    for (LayerNode *child : m_children)
        child->m_parent = nullptr;
}

QTransform LayerNode::transformToParent() const
{
    const QPointF anchor = m_bounds.center();
    // Applied left to right: the bounds' centre moves to the origin, is transformed there, then
    // lands on m_position.
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * m_transform
        * QTransform::fromTranslate(m_position.x(), m_position.y());
}

QRectF LayerNode::frame() const
{
    return transformToParent().mapRect(m_bounds);
}

void LayerNode::setFrame(const QRectF &frame)
{
    m_bounds.setSize(frame.size());
    m_position = frame.center();
}

bool LayerNode::isAncestorOrSelf(const LayerNode *node) const
{
    for (const LayerNode *n = this; n; n = n->m_parent) {
        if (n == node)
            return true;
    }
    return false;
}

void LayerNode::addChild(LayerNode *child)
{
    insertChild(m_children.size(), child);
}

void LayerNode::insertChild(std::size_t index, LayerNode *child)
{
    if (!child)
        return;
    if (isAncestorOrSelf(child)) {
        SystemLog::write(QStringLiteral("LayerNode: refused to make a node a child of itself or its descendant"));
        return;
    }
    child->removeFromParent();
    // Clamped after the removal, which shortens this list if the child was already here: of 3
    // children, index 3 becomes 2.
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->m_parent = this;
}

void LayerNode::removeFromParent()
{
    if (!m_parent)
        return;
    auto &siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}
