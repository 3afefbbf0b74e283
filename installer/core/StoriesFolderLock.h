#pragma once

#include "installer/core/FileDescriptor.h"

#include <QString>

// The hold on the stories folder that every installer run takes, and that Tandrel takes before
// it reads the folder. While one holds it no other installs; whoever takes it first finishes
// what a dead installation left: what it had begun to lay in is put back and its staging
// folder removed. So a reader that holds it never sees a story half-installed.
class StoriesFolderLock
{
public:
    // Waits for a holder for up to maxWaitMs, or for as long as it takes when negative. A
    // missing stories folder is neither taken nor made.
    explicit StoriesFolderLock(const QString &storiesFolder, int maxWaitMs = -1);
    ~StoriesFolderLock() = default; // closing the folder lets the next one in
    StoriesFolderLock(const StoriesFolderLock &) = delete;
    StoriesFolderLock &operator=(const StoriesFolderLock &) = delete;

    // The stories folder could be opened; else openError() says why (an errno).
    bool isOpen() const { return m_folderFd.isOpen(); }
    int openError() const { return m_openError; }
    // This hold is the only one; false after a wait that ran out or a lock the disk refused.
    bool isLocked() const { return m_locked; }
    int folderFd() const { return m_folderFd.get(); }
    const QString &folder() const { return m_folder; }

private:
    void removeLeftovers();

    QString m_folder;
    FileDescriptor m_folderFd;
    int m_openError = 0;
    bool m_locked = false;
};
