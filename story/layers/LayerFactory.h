#pragma once

#include "platform/XmlEventReader.h"

#include <QString>

#include <memory>

class TDLayer;

// Makes the layers that scene scripts name by their "type". It lives beside the layers rather
// than in the scene, so a scene needs none of the layer kinds, and the process layer, which
// reaches back to scenes, is not tied into the scene's own file.
class LayerFactory
{
public:
    // A layer of any type that scripts name ("image", "stamp", "text", "face", "webcam",
    // "process"): pictures and faces read from `resourcePath`, a text layer from the element's
    // attributes. Null for any other type.
    static std::unique_ptr<TDLayer> make(const QString &type, const XmlAttributes &attributes,
                                         const QString &resourcePath);
};
