#pragma once

#include "story/layers/TDLayer.h"

#include <QImage>
#include <QRectF>

#include <mutex>

// The actor's face, cut out and tinted by the face tracker, drawn into the face rectangle of
// the page. The hosts set the face from the recorder thread while the main thread draws.
class TDFaceLayer : public TDLayer
{
public:
    // The face image and the rectangle of one frame, read or written as one value.
    struct Face
    {
        QImage image;
        QRectF rect;
    };

    TDFaceLayer();
    ~TDFaceLayer() override;

    // True while a face image is set.
    bool haveFace() const;
    void drawLayer(LayerNode *layer, QPainter &context) override;

    // Kept for the scripts' sake; nothing reads it.
    QRectF faceMapping() const { return m_faceMapping; }
    void setFaceMapping(const QRectF &mapping) { m_faceMapping = mapping; }

    // Fractions of the layer's bounds, y counted up from the bottom edge. Until a host sets one
    // it lies far outside the layer.
    QRectF faceRect() const;
    void setFaceRect(const QRectF &rect);
    // 32-bit pixels with the face mask in alpha; null: no face is tracked, nothing is drawn.
    QImage faceImage() const;
    void setFaceImage(const QImage &image);
    // Image and rectangle together, so a drawing never pairs one frame's image with the next
    // frame's rectangle.
    Face face() const;
    void setFace(const QImage &image, const QRectF &rect);
    bool requiresFace() const override { return true; }
    // Image and rectangle; the face layer always carries the face.
    bool takeFace(const QImage &faceImage, const QRectF &faceRect, const TDFace &face) override;

private:
    QRectF m_faceMapping;
    mutable std::mutex m_faceLock;
    Face m_face{QImage(), QRectF(100, 250, 250, 250)};
};
