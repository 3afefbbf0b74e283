#pragma once

#include "story/faces/TDFace.h"
#include "story/layers/PagePictures.h"
#include "story/layers/TDLayer.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>
#include <optional>

// A layer that shows a picture: one still, or frames of which the scene time picks one, with
// a lead-in run (the intro) followed by frames that repeat (the loop). With a face target in its
// script it is artwork that follows the tracked face: drawn only while a face is tracked, its
// frame warped in perspective onto the place the script gives relative to the face.
class TDImageLayer : public TDLayer
{
public:
    // Four corners in fractions of the layer, y up: top-left, bottom-left, top-right, bottom-right.
    using Corners = std::array<QPointF, 4>;

    TDImageLayer();
    ~TDImageLayer() override;

    // True while a face image is set, i.e. a face is tracked.
    bool haveFace() const;
    void drawLayer(LayerNode *layer, QPainter &context) override;
    // A picture without alpha drawn over its whole node; not one that follows the face.
    bool fillsBoundsOpaquely(const LayerNode &node) const override;
    // The painted parts of the frame on show, so that a frame change redraws no more than where
    // the old and the new frame paint.
    QList<QRectF> contentRects(const LayerNode &node) const override;
    // Where the frame on show is opaque; nothing for artwork that follows the face.
    QList<QRectF> opaqueRects(const LayerNode &node) const override;
    void resetAnimation(double time) override;
    // Picks the frame for scene-local `time`, then runs the value animations.
    void update(double time) override;
    // Steps the sequence one entry per call instead of by time; nothing in the program uses it.
    void updateAnimation(double time) override;
    // Loads the frame that frameIndex selects, unless it is the one shown already.
    void updateContent() override;
    void parserDidStartElement(const QString &elementName, const XmlAttributes &attributes) override;

    // Where the face target's rectangle lies on the layer for the face record of the moment
    // (read once, so all four corners come from one frame); none without a face record.
    std::optional<Corners> updateMapping() const;
    // (x, y) through the row-major projective matrix; (0, 0) when the weight is exactly 0.
    static QPointF performPerspectiveTransform(QPointF point, const std::array<double, 9> &matrix);

    float frameDelay() const { return m_frameDelay; }
    void setFrameDelay(float delay) { m_frameDelay = delay; }
    int frameIndex() const { return m_frameIndex; }
    void setFrameIndex(int index) { m_frameIndex = index; }
    // The frame on show, as its painted parts.
    const PagePictures::Painted &currentFrame() const { return m_currentFrame; }
    // A frame drawn whole, margins and all.
    void setCurrentFrame(const QImage &frame);
    // The whole frame's size, the one it is laid out by.
    QSize frameSize() const { return m_currentFrame.whole; }
    QStringList animatingIndices() const { return m_animatingIndices; }
    void setAnimatingIndices(const QStringList &indices) { m_animatingIndices = indices; }
    QStringList animatingLoopIndices() const { return m_animatingLoopIndices; }
    void setAnimatingLoopIndices(const QStringList &indices) { m_animatingLoopIndices = indices; }
    // True when the script gives the layer a face target.
    bool requiresFace() const override { return m_requiresFace; }
    bool haveLoops() const { return m_haveLoops; }
    void setHaveLoops(bool loops) { m_haveLoops = loops; }
    bool isLooping() const { return m_isLooping; }
    void setIsLooping(bool looping) { m_isLooping = looping; }
    // The artwork's rectangle in face units (the face's quad is the unit square, y up).
    QRectF faceMapping() const { return m_faceMapping; }
    void setFaceMapping(const QRectF &mapping) { m_faceMapping = mapping; }
    QString characterName() const { return m_characterName; }
    void setCharacterName(const QString &name) { m_characterName = name; }

    // The face fields are written by the recorder thread while the main thread draws: each is
    // exchanged whole under a lock, and a reader gets a complete copy.
    QImage faceImage() const;
    void setFaceImage(const QImage &image);
    QRectF faceRect() const;
    void setFaceRect(const QRectF &rect);
    std::optional<TDFace> faceInfo() const;
    void setFaceInfo(const std::optional<TDFace> &face);
    // Image, rectangle and record, when the layer has a face target.
    bool takeFace(const QImage &faceImage, const QRectF &faceRect, const TDFace &face) override;

protected:
    // Draws the frame on show as the whole frame drawn into `target` (y up) would look.
    void drawFrame(QPainter &context, const QRectF &target, qreal opacity) const;
    // The frame's painted parts when the whole frame is drawn into `target`, within `bounds`.
    QList<QRectF> framePartsWithin(const QRectF &target, const QRectF &bounds) const;
    // The frame's opaque parts when the whole frame is drawn into `target`, within `bounds`.
    QList<QRectF> opaquePartsWithin(const QRectF &target, const QRectF &bounds) const;

private:
    // The source at `name` (script form) joined to `folder`; empty, so never readable, when the
    // name would leave that folder, which keeps the positions of the other sources.
    static QString sourceFile(const QString &folder, QString name);
    void readSource(const XmlAttributes &attributes);
    void readDiscreteAnimation(const XmlAttributes &attributes);
    void drawFaceMapped(LayerNode *layer, QPainter &context, qreal opacity);

    float m_frameDelay = 0.0f;
    int m_frameIndex = 0;
    PagePictures::Painted m_currentFrame;
    QStringList m_animatingIndices;
    QStringList m_animatingLoopIndices;
    bool m_requiresFace = false;
    bool m_haveLoops = false;
    bool m_isLooping = false;
    double m_animatedStamp = 0.0;
    int m_animatePosition = 0;
    int m_loopPosition = 0;
    QRectF m_faceMapping;
    QString m_characterName;

    mutable std::mutex m_faceLock;
    QImage m_faceImage;
    QRectF m_faceRect{100, 250, 250, 250};
    std::optional<TDFace> m_faceInfo;
};
