#include "installer/SafeUnpacker.h"

#include "installer/core/DiskError.h"
#include "installer/core/FileDescriptor.h"
#include "installer/TDPackageRejected.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <stdexcept>

namespace {

struct ReadArchiveFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteArchiveFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// libarchive's disk writer resolves entry names against the working directory, and refuses
// absolute names, so the working directory is the staging folder while an archive is written.
// The installer is single-threaded; the previous directory comes back on every exit path.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QByteArray &path)
    {
        m_previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_previous >= 0 && ::chdir(path.constData()) == 0)
            return;
        const int error = errno;
        if (m_previous >= 0)
            ::close(m_previous);
        throw DiskError(error, QStringLiteral("Cannot enter the staging folder"), QFile::decodeName(path));
    }
    ~WorkingDirectory()
    {
        if (::fchdir(m_previous) != 0) {
            // Nothing sensible is left to do; later relative paths would merely fail.
        }
        ::close(m_previous);
    }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    int m_previous = -1;
};

// libarchive converts names between UTF-8 and the locale's character set, so under LANG=C a
// name flagged as UTF-8 would not convert and the package would be refused. Names on disk are
// UTF-8 whatever the user's locale: this thread reads and writes archives in a UTF-8 locale.
class Utf8Names
{
public:
    Utf8Names()
        : m_locale(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)))
    {
        if (!m_locale)
            throw std::runtime_error("The C.UTF-8 locale is missing.");
        m_previous = ::uselocale(m_locale);
    }
    ~Utf8Names()
    {
        ::uselocale(m_previous);
        ::freelocale(m_locale);
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = locale_t(nullptr);
};

