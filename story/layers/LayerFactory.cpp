/*
 * Turns a script's layer type into a new layer that the caller owns. Image, stamp and face layers
 * continue to the shared end for their resource path, while text, webcam and process layers return
 * at once without it.
 */
#include "story/layers/LayerFactory.h"

#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDStampLayer.h"
#include "story/layers/TDTextLayer.h"
#include "story/layers/TDVideoLayer.h"

std::unique_ptr<TDLayer> LayerFactory::make(const QString &type, const XmlAttributes &attributes,
                                            const QString &resourcePath)
{
    std::unique_ptr<TDLayer> layer;
    if (type == u"image")
        layer = std::make_unique<TDImageLayer>();
    else if (type == u"stamp")
        layer = std::make_unique<TDStampLayer>();
    else if (type == u"face")
        layer = std::make_unique<TDFaceLayer>();
    else if (type == u"text")
        return std::make_unique<TDTextLayer>(attributes);
    else if (type == u"webcam")
        return std::make_unique<TDVideoLayer>();
    else if (type == u"process")
        return std::make_unique<TDProcessLayer>();
    else
        return nullptr;
    // Other types have returned above, so layer is set here; a new picture kind must assign it
    // too.
    layer->setResourcePath(resourcePath);
    return layer;
}
