/*
 * Keeps a layer tree the size of the widget and fits the 4:3 page into it, for subclasses to
 * paint.
 */
#include "recording/views/TDPageView.h"

#include "platform/layertree/LayerRenderer.h"
#include "story/scenes/SceneNodes.h"
#include "story/scenes/TDRecordScene.h"

TDPageView::TDPageView(QWidget *parent)
    : QWidget(parent)
{
    // Tells Qt that painting covers the whole widget, so the background is not cleared first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_root.setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
}

QRectF TDPageView::contentBounds() const
{
    const double w = width(), h = height();
    if (w <= 0 || h <= 0)
        return QRectF();
    // A 1000 by 600 view is wider than 4:3, so the page is 800 wide at x 100; a 600 by 600 view
    // gets a page 450 high at y 75.
    if (w / h > 4.0 / 3.0)
        return QRectF(float((w - h * 4 / 3) / 2), 0, float(h * 4 / 3), float(h));
    return QRectF(0, float((h - w * 3 / 4) / 2), float(w), float(w * 3 / 4));
}

QImage TDPageView::renderPage() const
{
    return LayerRenderer::image(m_root, Qt::black);
}

void TDPageView::attachPage(TDRecordScene &page)
{
    const QRectF content = contentBounds();
    SceneNodes::attach(page, m_root, content);
    page.updateLayout(0, content);
}

void TDPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_root.setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
}
