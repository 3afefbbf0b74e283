/*
 * Hands work to the application object's thread through Qt's event queue, or runs it on the
 * calling thread when no application object exists.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

bool MainThread::isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void MainThread::post(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void MainThread::invokeAndWait(std::function<void()> work)
{
    // A blocking queued call to one's own thread would deadlock. This check also covers a missing
    // application, so instance() below is not null.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::BlockingQueuedConnection);
}
