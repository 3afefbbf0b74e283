/*
 * Turns a layer's script elements into the opacity and transform of its node. Parsing stores the
 * script rectangle, the alpha and the animations; it leaves the current alpha, position and size
 * alone until updateLayout copies the script values into them. After that, each update picks at
 * most one animation per target and writes the result to both the layer's fields and the node.
 * Edge animations need the page size in m_sceneBounds, which node creation sets first and each
 * layout with a node refreshes.
 */
#include "story/layers/TDLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"

#include <QPainter>

#include <limits>

TDLayer::TDLayer() = default;

TDLayer::~TDLayer() = default;

void TDLayer::drawLayer(LayerNode *, QPainter &)
{
}

void TDLayer::resetAnimation(double)
{
}

void TDLayer::update(double time)
{
    // The call is virtual, so a subclass that overrides updateAnimation is stepped from here too.
    if (m_isAnimated)
        updateAnimation(time);
}

TDLayer::Choice TDLayer::chooseAnimations(double time) const
{
    // Per target: the first animation active at `time` wins; until one is found, the inactive
    // one with the greatest start (the first of equal starts). No choice yet counts as minus
    // infinity, so a finished animation that began at 0 s still holds its end value.
    struct Slot
    {
        const TDDoubleAnimation *choice = nullptr;
        // Tracks inactive candidates alone; an active choice leaves it unchanged, because the
        // active flag already ends the search for that target.
        double start = -std::numeric_limits<double>::infinity();
        bool active = false;
    };
    Slot alpha, x1, x2, y1, y2;
    for (const TDDoubleAnimation &animation : m_animations) {
        const QString &target = animation.target();
        Slot *slot = target == u"alpha" ? &alpha
            : target == u"x1"           ? &x1
            : target == u"x2"           ? &x2
            : target == u"y1"           ? &y1
            : target == u"y2"           ? &y2
                                        : nullptr;
        // Unknown target names are skipped without an error. With alpha fades over 1 to 2 s and
        // 4.5 to 5.5 s, time 6 finds neither active, and the second wins because 4.5 is greater
        // than 1.
        if (!slot || slot->active)
            continue;
        if (animation.isActiveAt(time)) {
            slot->choice = &animation;
            slot->active = true;
        } else if (animation.startStamp() > slot->start) {
            slot->choice = &animation;
            slot->start = animation.startStamp();
        }
    }
    // The pointers lead into m_animations, so a Choice must not outlive a change to that vector.
    return Choice{alpha.choice, x1.choice, x2.choice, y1.choice, y2.choice};
}

void TDLayer::applyEdges(const Choice &choice, double time)
{
    // An edge without an animation falls back to the script value, not to the last position. With
    // a script rectangle from 0.2 to 0.6 and x1 animated to 0.4, x2 stays at 0.6 and the width
    // shrinks to 0.2; moving without resizing takes animations on both edges.
    const double x1 = choice.x1 ? choice.x1->valueAt(time) : m_initialPosition.x();
    const double x2 = choice.x2 ? choice.x2->valueAt(time) : m_initialPosition.x() + m_initialSize.width();
    const double y1 = choice.y1 ? choice.y1->valueAt(time) : m_initialPosition.y();
    const double y2 = choice.y2 ? choice.y2->valueAt(time) : m_initialPosition.y() + m_initialSize.height();
    m_position = QPointF(x1, y1);
    m_size = QSizeF(x2 - x1, y2 - y1);
}

void TDLayer::updateAnimation(double time)
{
    LayerNode *node = graphicLayer();
    // Without a node the current alpha, position and size also keep their old values.
    if (m_animations.empty() || !node)
        return;
    LayerTransaction transaction;
    const Choice choice = chooseAnimations(time);
    if (choice.alpha) {
        m_alpha = choice.alpha->valueAt(time);
        node->setOpacity(m_alpha);
        // The choice points into the vector's own storage, so the subtraction gives its index,
        // which is never the initial -1.
        const std::ptrdiff_t chosen = choice.alpha - m_animations.data();
        if (m_logsAlphaSteps && chosen != m_loggedAlphaAnimation) {
            m_loggedAlphaAnimation = chosen;
            SystemLog::format("animator alpha: %.2f, %.3f", time, m_alpha);
        }
    }
    if (choice.hasEdge()) {
        applyEdges(choice, time);
        node->setTransform(layoutTransform(m_position, m_size, m_sceneBounds.size()));
    }
}

void TDLayer::updateContent()
{
}

