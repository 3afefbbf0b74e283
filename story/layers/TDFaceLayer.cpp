/*
 * Keeps a face image and its rectangle under one mutex and draws them into the layer. Drawing
 * takes a single copy of the pair through face() and then works without the lock, so a slow draw
 * does not hold up the thread that sets the next face.
 */
#include "story/layers/TDFaceLayer.h"

#include "platform/layertree/LayerRenderer.h"

#include <QPainter>

TDFaceLayer::TDFaceLayer() = default;

TDFaceLayer::~TDFaceLayer() = default;

bool TDFaceLayer::haveFace() const
{
    std::lock_guard lock(m_faceLock);
    return !m_face.image.isNull();
}

QRectF TDFaceLayer::faceRect() const
{
    std::lock_guard lock(m_faceLock);
    return m_face.rect;
}

void TDFaceLayer::setFaceRect(const QRectF &rect)
{
    std::lock_guard lock(m_faceLock);
    m_face.rect = rect;
}

QImage TDFaceLayer::faceImage() const
{
    std::lock_guard lock(m_faceLock);
    return m_face.image;
}

void TDFaceLayer::setFaceImage(const QImage &image)
{
    QImage old;
    std::lock_guard lock(m_faceLock);
    old.swap(m_face.image); // the old image is released after the lock, not under it
    m_face.image = image;
}

TDFaceLayer::Face TDFaceLayer::face() const
{
    std::lock_guard lock(m_faceLock);
    return m_face;
}

void TDFaceLayer::setFace(const QImage &image, const QRectF &rect)
{
    // Declared ahead of the lock guard, so it is destroyed after the unlock.
    QImage old;
    std::lock_guard lock(m_faceLock);
    old.swap(m_face.image);
    m_face.image = image;
    m_face.rect = rect;
}

bool TDFaceLayer::takeFace(const QImage &faceImage, const QRectF &faceRect, const TDFace &)
{
    setFace(faceImage, faceRect);
    return true;
}

void TDFaceLayer::drawLayer(LayerNode *layer, QPainter &context)
{
    const Face current = face();
    if (current.image.isNull())
        return;
    const QRectF b = drawingBounds(layer, context);
    // The face rectangle is in fractions: in bounds of 800 by 600 at the origin, (0.25, 0.5, 0.5,
    // 0.25) becomes 400 by 150 at x 200, y 300.
    const QRectF r(b.left() + current.rect.x() * b.width(), b.top() + current.rect.y() * b.height(),
                   current.rect.width() * b.width(), current.rect.height() * b.height());
    LayerRenderer::drawImage(context, r, current.image);
}
