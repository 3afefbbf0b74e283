/*
 * Builds the finished result in a private folder inside the stories folder, so that what is left
 * to do there is putting top-level names in place. The constructor opens the hold and makes that
 * folder, newStage() hands out numbered subfolders to unpack into, and commit() folds the later
 * ones into the first, adds what same-named installed folders hold beyond it, and passes the names
 * to layIn() under a journal. The destructor removes the folder, unless a failed commit() could
 * not be taken back.
 */
#include "installer/StagingArea.h"

#include "installer/core/DiskError.h"
#include "installer/core/StagingFiles.h"
#include "installer/TDPackageRejected.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

using namespace StagingFiles;

namespace {

// At the top level relative is empty and the bare name is the whole path. The result serves only
// refusal messages; the file calls take a descriptor and a name.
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

void copyFile(const Folder &from, const Folder &to, const std::string &name, mode_t mode)
{
    const QString target = child(to.path, name);
    const FileDescriptor in(::openat(from.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        failed(QStringLiteral("Cannot read"), child(from.path, name));
    // O_EXCL makes an existing target an error instead of overwriting it. The mask drops the file
    // type, so 0100644 becomes 0644.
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
        // write() may take less than it was given: if 40000 of 65536 bytes went out, the next turn
        // sends 25536 from offset 40000.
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
        // The folder starts as 0700 and gets the installed mode only once it is filled; with 0555
        // set first, an ordinary user could put nothing into it.
        if (::mkdirat(staged.fd.get(), name.c_str(), 0700) != 0)
            failed(QStringLiteral("Cannot make"), target);
        carryAll(installed.open(name), staged.open(name), relative);
        if (::fchmodat(staged.fd.get(), name.c_str(), info.st_mode & 07777, 0) != 0)
            failed(QStringLiteral("Cannot set the permissions of"), target);
        return;
    }
    // With flag 0 a symbolic link is itself linked, not what it points to. Both names then share
    // one file, so writing to it in the staged tree would change the installed one too.
    if (::linkat(installed.fd.get(), name.c_str(), staged.fd.get(), name.c_str(), 0) == 0)
        return;
    // These four mean that the entry cannot be hard-linked here, though a copy may still work. Any
    // other error ends the commit.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP)
        failed(QStringLiteral("Cannot write"), target);
    if (S_ISREG(info.st_mode)) {
        copyFile(installed, staged, name, info.st_mode);
    } else if (S_ISLNK(info.st_mode)) {
        // readlinkat() cuts a long target without an error, so the buffer has a byte to spare: a
        // 10-byte link gets 11, and 11 bytes back means the link has grown since.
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
        // An entry missing from the stage is carried over, and two folders are merged. Where the
        // installed entry is no folder and the stage has that name, nothing is done and the staged
        // one stays, even if it is a folder.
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
            // The old file goes first because a rename cannot put a folder in a file's place.
            if (::unlinkat(into.fd.get(), name.c_str(), 0) != 0)
                failed(QStringLiteral("Cannot replace"), child(into.path, name));
        }
        if (::renameat(from.fd.get(), name.c_str(), into.fd.get(), name.c_str()) != 0)
            failed(QStringLiteral("Cannot move"), child(from.path, name));
    }
}

bool isStoryXml(const std::string &name)
{
    // A file called just ".xml" does not count; "a.xml" has 5 characters and is compared from
    // position 1.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

} // namespace

const char *StagingArea::stagingPrefix()
{
    return kPrefix;
}

StagingArea::StagingArea(const QString &storiesFolder)
    : m_folder(storiesFolder), m_hold(storiesFolder)
{
    if (!m_hold.isOpen()) {
        // failed() is given no code, so the error saved by the hold goes back into errno for it.
        errno = m_hold.openError();
        failed(QStringLiteral("Cannot open the stories folder"), storiesFolder);
    }
    const int folderFd = m_hold.folderFd();
    // The destructor does not run for an object whose constructor throws, so a staging folder
    // already made has to be removed here.
    try {
        for (int attempt = 0; m_stagingName.isEmpty(); ++attempt) {
            const QString name = QString::fromLatin1(kPrefix)
                + QString::number(QRandomGenerator::global()->generate64(), 36);
            // A name already taken leads to another try with a new number on attempts 0 to 100;
            // attempt 101 gives up, as does any other error at once.
            if (::mkdirat(folderFd, QFile::encodeName(name).constData(), 0700) == 0)
                m_stagingName = name;
            else if (errno != EEXIST || attempt > 100)
                failed(QStringLiteral("Cannot make a staging folder in"), storiesFolder);
        }
        m_stagingFd.reset(::openat(folderFd, QFile::encodeName(m_stagingName).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_stagingFd.isOpen())
            failed(QStringLiteral("Cannot open"), storiesFolder + QLatin1Char('/') + m_stagingName);
    } catch (...) {
        if (!m_stagingName.isEmpty())
            removeTree(folderFd, QFile::encodeName(m_stagingName).toStdString());
        throw;
    }
}

StagingArea::~StagingArea()
{
    m_stagingFd.reset();
    // commit() sets m_keep when takeBack() fails, and the journal is then still in the folder.
    // Removal goes through the descriptor of m_hold, which stays open until the members are
    // destroyed after this body.
    if (m_keep)
        SystemLog::format("Keeping %s/%s: it holds stories that could not be put back", qUtf8Printable(m_folder), qUtf8Printable(m_stagingName));
    else if (!m_stagingName.isEmpty() && !removeTree(m_hold.folderFd(), QFile::encodeName(m_stagingName).toStdString()))
        SystemLog::format("Cannot remove the staging folder %s/%s", qUtf8Printable(m_folder), qUtf8Printable(m_stagingName));
    // Closing the folder (the member going) lets the next Shelver in.
}

QString StagingArea::newStage()
{
    // Stages are called "0", "1" and so on, in the order commit() merges them, so what is unpacked
    // into a later one wins.
    const QString name = QString::number(m_stages.size());
    if (::mkdirat(m_stagingFd.get(), QFile::encodeName(name).constData(), 0700) != 0)
        failed(QStringLiteral("Cannot make a staging folder in"), m_folder);
    m_stages.append(name);
    return m_folder + QLatin1Char('/') + m_stagingName + QLatin1Char('/') + name;
}

void StagingArea::commit()
{
    if (m_stages.isEmpty())
        return;
    // Each Folder gets a duplicate to keep, so the members' own descriptors stay open for the
    // destructor, which still needs the hold's.
    const Folder staging{FileDescriptor(::dup(m_stagingFd.get())), m_folder + QLatin1Char('/') + m_stagingName};
    const Folder stories{FileDescriptor(::dup(m_hold.folderFd())), m_folder};
    const Folder combined = staging.open(m_stages.first().toStdString()); // the combined stage, as undoDeadCommit expects
    for (qsizetype i = 1; i < m_stages.size(); ++i)
        moveOver(staging.open(m_stages[i].toStdString()), combined, QString());

    // Everything that can fail short of a rename happens before the stories folder is touched.
    std::vector<std::string> names = entriesOf(combined);
    for (const std::string &name : names) {
        if (name.compare(0, sizeof kPrefix - 1, kPrefix) == 0)
            throw TDPackageRejected(
                QStringLiteral("The story package holds \"%1\", a name Shelver keeps for itself.").arg(relativeChild(QString(), name)).toStdString());
        struct stat installed;
        struct stat staged;
        // Only an installed folder can hold more than the stage brings; an installed file has
        // nothing inside to carry over.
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

    if (::mkdirat(staging.fd.get(), kAsideName, 0700) != 0)
        failed(QStringLiteral("Cannot make a staging folder in"), staging.path);
    const Folder aside = staging.open(kAsideName);
    // The journal has to be complete before the first layIn(), since a run killed between two
    // names leaves no other list of what it was replacing. An exception up to here skips
    // takeBack(), as no installed name has been touched yet.
    writeJournal(staging, names);
    try {
        for (const std::string &name : names)
            layIn(stories, combined, aside, name);
    } catch (...) {
        // What could not be put back is still in the staging folder: it stays for the next run.
        m_keep = !takeBack(stories, combined, aside, names);
        throw;
    }
    // Done: from here on a killed run's staging folder is only litter.
    if (::unlinkat(staging.fd.get(), kJournalName, 0) != 0)
        SystemLog::format("Cannot remove %s", qUtf8Printable(child(staging.path, kJournalName)));
}
