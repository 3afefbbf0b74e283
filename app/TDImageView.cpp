/*
 * Moves the surrounding window when the picture is dragged with the left button. The window system
 * is asked to do the move first; if it declines, the grab offset taken at the press drives the
 * moves by hand.
 */
#include "app/TDImageView.h"

#include <QMouseEvent>
#include <QWindow>

TDImageView::TDImageView(QWidget *parent)
    : QLabel(parent)
{
}

void TDImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QLabel::mousePressEvent(event);
    QWidget *top = window();
    // The window manager's own move keeps the drag smooth where it offers one.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        m_dragging = false;
        return;
    }
    m_grab = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    m_dragging = true;
}

void TDImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return QLabel::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - m_grab);
}