void TDLayer::updateLayout(double)
{
    if (LayerNode *node = graphicLayer()) {
        // The scene has just set the node's frame to the host's page rectangle; remembering it
        // here keeps edge animations in step with a host that was resized or changed.
        const QSizeF page = node->bounds().size();
        // The node's position is taken as its centre: at (200, 150) with a 400 by 300 page, the
        // origin comes out as (0, 0).
        m_sceneBounds = QRectF(node->position() - QPointF(page.width() / 2, page.height() / 2), page);
        LayerTransaction transaction;
        node->setOpacity(m_initialAlpha);
        node->setTransform(layoutTransform(m_initialPosition, m_initialSize, page));
    }
    // Done even without a node, so the fields match the script before one exists.
    m_position = m_initialPosition;
    m_size = m_initialSize;
    m_alpha = m_initialAlpha;
}

void TDLayer::parserDidStartElement(const QString &elementName, const XmlAttributes &attributes)
{
    const QString type = attributes.value(QStringLiteral("type"));
    if (elementName == u"anim") {
        if (type != u"linear" || !attributes.contains(QStringLiteral("target")))
            return;
        TDDoubleAnimation animation;
        animation.setStartStamp(NumberText::toDouble(attributes.value(QStringLiteral("start"))));
        animation.setStopStamp(NumberText::toDouble(attributes.value(QStringLiteral("end"))));
        animation.setFromValue(NumberText::toFloat(attributes.value(QStringLiteral("from"))));
        animation.setToValue(NumberText::toFloat(attributes.value(QStringLiteral("to"))));
        animation.setTarget(attributes.value(QStringLiteral("target")));
        m_animations.push_back(animation);
        // Without this flag, update would never reach the animation just added.
        m_isAnimated = true;
    } else if (elementName == u"effect") {
        if (type == u"map" && attributes.contains(QStringLiteral("alpha")))
            m_initialAlpha = NumberText::toFloat(attributes.value(QStringLiteral("alpha")));
    } else if (elementName == u"target") {
        if (type != u"rect")
            return;
        const float x1 = NumberText::toFloat(attributes.value(QStringLiteral("x1")));
        const float x2 = NumberText::toFloat(attributes.value(QStringLiteral("x2")));
        const float y1 = NumberText::toFloat(attributes.value(QStringLiteral("y1")));
        const float y2 = NumberText::toFloat(attributes.value(QStringLiteral("y2")));
        // Unchecked on purpose: x2 < x1 mirrors the content.
        m_initialPosition = QPointF(x1, y1);
        // From x1 = 0.25 and x2 = 0.75 the layer starts at 0.25 with width 0.5.
        m_initialSize = QSizeF(x2 - x1, y2 - y1);
    }
}

bool TDLayer::takeFace(const QImage &, const QRectF &, const TDFace &)
{
    return false;
}

bool TDLayer::takeVideoFrame(const QImage &)
{
    return false;
}

const std::vector<std::unique_ptr<TDLayer>> *TDLayer::hostedLayers() const
{
    return nullptr;
}

void TDLayer::createGraphicLayer(const QRectF &bounds)
{
    auto node = std::make_unique<LayerNode>();
    node->setDelegate(this);
    node->setFrame(bounds);
    // The node gets its delegate and frame before it is published to other threads.
    setGraphicLayer(std::move(node));
    m_sceneBounds = bounds;
}

SceneScriptLimits &TDLayer::scriptLimits()
{
    if (!m_scriptLimits)
        m_scriptLimits = std::make_shared<SceneScriptLimits>();
    return *m_scriptLimits;
}

void TDLayer::setGraphicLayer(std::unique_ptr<LayerNode> layer)
{
    // Published before the move below destroys the previous node, so a later read cannot return
    // the freed one.
    m_graphicLayerPointer.store(layer.get());
    m_graphicLayer = std::move(layer);
}

QTransform TDLayer::layoutTransform(const QPointF &position, const QSizeF &size, const QSizeF &pageSize)
{
    // Scale the page-sized content about the page centre, then move it so that its left edge
    // lies x * W from the page's left and its top edge y * H below the page's top (y up here).
    const double w = size.width();
    const double h = size.height();
    // With W = 400, x = 0.5 and w = 0.5, tx is (0.5 - 0.25) * 400 = 100: content scaled to 200
    // wide about the centre then covers 200 to 400. A mirrored full page, x = 1 and w = -1, gives
    // tx = 0 and flips in place.
    const double tx = (position.x() + (1.0 - w) / -2.0) * pageSize.width();
    const double ty = ((1.0 - position.y()) - h + (1.0 - h) / -2.0) * pageSize.height();
    return QTransform(w, 0, 0, h, tx, ty);
}

QRectF TDLayer::drawingBounds(const LayerNode *layer, const QPainter &context)
{
    if (layer)
        return layer->bounds();
    if (context.hasClipping())
        return context.clipBoundingRect();
    // Device pixels are mapped back into the painter's coordinates: an 800 by 600 device under a
    // scale of 2 gives 400 by 300.
    if (const QPaintDevice *device = context.device())
        return context.worldTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    return QRectF();
}
