#pragma once

#include "story/layers/TDLayer.h"

#include <QColor>
#include <QImage>
#include <QString>

// A piece of text on a page (a dedication, a credit line, the page text of a layout), rendered
// once into a bitmap the size of the layer's script box with the largest font size at which it
// fits, centred, optionally shadowed. Drawing scales that bitmap into the current box, so
// animating the box never renders the text again. Sizes are in points on a 72 dpi bitmap, so
// one point is one pixel of the page.
class TDTextLayer : public TDLayer
{
public:
    // From the attributes of the script's `layer` element: "content", "font", "fontSize",
    // "effect", "maxFontSize", "autoFontSize", "color".
    explicit TDTextLayer(const XmlAttributes &attributes = {});
    ~TDTextLayer() override;

    // Stores the text, estimates the starting size and renders it again.
    void setContent(const QString &content);
    // With the automatic size on, the starting size becomes the maximum.
    void estimateFontSize();
    // Renders the content into a new textImage; nothing without a node.
    void renderText();
    // The script box and alpha, the node over the whole page, and the text rendered anew.
    void updateLayout(double time) override;
    // Moves the box and fades; never renders the text.
    void updateAnimation(double time) override;
    void drawLayer(LayerNode *layer, QPainter &context) override;

    // The script's "color": "0" is opaque black, anything else 0xAARRGGBB in hexadecimal with
    // or without "0x" (so six digits are fully transparent).
    static QColor colorFromText(const QString &text);

    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &family) { m_fontFamily = family; }
    // Fractions of the page height.
    float fontSize() const { return m_fontSize; }
    void setFontSize(float size) { m_fontSize = size; }
    QString content() const { return m_content; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    bool autoAdjustEnabled() const { return m_autoAdjustEnabled; }
    void setAutoAdjustEnabled(bool enabled) { m_autoAdjustEnabled = enabled; }
    float fontMaxSize() const { return m_fontMaxSize; }
    void setFontMaxSize(float size) { m_fontMaxSize = size; }
    bool shadowEnabled() const { return m_shadowEnabled; }
    void setShadowEnabled(bool enabled) { m_shadowEnabled = enabled; }
    // Null until the first render, and when the box is under one pixel.
    QImage textImage() const { return m_textImage; }
    void setTextImage(const QImage &image) { m_textImage = image; }
    // The point size the last render drew at; 0 when it drew nothing.
    double renderedFontSize() const { return m_renderedFontSize; }

private:
    QString m_fontFamily = QStringLiteral("Arial");
    float m_fontSize = 0.0f;
    QString m_content;
    QColor m_textColor = Qt::white;
    bool m_autoAdjustEnabled = false;
    float m_fontMaxSize = 0.1f;
    bool m_shadowEnabled = false;
    QImage m_textImage;
    double m_renderedFontSize = 0.0;
};
