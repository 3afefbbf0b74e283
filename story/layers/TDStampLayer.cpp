/*
 * Draws the layer's picture as a stamp: the parsed scale and the two pins go through stampRect(),
 * which gives the picture's place on the layer. Drawing, contentRects() and opaqueRects() all take
 * their rectangle from it and measure the layer by its node's frame size, so the areas reported to
 * a view agree with what is painted. The picture itself, its alpha and the face handling come from
 * the image layer.
 */
#include "story/layers/TDStampLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"

#include <QPainter>

TDStampLayer::TDStampLayer()
{
    m_logsAlphaSteps = false;
}

TDStampLayer::~TDStampLayer() = default;

void TDStampLayer::parserDidStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    // The image layer sees every element first, the two handled here included.
    TDImageLayer::parserDidStartElement(elementName, attributes);
    if (elementName == u"size") {
        m_stampScale = NumberText::toFloat(attributes.value(QStringLiteral("height")));
    } else if (elementName == u"pin") {
        m_pinSourcePoint = QPointF(NumberText::toFloat(attributes.value(QStringLiteral("sx"))),
                                   NumberText::toFloat(attributes.value(QStringLiteral("sy"))));
        m_pinTargetPoint = QPointF(NumberText::toFloat(attributes.value(QStringLiteral("dx"))),
                                   NumberText::toFloat(attributes.value(QStringLiteral("dy"))));
    }
}

QRectF TDStampLayer::stampRect(const QSizeF &layerSize, const QSizeF &pictureSize) const
{
    // Written as a negation so that a NaN height is refused too; it also keeps the division below
    // from dividing by zero.
    if (!(pictureSize.height() > 0))
        return QRectF();
    // A 200 x 100 picture at scale 0.5 on a 640 x 480 layer is 480 x 240. With the source pin
    // (0.5, 0.5) on the target pin (0.5, 0.25), x is 320 - 240 = 80 and y is 360 - 120 = 240,
    // which puts the picture's centre a quarter of the way down the layer.
    const double h = layerSize.height() * m_stampScale;
    const double w = pictureSize.width() * h / pictureSize.height();
    const double x = m_pinTargetPoint.x() * layerSize.width() - m_pinSourcePoint.x() * w;
    const double y = (1.0 - m_pinTargetPoint.y()) * layerSize.height() - (1.0 - m_pinSourcePoint.y()) * h;
    return QRectF(x, y, w, h);
}

QList<QRectF> TDStampLayer::contentRects(const LayerNode &node) const
{
    // A picture not read yet is read as it is drawn, at a size not known before.
    if (&node != graphicLayer() || currentFrame().isNull())
        return {node.bounds()};
    const QRectF area(node.bounds().topLeft(), node.frame().size());
    return framePartsWithin(stampRect(area.size(), frameSize()).translated(area.topLeft()), node.bounds());
}

QList<QRectF> TDStampLayer::opaqueRects(const LayerNode &node) const
{
    // A layer that needs a face claims no opaque area, since drawLayer() may paint nothing for it.
    if (&node != graphicLayer() || requiresFace() || currentFrame().isNull())
        return {};
    const QRectF area(node.bounds().topLeft(), node.frame().size());
    return opaquePartsWithin(stampRect(area.size(), frameSize()).translated(area.topLeft()), node.bounds());
}

void TDStampLayer::drawLayer(LayerNode *layer, QPainter &context)
{
    if (requiresFace() && !haveFace())
        return;
    if (currentFrame().isNull())
        updateContent();
    if (currentFrame().isNull()) {
        // A picture that never loaded draws nothing; said once, not on every frame.
        if (!m_reportedMissingPicture && !sourcePaths().isEmpty()) {
            m_reportedMissingPicture = true;
            SystemLog::format("Stamp picture could not be read: %s", qUtf8Printable(sourcePath()));
        }
        return;
    }
    LayerNode *own = graphicLayer();
    // The layer's frame in its parent, which its layout transform scales, as the stamp's
    // measure; its own opacity is in the painter already, anything else takes the alpha.
    const QRectF area = layer && own ? QRectF(own->bounds().topLeft(), own->frame().size())
                                     : drawingBounds(layer, context);
    const qreal opacity = layer && layer == own ? 1.0 : alpha();
    const QRectF stamp = stampRect(area.size(), frameSize());
    // Also the case while the scale is still 0.
    if (stamp.isEmpty())
        return;
    drawFrame(context, stamp.translated(area.topLeft()), opacity);
}
