/*
 * Filters events for the whole application to catch a press that falls on a freshly shown window
 * as the tail of a double click. Show events stamp each window with the time on a shared clock,
 * and a press that goes through records its window, time and place. The next press is compared
 * with that record and dropped if it fits, and m_droppedWindow then makes the matching release go
 * the same way. The filter lasts from the constructor to the destructor.
 */
#include "app/TDClickGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace {

QElapsedTimer &guardClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

const char *const kShownAt = "tandrelShownAt";

}

TDClickGuard::TDClickGuard(QObject *parent)
    : QObject(parent)
{
    // Starts the clock before any event is seen, so that Show stamps and press times count from
    // one origin.
    guardClock();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TDClickGuard::~TDClickGuard()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TDClickGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Only the system's windows: mouse events reach them before any widget inside.
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::Show:
        window->setProperty(kShownAt, guardClock().elapsed());
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Menus and pop-ups open under the pointer on purpose.
        if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return false;
        const qint64 now = guardClock().elapsed();
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        // Invalid for a window whose Show was never seen by this filter; its presses then go
        // through.
        const QVariant shownAt = window->property(kShownAt);
        // What the system would take for the second click of a double click: soon after and
        // where the first one was.
        const bool replaced = m_pressedWindow && m_pressedWindow != window && shownAt.isValid()
            && shownAt.toLongLong() >= m_pressedAt
            && now - m_pressedAt < QGuiApplication::styleHints()->mouseDoubleClickInterval()
            && (at - m_pressedPoint).manhattanLength() <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
        // With an interval of 400 ms, a press at 1000, another window shown at 1100 and a press on
        // it at 1300 at the same point gives 300 < 400, so it is dropped.
        if (replaced) {
            m_droppedWindow = window;
            return true;
        }
        // A double-click event that goes through leaves the record at the press before it.
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressedWindow = window;
            m_pressedAt = now;
            m_pressedPoint = at;
        }
        m_droppedWindow = nullptr;
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (m_droppedWindow == window) {
            // buttons() holds what is still down after this release, so with two buttons held both
            // releases are swallowed before the mark is cleared.
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
                m_droppedWindow = nullptr;
            return true;
        }
        return false;
    default:
        return false;
    }
}
