/*
 * Starts, ends and queries modal runs, keeping the state in the window itself: visible and
 * application-modal means running. The callers hold no session object.
 */
#include "app/TDModalSession.h"

#include <QWidget>

void TDModalSession::begin(QWidget *window)
{
    if (!window)
        return;
    // A visible window is hidden first so that the new modality takes effect; one already modal
    // stays up without flicker.
    if (window->isVisible() && window->windowModality() != Qt::ApplicationModal)
        window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
}

void TDModalSession::end(QWidget *window)
{
    if (!window)
        return;
    window->hide();
    window->setWindowModality(Qt::NonModal);
}

void TDModalSession::leave(QWidget *window)
{
    if (!window || window->windowModality() == Qt::NonModal)
        return;
    const bool shown = window->isVisible();
    // A window already hidden only loses its modality and is not brought up.
    if (shown)
        window->hide();
    window->setWindowModality(Qt::NonModal);
    if (shown)
        window->show();
}

bool TDModalSession::isRunning(const QWidget *window)
{
    return window && window->isVisible() && window->windowModality() == Qt::ApplicationModal;
}
