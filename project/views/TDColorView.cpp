#include "project/views/TDColorView.h"

#include <QPainter>

TDColorView::TDColorView(QWidget *parent)
    : QWidget(parent)
{
}

void TDColorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void TDColorView::paintEvent(QPaintEvent *)
{
    // The whole bounds, not only the part to redraw, as subclasses draw over a full ground.
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
}
