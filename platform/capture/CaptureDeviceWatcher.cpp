/*
 * Turns a change in any watched device folder into one delayed devicesChanged signal. Each
 * directory change first picks up folders that have since appeared, then starts the settle timer,
 * whose timeout is the signal.
 */
#include "platform/capture/CaptureDeviceWatcher.h"

#include <QFileInfo>

CaptureDeviceWatcher::CaptureDeviceWatcher(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &CaptureDeviceWatcher::devicesChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A first camera brings /dev/v4l/by-id with it.
        watchExisting();
        // Starting a timer that already runs restarts it, so only the last change of a burst is
        // told.
        m_settle.start();
    });
    setFolders({QStringLiteral("/dev"), QStringLiteral("/dev/snd"), QStringLiteral("/dev/v4l/by-id")});
}

void CaptureDeviceWatcher::setFolders(const QStringList &folders)
{
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_folders = folders;
    watchExisting();
}

void CaptureDeviceWatcher::watchExisting()
{
    const QStringList watched = m_watcher.directories();
    for (const QString &folder : m_folders)
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
}
