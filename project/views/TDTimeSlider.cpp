#include "project/views/TDTimeSlider.h"

#include <QEvent>

TDTimeSlider::TDTimeSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    connect(this, &QSlider::sliderReleased, this, [this] { m_editing = false; });
}

bool TDTimeSlider::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_editing = true;
        break;
    // The drag also ends when no release reaches the slider: the grab is taken away, the
    // window loses the pointer, or the slider goes.
    case QEvent::MouseButtonRelease:
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::EnabledChange:
        m_editing = false;
        break;
    default:
        break;
    }
    return QSlider::event(event);
}
