/*
 * Makes a page's layers as plain TDLayer objects; the picture kinds also get the scene's resource
 * path, and unlisted types yield null.
 */
#include "story/TDRecordScene.h"

std::unique_ptr<TDLayer> TDRecordScene::makeLayer(const QString &type, const XmlAttributes &)
{
    if (type == u"image" || type == u"stamp" || type == u"face") {
        auto layer = std::make_unique<TDLayer>();
        layer->setResourcePath(resourcePath());
        return layer;
    }
    if (type == u"process")
        return std::make_unique<TDLayer>();
    return nullptr;
}
