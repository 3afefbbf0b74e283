#pragma once

#include "story/faces/TDFace.h"

#include <QImage>
#include <QRectF>

class TDLayer;
class TDScene;

// Hands one frame's face to the layers of a page that carry it: image and stamp layers with a
// face target get the image, the rectangle and the record, face layers the image and the
// rectangle; a process layer passes them on to the layers of the page it shows, one level
// deep. Each touched layer is marked for redisplay. The live record view, the player and the
// whole-movie hosts all feed pages through it.
class FaceFeed
{
public:
    static void feedPage(const TDScene &page, const QImage &faceImage, const QRectF &faceRect, const TDFace &face);
    // One layer that is not a process layer; false when it carries no face.
    static bool feedLayer(TDLayer *layer, const QImage &faceImage, const QRectF &faceRect, const TDFace &face);
};
