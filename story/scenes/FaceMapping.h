#pragma once

#include "story/faces/TDFace.h"
#include "story/faces/TDFaceAnimation.h"

#include <QPointF>
#include <QRectF>

#include <optional>

class TDRecordScene;

// How a page places the recorded face: page point = frame point x scale + offset, in unit
// coordinates with y up; widths and heights are only scaled. The player, the whole-movie
// preview and the exporter keep one per page.
class FaceMapping
{
public:
    FaceMapping() = default;
    FaceMapping(float scale, const QPointF &offset) : m_scale(scale), m_offset(offset) {}
    explicit FaceMapping(const TDFaceAnimation &keyframe) : m_scale(keyframe.scale()), m_offset(keyframe.offset()) {}

    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF &offset) { m_offset = offset; }

    QPointF map(const QPointF &point) const;
    QRectF map(const QRectF &rect) const;
    // The record with its four corners mapped and its stamp 0; no record gives one without a face.
    TDFace map(const std::optional<TDFace> &face) const;

    // The automatic placement: the box of the page's first recorded face, scaled to the
    // height of the page's default face rectangle with its bottom-left corner on the
    // rectangle's; the identity for a page whose process layer hosts the layers that take the
    // face, which place it themselves. Records that cannot be placed are passed over.
    static FaceMapping estimate(const TDRecordScene &page);
    // A record with a face whose corners enclose an area: one that can be cut out and scaled by.
    static bool isUsable(const std::optional<TDFace> &face);

    bool operator==(const FaceMapping &) const = default;

private:
    float m_scale = 1;
    QPointF m_offset;
};
