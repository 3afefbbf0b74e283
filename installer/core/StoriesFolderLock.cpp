/*
 * Takes an exclusive flock on the stories folder and, once it is held, clears away what earlier
 * runs left. The constructor reports failure through its fields instead of throwing: m_openError
 * when the folder cannot be opened, m_locked false when the lock is not obtained. In both cases
 * nothing is swept, since a staging folder might then belong to a run still at work.
 */
#include "installer/core/StoriesFolderLock.h"

#include "installer/core/DiskError.h"
#include "installer/core/StagingFiles.h"
#include "platform/SystemLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

using namespace StagingFiles;

StoriesFolderLock::StoriesFolderLock(const QString &storiesFolder, int maxWaitMs)
    : m_folder(storiesFolder)
{
    // The stories folder itself may be a link to another disk: that link is followed, none inside.
    m_folderFd.reset(::open(QFile::encodeName(storiesFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folderFd.isOpen()) {
        m_openError = errno;
        return;
    }
    // Tried without blocking first, so that a wait is logged before it begins.
    int locked = ::flock(m_folderFd.get(), LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
        SystemLog::format("An installation is under way in %s; waiting for it to finish", qUtf8Printable(storiesFolder));
        // A negative limit waits for as long as it takes, and a signal only restarts the wait.
        if (maxWaitMs < 0) {
            while ((locked = ::flock(m_folderFd.get(), LOCK_EX)) != 0 && errno == EINTR) {
            }
        } else {
            QElapsedTimer waited;
            waited.start();
            // The lock is tried before the time is checked: a limit of 0 still gets one more try,
            // and 120 tries at about 0, 50, 100 and 150 ms before giving up.
            while ((locked = ::flock(m_folderFd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK
                   && waited.elapsed() < maxWaitMs)
                QThread::msleep(50);
        }
    }
    m_locked = locked == 0;
    if (!m_locked) {
        SystemLog::format("Cannot lock %s (%s); staging folders of other runs are left alone",
                          qUtf8Printable(storiesFolder),
                          errno == EWOULDBLOCK ? "another installation still holds it" : qUtf8Printable(DiskError::cause(errno)));
        return;
    }
    removeLeftovers();
}

// Only called while holding the stories folder, so every staging folder there is a dead run's.
void StoriesFolderLock::removeLeftovers()
{
    const auto sweep = [](int fd, const QString &path, const std::string &namePrefix) {
        std::vector<std::string> names;
        try {
            // Folder closes the descriptor it owns, so it gets a duplicate; closing that does not
            // release the flock while m_folderFd stays open.
            names = entriesOf(Folder{FileDescriptor(::dup(fd)), path});
        } catch (const DiskError &error) {
            SystemLog::format("%s", error.what());
            return;
        }
        const Folder folder{FileDescriptor(::dup(fd)), path};
        for (const std::string &name : names) {
            if (name.compare(0, namePrefix.size(), namePrefix) != 0)
                continue;
            bool undone = true;
            try {
                // Only folders with the current prefix are checked for a journal. The undo must
                // come before removeTree, because the staging folder may hold the sole copy of a
                // replaced story.
                undone = namePrefix != kPrefix || undoDeadCommit(folder, name);
            } catch (const DiskError &error) {
                SystemLog::format("%s", error.what());
                undone = false;
            }
            if (!undone) {
                SystemLog::format("Keeping %s: it holds stories that could not be put back", qUtf8Printable(child(path, name)));
                continue;
            }
            const bool removed = removeTree(fd, name);
            SystemLog::format("%s staging left by an earlier run: %s", removed ? "Removed" : "Cannot remove",
                              qUtf8Printable(child(path, name)));
        }
    };
    sweep(m_folderFd.get(), m_folder, kPrefix);
    // The parent of the path as given: where the stories folder is a link, this is the folder
    // holding the link, not its target's parent.
    const QString holder = QFileInfo(m_folder).absolutePath();
    const FileDescriptor outer(::open(QFile::encodeName(holder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (outer.isOpen())
        sweep(outer.get(), holder, kOldPrefix);
}
