#include "platform/layertree/LayerDelegate.h"

#include "platform/layertree/LayerNode.h"

QRectF LayerDelegate::contentRect(const LayerNode &node) const
{
    return node.bounds();
}
