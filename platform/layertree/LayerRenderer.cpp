#include "platform/layertree/LayerRenderer.h"

#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/PlacedCopies.h"
#include "platform/layertree/ScaledPictures.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include <cmath>

namespace {
// Set while a tree is drawn onto one of a run of frames.
thread_local PlacedCopies *t_placedCopies = nullptr;

// The node's own drawing, clipped to its bounds: background, delegate, border.
void drawContent(const LayerNode &node, QPainter &painter, const QRectF &bounds, bool fillBackground)
{
    painter.save();
    painter.setClipRect(bounds, Qt::IntersectClip);
    if (fillBackground && node.backgroundColor().alpha() > 0)
        painter.fillRect(bounds, node.backgroundColor());
    if (LayerDelegate *delegate = node.delegate()) {
        painter.save();
        delegate->drawLayer(const_cast<LayerNode *>(&node), painter);
        painter.restore();
    }
    const qreal border = std::min({node.borderWidth(), bounds.width() / 2, bounds.height() / 2});
    if (border > 0 && node.borderColor().alpha() > 0) {
        QPainterPath ring;
        ring.addRect(bounds);
        ring.addRect(bounds.adjusted(border, border, -border, -border));
        painter.fillPath(ring, node.borderColor()); // odd-even fill: the ring inside the edge
    }
    painter.restore();
}

// Whether the node's own drawing, drawn with `toDevice`, may reach into `area` on the device.
bool drawsWithin(const LayerNode &node, const QTransform &toDevice, const QRectF &area)
{
    // Smooth scaling and clipping to fractions of pixels reach a pixel past what is drawn.
    auto reaches = [&](const QRectF &rect) { return toDevice.mapRect(rect).adjusted(-2, -2, 2, 2).intersects(area); };
    const QRectF bounds = node.bounds();
    if (!reaches(bounds))
        return false;
    const LayerDelegate *delegate = node.delegate();
    if (!delegate || node.backgroundColor().alpha() > 0 || (node.borderWidth() > 0 && node.borderColor().alpha() > 0))
        return true;
    // A stamp or a picture of a few painted parts draws little of its bounds.
    const QList<QRectF> parts = delegate->contentRects(node);
    return std::any_of(parts.begin(), parts.end(), reaches);
}

void markSubtreeDisplayed(const LayerNode &node)
{
    node.markDisplayed();
    for (const LayerNode *child : node.children())
        markSubtreeDisplayed(*child);
}

// `onDevice` is the transform the tree gives the node, which its children's follow; the painter
// holds the one it is drawn with. With an `area` (on the device) only that is drawn: a node wholly
// away from it is passed by, which saves a view drawing its parts one by one the walk of every
// node's drawing for every part.
void drawNode(const LayerNode &node, QPainter &painter, const QTransform &onDevice,
              const LayerRenderer::Placement *placement, const LayerRenderer::Opacity *opacity,
              bool fillBackground = true, const QRectF *area = nullptr)
{
    const QRectF bounds = node.bounds();
    node.markDisplayed();
    const bool away = area && !drawsWithin(node, painter.transform(), *area);
    if (away && (node.masksToBounds() || node.children().empty())) {
        markSubtreeDisplayed(node);
        return;
    }
    if (!away)
        drawContent(node, painter, bounds, fillBackground);

    if (node.children().empty())
        return;
    painter.save();
    if (node.masksToBounds())
        painter.setClipRect(bounds, Qt::IntersectClip);
    const qreal parentOpacity = painter.opacity();
    for (const LayerNode *child : node.children()) {
        const QTransform toParent = child->transformToParent();
        // A node scaled to nothing covers no pixel; QPainter cannot clip through it either.
        const qreal childOpacity = opacity ? (*opacity)(*child) : child->opacity();
        if (child->isHidden() || childOpacity <= 0.0 || !toParent.isInvertible())
            continue;
        const QTransform childOnDevice = toParent * onDevice;
        const QTransform placed = placement ? (*placement)(*child, childOnDevice) : childOnDevice;
        if (!placed.isInvertible())
            continue;
        painter.setTransform(placed);
        painter.setOpacity(parentOpacity * childOpacity);
        drawNode(*child, painter, childOnDevice, placement, opacity, true, area);
    }
    painter.restore();
}

void drawTree(const LayerNode &node, QPainter &painter, bool fillBackground)
{
    if (node.isHidden())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * node.opacity());
    drawNode(node, painter, painter.transform(), nullptr, nullptr, fillBackground);
    painter.restore();
}
}

void LayerRenderer::render(const LayerNode &node, QPainter &painter)
{
    drawTree(node, painter, true);
}

void LayerRenderer::render(const LayerNode &node, QPainter &painter, const Placement &placement,
                           const Opacity &opacity)
{
    if (!placement && !opacity) {
        render(node, painter);
        return;
    }
    if (node.isHidden())
        return;
    const QTransform onDevice = painter.transform();
    const QTransform placed = placement ? placement(node, onDevice) : onDevice;
    if (!placed.isInvertible())
        return;
    const QRectF area = painter.hasClipping() ? onDevice.mapRect(painter.clipBoundingRect()) : QRectF();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * (opacity ? opacity(node) : node.opacity()));
    painter.setTransform(placed);
    drawNode(node, painter, onDevice, placement ? &placement : nullptr, opacity ? &opacity : nullptr, true,
             painter.hasClipping() ? &area : nullptr);
    painter.restore();
}

