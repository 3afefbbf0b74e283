#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Tells when cameras or microphones may have come or gone: the device folders (/dev for
// video nodes, /dev/snd for sound cards, /dev/v4l/by-id for the cameras' stable names) change
// when one is plugged in or out. Listing the devices opens every node and the sound system's
// configuration, so it is done on this signal rather than on a clock. A burst of changes (a
// node, then its links) is told once, kSettleMilliseconds after the last.
class CaptureDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSettleMilliseconds = 300;

    explicit CaptureDeviceWatcher(QObject *parent = nullptr);
    // The folders watched; those that do not exist now are looked for again with each change.
    void setFolders(const QStringList &folders);
    QStringList folders() const { return m_folders; }

signals:
    void devicesChanged();

private:
    void watchExisting();

    QStringList m_folders;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
