#pragma once

#include "story/layers/TDImageLayer.h"

#include <QPointF>

// An image layer that draws its picture as a stamp: scaled to a fixed fraction of the layer's
// height, keeping its proportions, with a pin point of the picture on a pin point of the layer.
// Frames, sequences, animations and face targets are the image layer's.
class TDStampLayer : public TDImageLayer
{
public:
    TDStampLayer();
    ~TDStampLayer() override;

    void drawLayer(LayerNode *layer, QPainter &context) override;
    // A stamp covers only its own place in the layer.
    bool fillsBoundsOpaquely(const LayerNode &) const override { return false; }
    // The painted parts of the stamp's place, when it has a picture; a view redraws those when
    // the frame changes.
    QList<QRectF> contentRects(const LayerNode &node) const override;
    QList<QRectF> opaqueRects(const LayerNode &node) const override;
    void parserDidStartElement(const QString &elementName, const XmlAttributes &attributes) override;

    // The stamp's place on a layer of `layerSize` for a picture of `pictureSize`, y up from the
    // layer's bottom edge; empty when the picture has no height.
    QRectF stampRect(const QSizeF &layerSize, const QSizeF &pictureSize) const;

    // On the picture, fractions of its size, y counted down from its top edge.
    QPointF pinSourcePoint() const { return m_pinSourcePoint; }
    void setPinSourcePoint(const QPointF &point) { m_pinSourcePoint = point; }
    // On the layer, fractions of its size, y counted down from its top edge.
    QPointF pinTargetPoint() const { return m_pinTargetPoint; }
    void setPinTargetPoint(const QPointF &point) { m_pinTargetPoint = point; }
    // The stamp's height as a fraction of the layer's.
    float stampScale() const { return m_stampScale; }
    void setStampScale(float scale) { m_stampScale = scale; }

private:
    QPointF m_pinSourcePoint;
    QPointF m_pinTargetPoint;
    float m_stampScale = 0.0f;
    bool m_reportedMissingPicture = false;
};
