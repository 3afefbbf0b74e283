#include "story/layers/TDTextLayer.h"

#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/NumberText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// 72 dots per inch, so that a font's point size is its size in pixels of the page.
constexpr int dotsPerMeter = 2835;
constexpr int layoutFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr double shrinkFactor = 0.9;
// The fitting loop gives up below this size or after this many measurements.
constexpr float smallestSize = 1.0f;
constexpr int maximumSteps = 100;
// A size of 0 asks the font lookup for its default size.
constexpr float defaultSize = 12.0f;
// The bitmap never grows beyond this many pages on either side, whatever the box.
constexpr double largestBox = 4.0;

QFont fontAt(const QString &family, float size)
{
    QFont font(family);
    // Unhinted, so measurements scale with the size and match the drawing.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPointSizeF(size);
    return font;
}
}

TDTextLayer::TDTextLayer(const XmlAttributes &attributes)
{
    setContent(attributes.value(QStringLiteral("content")));
    if (attributes.contains(QStringLiteral("font")))
        m_fontFamily = attributes.value(QStringLiteral("font"));
    m_fontSize = NumberText::toFloat(attributes.value(QStringLiteral("fontSize")));
    m_shadowEnabled = attributes.value(QStringLiteral("effect")) == u"shadow";
    if (attributes.contains(QStringLiteral("maxFontSize")))
        m_fontMaxSize = NumberText::toFloat(attributes.value(QStringLiteral("maxFontSize")));
    m_autoAdjustEnabled = std::trunc(NumberText::toDouble(attributes.value(QStringLiteral("autoFontSize")))) != 0.0;
    if (attributes.contains(QStringLiteral("color")))
        m_textColor = colorFromText(attributes.value(QStringLiteral("color")));
}

TDTextLayer::~TDTextLayer() = default;

QColor TDTextLayer::colorFromText(const QString &text)
{
    if (text == u"0")
        return QColor(0, 0, 0, 255);
    const std::uint32_t v = NumberText::hexToUInt32(text);
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, (v >> 24) & 0xFF);
}

void TDTextLayer::setContent(const QString &content)
{
    m_content = content;
    estimateFontSize();
    renderText();
}

void TDTextLayer::estimateFontSize()
{
    if (m_autoAdjustEnabled)
        m_fontSize = m_fontMaxSize;
}

void TDTextLayer::renderText()
{
    LayerNode *node = graphicLayer();
    if (!node)
        return;
    m_textImage = QImage();
    m_renderedFontSize = 0.0;

    const QSizeF frame = node->frame().size();
    const QSizeF box = initialSize();
    const double width = std::min(box.width() * frame.width(), largestBox * frame.width());
    const double height = std::min(box.height() * frame.height(), largestBox * frame.height());
    if (!(width >= 1.0 && height >= 1.0))
        return; // a box under one pixel holds nothing
    // Whole pixels, truncated; a box that is a whole number of pixels but for the rounding of
    // its fractions (0.9 - 0.1 of 640) keeps that number.
    QImage image(static_cast<int>(width + 1e-3), static_cast<int>(height + 1e-3), QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::transparent);
    m_textImage = image;

    float size = static_cast<float>(m_fontSize * frame.height());
    if (size == 0.0f)
        size = defaultSize;
    if (!(size >= smallestSize) || !std::isfinite(size) || m_content.isEmpty())
        return;
    // A line is at least as tall as its point size, so sizes above the box's height cannot fit:
    // step past them without measuring, keeping the sizes on the same 0.9 ladder.
    while (size > height)
        size = static_cast<float>(size * shrinkFactor);

    const QRectF limit(0, 0, width, height);
    QFont font = fontAt(m_fontFamily, size);
    QRectF measured = QFontMetricsF(font, &m_textImage).boundingRect(limit, layoutFlags, m_content);
    int steps = 0;
    while (measured.width() > width || measured.height() > height) {
        size = static_cast<float>(size * shrinkFactor);
        if (size < smallestSize || ++steps > maximumSteps)
            return; // too small to read: the bitmap stays transparent
        font = fontAt(m_fontFamily, size);
        measured = QFontMetricsF(font, &m_textImage).boundingRect(limit, layoutFlags, m_content);
    }

    // Each line is centred across the box and the block of lines between top and bottom.
    const QRectF text(0, (height - measured.height()) / 2, width, measured.height());
    QPainter painter(&m_textImage);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    if (m_shadowEnabled) {
        // The black copy lies a tenth of the size towards the top of the page.
        painter.setPen(Qt::black);
        painter.drawText(text.translated(0, -0.1 * size), layoutFlags, m_content);
    }
    painter.setPen(m_textColor);
    painter.drawText(text, layoutFlags, m_content);
    m_renderedFontSize = size;
}

void TDTextLayer::updateLayout(double time)
{
    TDLayer::updateLayout(time);
    // The node covers the whole page; the box applies when the bitmap is drawn.
    if (LayerNode *node = graphicLayer()) {
        LayerTransaction transaction;
        node->setTransform(QTransform());
    }
    renderText();
}

void TDTextLayer::updateAnimation(double time)
{
    LayerNode *node = graphicLayer();
    if (animations().empty() || !node)
        return;
    LayerTransaction transaction;
    const Choice choice = chooseAnimations(time);
    if (choice.alpha) {
        setAlpha(choice.alpha->valueAt(time));
        node->setOpacity(alpha());
    }
    if (!choice.hasEdge())
        return;
    applyEdges(choice, time);
    node->setNeedsDisplay();
}

void TDTextLayer::drawLayer(LayerNode *layer, QPainter &context)
{
    if (m_textImage.isNull())
        return;
    const QRectF b = drawingBounds(layer, context);
    const QPointF at = position();
    const QSizeF box = size();
    // The script counts y down from the top; the drawing counts it up from the bottom.
    const QRectF target(b.left() + at.x() * b.width(), b.top() + (1.0 - at.y() - box.height()) * b.height(),
                        box.width() * b.width(), box.height() * b.height());
    LayerRenderer::drawImage(context, target, m_textImage);
}