void LayerRenderer::render(const LayerNode &node, QImage &image)
{
    if (image.isNull())
        return;
    QPainter painter(&image);
    const QRectF bounds = node.bounds();
    // The painter works in device-independent pixels, so a high-density image flips at its
    // logical height, not its pixel count.
    const QTransform toDevice = QTransform::fromTranslate(-bounds.x(), -bounds.y())
                                * flipTransform(image.deviceIndependentSize().height());
    painter.setTransform(toDevice);
    // Under a bottom picture that covers every pixel opaquely the tree's own background would
    // not show: left unfilled.
    bool covered = false;
    if (!node.children().empty() && node.backgroundColor().alpha() > 0 && node.opacity() >= 1.0) {
        const LayerNode &bottom = *node.children().front();
        const QTransform toParent = bottom.transformToParent();
        covered = toParent.isInvertible()
                  && opaqueBottom(bottom, toParent * toDevice).contains(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()));
    }
    drawTree(node, painter, !covered);
}

void LayerRenderer::render(const LayerNode &node, QImage &image, PlacedCopies &copies)
{
    t_placedCopies = &copies;
    render(node, image);
    t_placedCopies = nullptr;
}

QImage LayerRenderer::image(const LayerNode &node, const QColor &background)
{
    const QSize size(static_cast<int>(std::ceil(node.bounds().width())),
                     static_cast<int>(std::ceil(node.bounds().height())));
    QImage result(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(background);
    render(node, result);
    return result;
}

QRect LayerRenderer::opaqueBottom(const LayerNode &node, const QTransform &toDevice, const Placement &placement,
                                  const Opacity &opacity)
{
    QRectF clip; // the masks of the nodes passed, on the device
    const LayerNode *at = &node;
    QTransform transform = toDevice;
    // A script cannot nest nodes deeper than its allowance, so the walk ends.
    for (;;) {
        const QTransform placed = placement ? placement(*at, transform) : transform;
        if (at->isHidden() || (opacity ? opacity(*at) : at->opacity()) < 1.0 || placed.type() > QTransform::TxScale)
            return QRect();
        const QRectF onDevice = placed.mapRect(at->bounds());
        LayerDelegate *delegate = at->delegate();
        if (at->backgroundColor().alpha() == 255 || (delegate && delegate->fillsBoundsOpaquely(*at))) {
            const QRectF covered = clip.isNull() ? onDevice : onDevice & clip;
            // Whole pixels inside: the edges of a scaled picture are blended.
            const QRect inside(QPoint(int(std::ceil(covered.left())), int(std::ceil(covered.top()))),
                               QPoint(int(std::floor(covered.right())) - 1, int(std::floor(covered.bottom())) - 1));
            return inside.isValid() ? inside : QRect();
        }
        if (at->backgroundColor().alpha() > 0 || (delegate && delegate->drawsOwnContent()) || at->children().empty())
            return QRect();
        if (at->masksToBounds())
            clip = clip.isNull() ? onDevice : clip & onDevice;
        at = at->children().front();
        const QTransform toParent = at->transformToParent();
        if (!toParent.isInvertible())
            return QRect();
        transform = toParent * transform;
    }
}

QTransform LayerRenderer::flipTransform(qreal height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

void LayerRenderer::drawImage(QPainter &painter, const QRectF &target, const QImage &image, qreal opacity)
{
    if (image.isNull() || target.width() == 0 || target.height() == 0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // Mirror about the target's horizontal centre line, so the image's first row lands on top.
    painter.translate(0, target.top() + target.bottom());
    painter.scale(1, -1);
    // Upright on the device and the picture's own size at whole pixels (a page picture drawn on
    // a page of its size): a plain copy of its pixels, which is what smooth scaling would give,
    // without its per-pixel interpolation that the painter otherwise runs at every redraw. The
    // copies are drawn without the smooth hint: with it, Qt's raster engine takes even a copy
    // for a transformed draw, pixel by pixel, in slices shared out over its thread pool.
    const QTransform toDevice = painter.transform();
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0) {
        const QRectF device = toDevice.mapRect(target);
        const QPoint corner(qRound(device.left()), qRound(device.top()));
        const QSize size(qRound(device.width()), qRound(device.height()));
        const qreal slack = 1.0 / 1024;
        const bool ownSize = std::abs(device.width() - image.width()) < slack && std::abs(device.height() - image.height()) < slack;
        if (ownSize && std::abs(device.left() - corner.x()) < slack && std::abs(device.top() - corner.y()) < slack) {
            painter.resetTransform();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(corner, image);
            painter.restore();
            return;
        }
        if (t_placedCopies) {
            QPoint at;
            const QImage placed = t_placedCopies->copy(image, target, toDevice, &at);
            if (!placed.isNull()) {
                painter.resetTransform();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(at, placed);
                painter.restore();
                return;
            }
        }
        // Drawn larger or smaller on a live view: scaled once to the size it takes on screen and
        // kept, then copied at whole pixels at every redraw (a moving picture steps by a pixel).
        // One whose size changes fast is scaled as it is drawn, into the same whole pixels.
        if (!ownSize && painter.device() && painter.device()->devType() == QInternal::Widget
            && size.width() >= 16 && size.height() >= 16) {
            painter.resetTransform();
            // Of a zoom's copy, only what the view draws now is made.
            const QRect shown = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect().translated(-corner) : QRect();
            if (painter.hasClipping() && !shown.intersects(QRect(QPoint(), size))) {
                painter.restore();
                return;
            }
            QPoint at;
            const QImage scaled = ScaledPictures::shared().picture(image, size, shown, &at);
            if (scaled.isNull()) {
                painter.drawImage(QRect(corner, size), image);
            } else {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(corner + at, scaled);
            }
            painter.restore();
            return;
        }
    }
    painter.drawImage(target, image);
    painter.restore();
}
