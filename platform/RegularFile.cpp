/*
 * Reads and replaces whole files through POSIX calls. Reading opens the path, checks the open
 * descriptor for a regular file within the cap, then fills a buffer that may grow to one byte past
 * the cap. Replacing writes a hidden temporary beside the target, syncs it and renames it over the
 * name, so a reader finds either the old bytes or the new ones. Leftover temporaries are
 * recognised by name, so the pattern for them has to stay in step with the template replace()
 * uses.
 */
#include "platform/RegularFile.h"

#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // close() reports late write errors (a full disk on some file systems).
    int release()
    {
        const int result = ::close(m_fd);
        // Forgotten even when close() failed, so the destructor does not close a number that may
        // by then belong to another file.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write() may take fewer bytes than offered, so the loop goes on with the rest.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}

std::optional<QByteArray> RegularFile::read(const QString &path, qint64 maximumBytes, QString *error, bool *missing)
{
    if (missing)
        *missing = false;
    auto failed = [&](const QString &reason) -> std::optional<QByteArray> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (path.isEmpty())
        return failed(FileError::cause(ENOENT));
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; fstat then refuses it
    // as no regular file.
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        const int code = errno;
        if (missing)
            *missing = code == ENOENT;
        return failed(FileError::cause(code));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failed(FileError::cause(errno));
    if (!S_ISREG(status.st_mode))
        return failed(QStringLiteral("it is not a regular file"));
    auto tooLarge = [&] { return failed(QStringLiteral("it is larger than %1 bytes").arg(maximumBytes)); };
    if (status.st_size > maximumBytes)
        return tooLarge();
    QByteArray bytes;
    bytes.resize(qsizetype(status.st_size));
    qint64 filled = 0;
    for (;;) {
        // One byte past the cap tells a file that grew since fstat from one that did not.
        if (filled == bytes.size()) {
            if (filled > maximumBytes)
                return tooLarge();
            // With a cap of 100 and a file of 40 bytes, the full buffer grows to min(101, max(80,
            // 4096)) = 101, and the next read returns 0 and ends the loop. A file that reports
            // size 0 starts at up to 4096 bytes.
            bytes.resize(qsizetype(std::min(maximumBytes + 1, std::max<qint64>(filled * 2, 4096))));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(FileError::cause(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maximumBytes)
        return tooLarge();
    bytes.truncate(qsizetype(filled));
    return bytes;
}

bool RegularFile::replace(const QString &path, const QByteArray &bytes, QString *error, int *code)
{
    auto failed = [&](int cause) {
        if (error)
            *error = FileError::cause(cause);
        if (code)
            *code = cause;
        return false;
    };
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(path);
    // In the target's own folder, because rename() works only within one file system.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                             + QStringLiteral(".XXXXXX"));
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return failed(errno);
    // The callers pass errno as an argument, so it is taken before unlink() can change it.
    auto discard = [&](int cause) {
        ::unlink(temporary.constData());
        return failed(cause);
    };
    // The old file's permissions where it was a file of its own; a link's target is no model.
    struct stat old {};
    const mode_t mode = ::lstat(name.constData(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0644;
    // mkostemp creates the file for its owner alone, so the mode is set here. Syncing before the
    // rename keeps the name from pointing at unwritten data after a crash.
    if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), bytes.constData(), bytes.size())
        || ::fsync(file.get()) != 0)
        return discard(errno);
    if (file.release() != 0)
        return discard(errno);
    // rename() replaces the name itself: a link there goes, its target is left alone.
    if (::rename(temporary.constData(), name.constData()) != 0)
        return discard(errno);
    return true;
}

void RegularFile::removeDeadTemporaries(const QString &folder)
{
    // mkostemp's six letters after the name replace() gives its temporary.
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.(plist|png|partial)\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        // ".book.plist.aB3x9Z" matches; "book.plist" does not.
        if (temporary.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

QString RegularFile::setAside(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // "b.c.plist" becomes "b.c.damaged.plist", and if that is taken "b.c.damaged 2.plist", up to
    // 999.
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".damaged");
    for (int n = 1; n < 1000; ++n) {
        const QString aside = (n == 1 ? base : base + QLatin1Char(' ') + QString::number(n))
                              + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        const QFileInfo taken(aside);
        // exists() follows links and is false for a dangling one, which rename() would replace, so
        // links are tested apart.
        if (taken.exists() || taken.isSymLink())
            continue;
        return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0 ? aside
                                                                                                         : QString();
    }
    return QString();
}

bool RegularFile::sync(const QString &path)
{
    // Reading access is enough for fsync, so a folder can be synced this way too.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    return file.get() >= 0 && ::fsync(file.get()) == 0;
}
