/*
 * Uses the C directory calls so that names stay raw bytes: list() gathers them, and
 * holdsRegularFile() can look inside an entry whose name has no usable QString form.
 */
#include "platform/FolderEntries.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<FolderEntries::Entry> FolderEntries::list(const QString &folder)
{
    std::vector<Entry> entries;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        if (bytes == "." || bytes == "..")
            continue;
        const QString name = QFile::decodeName(bytes);
        // A lone byte FF decodes to U+FFFD, which encodes as EF BF BD, so the comparison fails and
        // readable is false.
        entries.push_back({bytes, name, QFile::encodeName(name) == bytes});
    }
    ::closedir(dir);
    return entries;
}

bool FolderEntries::holdsRegularFile(const QString &folder, const QByteArray &bytes, const char *file)
{
    const int parent = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    // The bytes go to the system unconverted; O_DIRECTORY turns away an entry that is not a
    // folder.
    const int inner = ::openat(parent, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    ::close(parent);
    if (inner < 0)
        return false;
    struct stat status {};
    // With flag 0 a symbolic link is followed, so a link to a regular file counts.
    const bool regular = ::fstatat(inner, file, &status, 0) == 0 && S_ISREG(status.st_mode);
    ::close(inner);
    return regular;
}
