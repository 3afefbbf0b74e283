/*
 * Turns one window's activate, resize and close events into optional callbacks, and sends Ctrl+Q,
 * or a close without a callback, to one program-wide handler. Until that handler is set, a request
 * does nothing.
 */
#include "app/TDWindowEvents.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

TDWindowEvents::TDWindowEvents(QWidget *window, QObject *owner)
    : QObject(owner)
    , m_window(window)
{
    window->installEventFilter(this);
    // Ctrl+Q from any of the program's windows.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    QObject::connect(quit, &QShortcut::activated, this, [] { TDTermination::request(); });
}

bool TDWindowEvents::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (didBecomeKey)
            didBecomeKey();
        break;
    case QEvent::Resize:
        if (didResize)
            didResize();
        break;
    case QEvent::Close:
        // Only a close from the window system is held back and handed on; a close() called in code
        // goes through to the window.
        if (event->spontaneous()) {
            event->ignore();
            if (closeRequested)
                closeRequested();
            else
                TDTermination::request();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

namespace {
// Built on first use, so a handler can be set even during static initialisation.
std::function<void()> &handler()
{
    static std::function<void()> installed;
    return installed;
}
}

void TDTermination::setHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void TDTermination::request()
{
    if (handler())
        handler()();
}
