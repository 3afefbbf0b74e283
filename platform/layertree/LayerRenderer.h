#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QTransform>

#include <functional>

class LayerNode;
class PlacedCopies;
class QPainter;

// Draws a layer tree with QPainter. Node coordinates have y pointing up; the flip to the
// image's y-down rows happens once, where a tree meets an image.
class LayerRenderer
{
public:
    // Draws `node` and its subtree with `painter` already mapping the node's local coordinates
    // (the node's own position and transform are not applied, as when rendering a subtree;
    // its opacity is).
    static void render(const LayerNode &node, QPainter &painter);
    // Where a view draws a node: from the transform the tree gives it onto the device, the one it
    // is drawn with (a view may leave a node that moved a little where it last drew it).
    using Placement = std::function<QTransform(const LayerNode &node, const QTransform &toDevice)>;
    // The opacity a view draws a node with, in place of the node's own (a view may leave a slow
    // fade at the shade it last drew until the fade has changed by a step the eye can see).
    using Opacity = std::function<qreal(const LayerNode &node)>;
    // As above, every node of the subtree, `node` itself too, drawn where `placement` puts it,
    // with the opacity `opacity` gives it when there is one.
    static void render(const LayerNode &node, QPainter &painter, const Placement &placement,
                       const Opacity &opacity = {});
    // Draws the subtree over `image`, the bottom-left corner of the node's bounds on the
    // image's bottom-left pixel.
    static void render(const LayerNode &node, QImage &image);
    // The same onto one of a run of frames (an export's): a scaled picture that stays where it
    // was is copied from `copies`, the same pixels, rather than interpolated again.
    static void render(const LayerNode &node, QImage &image, PlacedCopies &copies);
    // A new image the size of the node's bounds, filled with `background` under the subtree.
    static QImage image(const LayerNode &node, const QColor &background = Qt::transparent);

    // The device rectangle, in whole pixels, that the bottom of the tree under `node` covers
    // with opaque pixels when drawn with `toDevice` (a node drawing nothing of its own stands
    // aside for its first child); empty when it covers none.
    static QRect opaqueBottom(const LayerNode &node, const QTransform &toDevice, const Placement &placement = {},
                              const Opacity &opacity = {});

    // The transform that maps y-up coordinates with the origin at the bottom left onto a
    // y-down device of the given height.
    static QTransform flipTransform(qreal height);

    // Draws `image` upright into `target` (y-up coordinates of the painter), multiplying
    // `opacity` into the painter's; every layer draws its pictures through here.
    static void drawImage(QPainter &painter, const QRectF &target, const QImage &image,
                          qreal opacity = 1.0);
};
