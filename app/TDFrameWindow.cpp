#include "app/TDFrameWindow.h"

#include "app/TDPanelKeys.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

TDFrameWindow::TDFrameWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    TDPanelKeys::install(this);
}

TDFrameWindow::~TDFrameWindow()
{
    if (m_isDisabled)
        qApp->removeEventFilter(this);
}

void TDFrameWindow::setIsDisabled(bool disabled)
{
    if (disabled == m_isDisabled)
        return;
    m_isDisabled = disabled;
    // The filter sits on the application, so children's events are caught before they
    // reach the control under the pointer or the focus.
    if (disabled)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TDFrameWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    return true;
}

QRect TDFrameWindow::placedFrame(QSize size, const QRect &screen)
{
    const int x = screen.x() + (screen.width() - size.width()) / 2;
    // The rule puts the window's bottom edge (H - h) / 2 + H / 8 above the screen's bottom;
    // with y pointing down that is its top edge (H - h) / 2 - H / 8 below the screen's top.
    const int y = screen.y() + (screen.height() - size.height()) / 2 - screen.height() / 8;
    return QRect(QPoint(x, y), size);
}

QRect TDFrameWindow::centredFrame(QSize size, const QRect &screen)
{
    return QRect(QPoint(screen.x() + screen.width() / 2 - size.width() / 2,
                        screen.y() + screen.height() / 2 - size.height() / 2),
                 size);
}

void TDFrameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, QColor(0xfb, 0xf8, 0xf0));
    ground.setColorAt(1, QColor(0xee, 0xe7, 0xd6));
    painter.fillPath(sheet, ground);
    painter.setPen(QPen(QColor(0x2b, 0x3a, 0x55, 90), 1.5));
    painter.drawPath(sheet);
}