// Only a plain file is read as a package: opening a pipe would wait for a writer for ever, and
// O_NONBLOCK keeps even the open itself from waiting.
int openPackage(const QString &path, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (error) {
            if (code == ENOENT)
                *error = QStringLiteral("\"%1\" cannot be found.").arg(name);
            else if (code == EACCES || code == EPERM)
                *error = QStringLiteral("Shelver has no permission to read \"%1\".").arg(name);
            else
                *error = QStringLiteral("\"%1\" cannot be read: %2.").arg(name, DiskError::cause(code));
        }
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a story package file but %2.")
                         .arg(name, S_ISDIR(info.st_mode) ? QStringLiteral("a folder") : QStringLiteral("a pipe, a device or a socket"));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Failures of the disk are the disk's, not the package's: they tell the user what to mend.
bool isDiskFailure(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
    case EMFILE:
    case ENFILE:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void reject(const QString &reason)
{
    throw TDPackageRejected(reason.toStdString());
}

[[noreturn]] void rejectEntry(const char *what, const QByteArray &name)
{
    reject(QStringLiteral("The story package holds %1: \"%2\".")
               .arg(QLatin1String(what), QString::fromUtf8(name)));
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Everything but plain files and folders is refused, and every name must stay inside the
// staging folder on its own terms, before the disk writer's own checks are even reached.
void checkEntry(archive_entry *entry, qsizetype maxNameBytes)
{
    const char *raw = archive_entry_pathname(entry);
    if (!raw || !*raw)
        reject(QStringLiteral("The story package holds an entry without a name."));
    const QByteArray name(raw);
    if (!QByteArrayView(name).isValidUtf8())
        rejectEntry("a name that is not UTF-8", name.toPercentEncoding("/"));
    if (name.startsWith('/'))
        rejectEntry("an absolute path", name);
    if (name.contains('\\'))
        rejectEntry("a backslash in a name", name);
    // Longer names would leave a tree that neither Tandrel nor anything using paths can reach.
    if (name.size() > maxNameBytes)
        rejectEntry("a name too long for this system", name.left(80) + "...");
    for (const QByteArray &part : name.split('/')) {
        if (part == "..")
            rejectEntry("a path that leads out of its folder", name);
        if (part.size() > NAME_MAX)
            rejectEntry("a name too long for this system", part.left(80) + "...");
    }
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        rejectEntry("a link", name);
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        break;
    case AE_IFLNK:
        rejectEntry("a link", name);
    default:
        rejectEntry("a device or other special file", name);
    }
}

void chargeEntry(SafeUnpacker::Budget &budget)
{
    if (++budget.entries > budget.maxEntries)
        reject(QStringLiteral("The story package holds more than %1 entries.").arg(budget.maxEntries));
}

[[noreturn]] void rejectTooLarge(const SafeUnpacker::Budget &budget)
{
    reject(QStringLiteral("The story package unpacks to more than %1.").arg(sizeText(budget.maxBytes)));
}

void chargeBytes(SafeUnpacker::Budget &budget, qint64 bytes)
{
    budget.bytes += bytes;
    if (budget.bytes > budget.maxBytes)
        rejectTooLarge(budget);
}

[[noreturn]] void writeFailure(archive *out, const QString &destination, const QByteArray &name)
{
    const int code = archive_errno(out);
    if (isDiskFailure(code))
        throw DiskError(code, QStringLiteral("Cannot unpack the story package into"), destination);
    reject(QStringLiteral("Cannot unpack \"%1\": %2")
               .arg(QString::fromUtf8(name), QString::fromUtf8(archive_error_string(out))));
}

} // namespace

bool SafeUnpacker::unpack(const QString &archivePath, const QString &destination, Budget &budget,
                          QString *error)
{
    const FileDescriptor package(openPackage(archivePath, error));
    if (!package.isOpen())
        return false;
    // Before the archives exist: each takes its character set from the locale when first used.
    const Utf8Names utf8;
    std::unique_ptr<archive, ReadArchiveFree> in(archive_read_new());
    if (!in)
        throw std::bad_alloc();
    archive_read_support_format_zip(in.get());
    const auto readFailure = [&] {
        if (error)
            *error = QStringLiteral("\"%1\" is damaged or is not a story package (%2).")
                         .arg(QFileInfo(archivePath).fileName(), QString::fromUtf8(archive_error_string(in.get())));
        return false;
    };
    if (archive_read_open_fd(in.get(), package.get(), 64 * 1024) != ARCHIVE_OK)
        return readFailure();
    const qsizetype maxNameBytes = PATH_MAX - 2 - QFile::encodeName(destination).size();

    // The writer is freed before the working directory comes back: freeing it closes it, and
    // closing applies deferred folder modes by relative name.
    const WorkingDirectory inStaging(QFile::encodeName(destination));
    std::unique_ptr<archive, WriteArchiveFree> out(archive_write_disk_new());
    if (!out)
        throw std::bad_alloc();
    // Permissions, owners and times are the installer's to set, never the archive's.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                  | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    qint64 unpacked = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int header = archive_read_next_header(in.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        // A warning here is a name libarchive could not convert to text, such as one that is not UTF-8.
        if (header == ARCHIVE_WARN)
            reject(QStringLiteral("The story package holds an unreadable name: %1")
                       .arg(QString::fromUtf8(archive_error_string(in.get()))));
        if (header != ARCHIVE_OK)
            return readFailure();
        checkEntry(entry, maxNameBytes);
        chargeEntry(budget);
        const QByteArray name(archive_entry_pathname(entry));
        // Declared sizes are only a first check; the bytes actually written are what count.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > budget.maxBytes - budget.bytes)
            rejectTooLarge(budget);

        // The archive's modes are never used: a folder stored without write permission would
        // keep a refused package's staging folder from being removed.
        archive_entry_set_perm(entry, archive_entry_filetype(entry) == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            writeFailure(out.get(), destination, name);
        qint64 written = 0;
        for (;;) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int data = archive_read_data_block(in.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF)
                break;
            if (data != ARCHIVE_OK)
                return readFailure();
            // Counting the end of each block also counts any hole the archive asks for.
            const qint64 end = qint64(offset) + qint64(size);
            if (end > written) {
                chargeBytes(budget, end - written);
                written = end;
            }
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                writeFailure(out.get(), destination, name);
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            writeFailure(out.get(), destination, name);
        ++unpacked;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        writeFailure(out.get(), destination, QByteArray());
    if (unpacked == 0) {
        if (error)
            *error = QStringLiteral("\"%1\" is an empty story package.").arg(QFileInfo(archivePath).fileName());
        return false;
    }
    return true;
}
