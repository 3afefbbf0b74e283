#include "installer/StagingArea.h"

#include "installer/DiskError.h"
#include "installer/FileDescriptor.h"
#include "installer/TDPackageRejected.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char prefix[] = ".shelver-staging-";
// Earlier versions staged beside the stories folder, under this prefix.
constexpr char oldPrefix[] = ".staging-";
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString child(const QString &folder, const std::string &name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
}

[[noreturn]] void failed(const QString &action, const QString &path)
{
    throw DiskError(errno, action, path);
}

// A folder reached by descriptor, never through a link, with its path for messages.
struct Folder
{
    FileDescriptor fd;
    QString path;

    Folder open(const std::string &name) const
    {
        const QString where = child(path, name);
        FileDescriptor sub(::openat(fd.get(), name.c_str(), folderFlags));
        if (!sub.isOpen())
            failed(QStringLiteral("Cannot open"), where);
        return {std::move(sub), where};
    }
};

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

QString relativeChild(const QString &relative, const std::string &name)
{
    return relative.isEmpty() ? QFile::decodeName(QByteArray::fromStdString(name)) : child(relative, name);
}

// whose: "the installed" or "the package's"
[[noreturn]] void rejectReplacingFolder(const QString &relative, const char *whose)
{
    throw TDPackageRejected(QStringLiteral("The story package's file \"%1\" would replace %2 folder of that name.")
                                .arg(relative, QLatin1String(whose))
                                .toStdString());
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
    FileDescriptor fd(::openat(parentFd, name.c_str(), folderFlags));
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
            fd.reset(::openat(fd.get(), subfolder.c_str(), folderFlags));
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

void copyFile(const Folder &from, const Folder &to, const std::string &name, mode_t mode)
{
    const QString target = child(to.path, name);
    const FileDescriptor in(::openat(from.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        failed(QStringLiteral("Cannot read"), child(from.path, name));
    const FileDescriptor out(
        ::openat(to.fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (!out.isOpen())
        failed(QStringLiteral("Cannot write"), target);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed(QStringLiteral("Cannot read"), child(from.path, name));
        if (got == 0)
            return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                failed(QStringLiteral("Cannot write"), target);
            done += put;
        }
    }
}

void carryAll(const Folder &installed, const Folder &staged, const QString &relative);

// Gives the staged tree what the installed one holds beyond it, so that the staged tree can
// replace the installed one whole. Files are linked where the disk allows it, so the installed
// tree stays as it is and nothing is written twice.
void carryEntry(const Folder &installed, const Folder &staged, const std::string &name, const struct stat &info,
                const QString &relative)
{
    const QString target = child(staged.path, name);
    if (S_ISDIR(info.st_mode)) {
        if (::mkdirat(staged.fd.get(), name.c_str(), 0700) != 0)
            failed(QStringLiteral("Cannot make"), target);
        carryAll(installed.open(name), staged.open(name), relative);
        if (::fchmodat(staged.fd.get(), name.c_str(), info.st_mode & 07777, 0) != 0)
            failed(QStringLiteral("Cannot set the permissions of"), target);
        return;
    }
    if (::linkat(installed.fd.get(), name.c_str(), staged.fd.get(), name.c_str(), 0) == 0)
        return;
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP)
        failed(QStringLiteral("Cannot write"), target);
    if (S_ISREG(info.st_mode)) {
        copyFile(installed, staged, name, info.st_mode);
    } else if (S_ISLNK(info.st_mode)) {
        std::string link(size_t(info.st_size) + 1, '\0');
        const ssize_t size = ::readlinkat(installed.fd.get(), name.c_str(), link.data(), link.size());
        if (size < 0 || size_t(size) >= link.size())
            failed(QStringLiteral("Cannot read"), child(installed.path, name));
        link.resize(size_t(size));
        if (::symlinkat(link.c_str(), staged.fd.get(), name.c_str()) != 0)
            failed(QStringLiteral("Cannot write"), target);
    } else {
        SystemLog::format("Not keeping %s: a special file this disk cannot link", qUtf8Printable(child(installed.path, name)));
    }
}

// installed is merged under staged: staged entries win, folders on both sides merge, and a
// staged file never takes the place of an installed folder.
void carryAll(const Folder &installed, const Folder &staged, const QString &relative)
{
    for (const std::string &name : entriesOf(installed)) {
        const QString path = relativeChild(relative, name);
        struct stat old;
        struct stat fresh;
        if (!statAt(installed, name, &old))
            continue;
        if (!statAt(staged, name, &fresh)) {
            carryEntry(installed, staged, name, old, path);
        } else if (S_ISDIR(old.st_mode)) {
            if (!S_ISDIR(fresh.st_mode))
                rejectReplacingFolder(path, "the installed");
            carryAll(installed.open(name), staged.open(name), path);
        }
    }
}

// Moves a later stage over an earlier one, as unpacking it over the first would have left it.
void moveOver(const Folder &from, const Folder &into, const QString &relative)
{
    for (const std::string &name : entriesOf(from)) {
        const QString path = relativeChild(relative, name);
        struct stat staged;
        struct stat there;
        if (!statAt(from, name, &staged))
            continue;
        if (statAt(into, name, &there)) {
            if (S_ISDIR(there.st_mode)) {
                if (!S_ISDIR(staged.st_mode))
                    rejectReplacingFolder(path, "the package's");
                moveOver(from.open(name), into.open(name), path);
                continue;
            }
            if (::unlinkat(into.fd.get(), name.c_str(), 0) != 0)
                failed(QStringLiteral("Cannot replace"), child(into.path, name));
        }
        if (::renameat(from.fd.get(), name.c_str(), into.fd.get(), name.c_str()) != 0)
            failed(QStringLiteral("Cannot move"), child(from.path, name));
    }
}

bool isStoryXml(const std::string &name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Never replaces: an entry that appeared meanwhile is not lost.
int moveIn(int fromFd, const std::string &name, int toFd)
{
    const int moved = ::renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)
        return ::renameat(fromFd, name.c_str(), toFd, name.c_str());
    return moved;
}

constexpr char journalName[] = "journal";
constexpr char asideName[] = "aside";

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
    const FileDescriptor out(::openat(staging.fd.get(), journalName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.isOpen() || ::write(out.get(), text.data(), text.size()) != ssize_t(text.size()))
        failed(QStringLiteral("Cannot write"), child(staging.path, journalName));
}

// Puts back what a killed run's commit had laid in; true when the staging folder may go.
bool undoDeadCommit(const Folder &stories, const std::string &stagingName)
{
    const Folder staging = stories.open(stagingName);
    const FileDescriptor in(::openat(staging.fd.get(), journalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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
    return takeBack(stories, staging.open("0"), staging.open(asideName), names);
}

} // namespace

const char *StagingArea::stagingPrefix()
{
    return prefix;
}

StagingArea::StagingArea(const QString &storiesFolder)
    : mFolder(storiesFolder)
{
    // The stories folder itself may be a link to another disk: that link is followed, none inside.
    mFolderFd.reset(::open(QFile::encodeName(storiesFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!mFolderFd.isOpen())
        failed(QStringLiteral("Cannot open the stories folder"), storiesFolder);
    int locked = ::flock(mFolderFd.get(), LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
        SystemLog::format("Another Shelver is installing into %s; waiting for it to finish", qUtf8Printable(storiesFolder));
        while ((locked = ::flock(mFolderFd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    mLocked = locked == 0;
    if (!mLocked)
        SystemLog::format("Cannot lock %s (%s); staging folders of other runs are left alone",
                          qUtf8Printable(storiesFolder), qUtf8Printable(DiskError::cause(errno)));
    try {
        if (mLocked)
            removeLeftovers();
        for (int attempt = 0; mStagingName.isEmpty(); ++attempt) {
            const QString name = QString::fromLatin1(prefix)
                + QString::number(QRandomGenerator::global()->generate64(), 36);
            if (::mkdirat(mFolderFd.get(), QFile::encodeName(name).constData(), 0700) == 0)
                mStagingName = name;
            else if (errno != EEXIST || attempt > 100)
                failed(QStringLiteral("Cannot make a staging folder in"), storiesFolder);
        }
        mStagingFd.reset(::openat(mFolderFd.get(), QFile::encodeName(mStagingName).constData(), folderFlags));
        if (!mStagingFd.isOpen())
            failed(QStringLiteral("Cannot open"), storiesFolder + QLatin1Char('/') + mStagingName);
    } catch (...) {
        if (!mStagingName.isEmpty())
            removeTree(mFolderFd.get(), QFile::encodeName(mStagingName).toStdString());
        throw;
    }
}

StagingArea::~StagingArea()
{
    mStagingFd.reset();
    if (mKeep)
        SystemLog::format("Keeping %s/%s: it holds stories that could not be put back", qUtf8Printable(mFolder), qUtf8Printable(mStagingName));
    else if (!mStagingName.isEmpty() && !removeTree(mFolderFd.get(), QFile::encodeName(mStagingName).toStdString()))
        SystemLog::format("Cannot remove the staging folder %s/%s", qUtf8Printable(mFolder), qUtf8Printable(mStagingName));
    // Closing the folder (the member going) lets the next Shelver in.
}

// Only called while this run holds the stories folder, so every staging folder there is a dead
// run's.
void StagingArea::removeLeftovers()
{
    const auto sweep = [](int fd, const QString &path, const std::string &namePrefix) {
        Folder folder{FileDescriptor(::dup(fd)), path};
        for (const std::string &name : entriesOf(folder)) {
            if (name.compare(0, namePrefix.size(), namePrefix) != 0)
                continue;
            bool undone = true;
            try {
                undone = namePrefix != prefix || undoDeadCommit(folder, name);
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
    sweep(mFolderFd.get(), mFolder, prefix);
    const QString holder = QFileInfo(mFolder).absolutePath();
    const FileDescriptor outer(::open(QFile::encodeName(holder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (outer.isOpen())
        sweep(outer.get(), holder, oldPrefix);
}

QString StagingArea::newStage()
{
    const QString name = QString::number(mStages.size());
    if (::mkdirat(mStagingFd.get(), QFile::encodeName(name).constData(), 0700) != 0)
        failed(QStringLiteral("Cannot make a staging folder in"), mFolder);
    mStages.append(name);
    return mFolder + QLatin1Char('/') + mStagingName + QLatin1Char('/') + name;
}

void StagingArea::commit()
{
    if (mStages.isEmpty())
        return;
    const Folder staging{FileDescriptor(::dup(mStagingFd.get())), mFolder + QLatin1Char('/') + mStagingName};
    const Folder stories{FileDescriptor(::dup(mFolderFd.get())), mFolder};
    const Folder combined = staging.open(mStages.first().toStdString()); // "0", as undoDeadCommit expects
    for (qsizetype i = 1; i < mStages.size(); ++i)
        moveOver(staging.open(mStages[i].toStdString()), combined, QString());

    // Everything that can fail short of a rename happens before the stories folder is touched.
    std::vector<std::string> names = entriesOf(combined);
    for (const std::string &name : names) {
        if (name.compare(0, sizeof prefix - 1, prefix) == 0)
            throw TDPackageRejected(
                QStringLiteral("The story package holds \"%1\", a name Shelver keeps for itself.").arg(relativeChild(QString(), name)).toStdString());
        struct stat installed;
        struct stat staged;
        if (statAt(stories, name, &installed) && S_ISDIR(installed.st_mode)) {
            statAt(combined, name, &staged);
            const QString relative = relativeChild(QString(), name);
            if (!S_ISDIR(staged.st_mode))
                rejectReplacingFolder(relative, "the installed");
            carryAll(stories.open(name), combined.open(name), relative);
        }
    }
    // A story's XML goes in last, so a story never shows before its folder and thumbnail.
    std::stable_partition(names.begin(), names.end(), [](const std::string &name) { return !isStoryXml(name); });

    if (::mkdirat(staging.fd.get(), asideName, 0700) != 0)
        failed(QStringLiteral("Cannot make a staging folder in"), staging.path);
    const Folder aside = staging.open(asideName);
    writeJournal(staging, names);
    try {
        for (const std::string &name : names)
            layIn(stories, combined, aside, name);
    } catch (...) {
        // What could not be put back is still in the staging folder: it stays for the next run.
        mKeep = !takeBack(stories, combined, aside, names);
        throw;
    }
    // Done: from here on a killed run's staging folder is only litter.
    if (::unlinkat(staging.fd.get(), journalName, 0) != 0)
        SystemLog::format("Cannot remove %s", qUtf8Printable(child(staging.path, journalName)));
}
