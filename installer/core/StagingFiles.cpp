#include "installer/core/StagingFiles.h"

#include "installer/core/DiskError.h"
#include "platform/SystemLog.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace StagingFiles {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}

QString child(const QString &folder, const std::string &name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
}

[[noreturn]] void failed(const QString &action, const QString &path)
{
    throw DiskError(errno, action, path);
}

Folder Folder::open(const std::string &name) const
{
    const QString where = child(path, name);
    FileDescriptor sub(::openat(fd.get(), name.c_str(), kFolderFlags));
    if (!sub.isOpen())
        failed(QStringLiteral("Cannot open"), where);
    return {std::move(sub), where};
}

std::vector<std::string> entriesOf(const Folder &folder)
{
    DIR *dir = nullptr;
    const int copy = ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy >= 0 && !(dir = ::fdopendir(copy)))
        ::close(copy);
    if (!dir)
        failed(QStringLiteral("Cannot list"), folder.path);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error) {
        errno = error;
        failed(QStringLiteral("Cannot list"), folder.path);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entry itself, not what a link points to; false when there is none.
bool statAt(const Folder &folder, const std::string &name, struct stat *info)
{
    if (::fstatat(folder.fd.get(), name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        failed(QStringLiteral("Cannot read"), child(folder.path, name));
    return false;
}

// Removes a tree without following links, holding one descriptor at a time so that no depth of
// folders can exhaust them, and never crossing into another file system mounted inside it.
bool removeTree(int parentFd, const std::string &name)
{
    struct stat info;
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parentFd, name.c_str(), 0) == 0;
    const dev_t device = info.st_dev;
    std::vector<std::string> below; // the folders entered below the tree's root
    FileDescriptor fd(::openat(parentFd, name.c_str(), kFolderFlags));
    while (fd.isOpen()) {
        // A folder stored without write permission could not be emptied otherwise.
        ::fchmod(fd.get(), 0700);
        DIR *dir = nullptr;
        const int copy = ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (copy >= 0 && !(dir = ::fdopendir(copy)))
            ::close(copy);
        if (!dir)
            return false;
        std::string subfolder;
        bool clean = true;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string entryName(entry->d_name);
            struct stat entryInfo;
            if (entryName == "." || entryName == ".."
                || ::fstatat(fd.get(), entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(entryInfo.st_mode))
                clean = ::unlinkat(fd.get(), entry->d_name, 0) == 0 && clean;
            else if (entryInfo.st_dev != device)
                clean = false;
            else if (subfolder.empty())
                subfolder = entryName;
        }
        ::closedir(dir);
        if (!clean)
            return false;
        if (!subfolder.empty()) {
            fd.reset(::openat(fd.get(), subfolder.c_str(), kFolderFlags));
            below.push_back(subfolder);
            continue;
        }
        if (below.empty())
            break;
        FileDescriptor up(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!up.isOpen() || ::unlinkat(up.get(), below.back().c_str(), AT_REMOVEDIR) != 0)
            return false;
        below.pop_back();
        fd = std::move(up);
    }
    return fd.isOpen() && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

// Never replaces: an entry that appeared meanwhile is not lost.
int moveIn(int fromFd, const std::string &name, int toFd)
{
    const int moved = ::renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)
        return ::renameat(fromFd, name.c_str(), toFd, name.c_str());
    return moved;
}

bool exists(const Folder &folder, const std::string &name)
{
    struct stat info;
    return statAt(folder, name, &info);
}

// One entry into place: the installed one aside, the staged one in.
void layIn(const Folder &stories, const Folder &combined, const Folder &aside, const std::string &name)
{
    SystemLog::format("Moving %s into place", qUtf8Printable(child(stories.path, name)));
    if (exists(stories, name) && moveIn(stories.fd.get(), name, aside.fd.get()) != 0)
        failed(QStringLiteral("Cannot replace"), child(stories.path, name));
    if (moveIn(combined.fd.get(), name, stories.fd.get()) != 0)
        failed(QStringLiteral("Cannot install"), child(stories.path, name));
}

// Undoes layIn from wherever it stopped, read from where the entries are: a staged entry
// missing from the staging folder is the one in the stories folder. False when something could
// not be put back; the staging folder then holds it and must stay.
bool takeBack(const Folder &stories, const Folder &combined, const Folder &aside, const std::vector<std::string> &names)
{
    bool whole = true;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        try {
            if (!exists(combined, *name) && exists(stories, *name)
                && moveIn(stories.fd.get(), *name, combined.fd.get()) != 0)
                failed(QStringLiteral("Cannot take back"), child(stories.path, *name));
            if (exists(aside, *name) && moveIn(aside.fd.get(), *name, stories.fd.get()) != 0)
                failed(QStringLiteral("Cannot put back"), child(stories.path, *name));
        } catch (const DiskError &error) {
            SystemLog::format("%s", error.what());
            whole = false;
        }
    }
    return whole;
}

// The names a commit lays in, written before its first rename, so that a run killed among the
// renames can be undone by the next one.
void writeJournal(const Folder &staging, const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + '\0';
    const FileDescriptor out(::openat(staging.fd.get(), kJournalName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.isOpen() || ::write(out.get(), text.data(), text.size()) != ssize_t(text.size()))
        failed(QStringLiteral("Cannot write"), child(staging.path, kJournalName));
}

// Puts back what a killed run's commit had laid in; true when the staging folder may go.
bool undoDeadCommit(const Folder &stories, const std::string &stagingName)
{
    const Folder staging = stories.open(stagingName);
    const FileDescriptor in(::openat(staging.fd.get(), kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.isOpen())
        return errno == ENOENT; // it never began laying anything in
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(in.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    std::vector<std::string> names;
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        names.push_back(text.substr(start, end - start));
    SystemLog::format("Putting back what a killed run began to install into %s", qUtf8Printable(stories.path));
    return takeBack(stories, staging.open(kCombinedName), staging.open(kAsideName), names);
}


} // namespace StagingFiles
