/*
 * Answers with the node's whole bounds as its one content rectangle.
 */
#include "platform/layertree/LayerDelegate.h"

#include "platform/layertree/LayerNode.h"

QList<QRectF> LayerDelegate::contentRects(const LayerNode &node) const
{
    return {node.bounds()};
}
