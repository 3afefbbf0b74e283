/*
 * Builds zip archives in memory through libarchive and offers small helpers for files on disk.
 * makeZip() passes entry names, link targets and modes on unchecked, so tests can ask for hostile
 * packages as easily as for good ones, and storyEntries() supplies the entries of a well-formed
 * story. Failing to build an archive or write a file throws, whereas readFile() and modeOf()
 * report failure through their result.
 */
#include "ZipFixture.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>
#include <sys/stat.h>

#include <stdexcept>

namespace {

// The buffer is the QByteArray given to archive_write_open2(). Returning the full size tells
// libarchive that the whole block was taken.
la_ssize_t appendToBuffer(archive *, void *buffer, const void *data, size_t size)
{
    static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(data), qsizetype(size));
    return la_ssize_t(size);
}

// Status codes fall as they get worse: a warning is -20 and passes, a failed call is -25 and
// throws.
void check(archive *a, int status)
{
    if (status < ARCHIVE_WARN)
        throw std::runtime_error(archive_error_string(a));
}

} // namespace

QByteArray makeZip(const QList<ZipEntry> &entries)
{
    // Written in a UTF-8 locale whatever the test's, so non-ASCII names are flagged as UTF-8
    // the way packages made on any current system are.
    struct Utf8Locale
    {
        // Member order matters: utf8 must exist before uselocale() switches to it. Only the
        // calling thread is affected, and the destructor switches back even when check() throws.
        locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        locale_t previous = ::uselocale(utf8);
        ~Utf8Locale()
        {
            ::uselocale(previous);
            ::freelocale(utf8);
        }
    } const locale;
    QByteArray zip;
    archive *a = archive_write_new();
    check(a, archive_write_set_format_zip(a));
    // The writer would otherwise pad small archives to a block size.
    check(a, archive_write_set_bytes_in_last_block(a, 1));
    check(a, archive_write_open2(a, &zip, nullptr, appendToBuffer, nullptr, nullptr));
    for (const ZipEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        switch (e.kind) {
        case ZipEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0600);
            archive_entry_set_size(entry, e.data.size());
            break;
        case ZipEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0700);
            break;
        case ZipEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.data.constData());
            break;
        }
        // Zero means the default of the entry's kind, while 04777, for example, replaces a file's
        // 0600.
        if (e.mode)
            archive_entry_set_perm(entry, mode_t(e.mode));
        check(a, archive_write_header(a, entry));
        if (e.kind == ZipEntry::File && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory, so zip is complete only after this call.
    check(a, archive_write_close(a));
    archive_write_free(a);
    return zip;
}

QList<ZipEntry> storyEntries(const QByteArray &name)
{
    return {
        {name + ".xml", "<story name=\"" + name + "\"/>"},
        {name + ".png", "\x89PNG thumbnail of " + name},
        {name + "/", {}, ZipEntry::Folder},
        {name + "/page1.xml", "<scene/>"},
    };
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A short write counts as a failure too. The parent folder must already exist.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that is missing or unreadable gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat info;
    // lstat() reports on a link itself, not its target. The mask drops the file type but keeps the
    // set-id bits, so 0100644 becomes 0644; -1 matches no real mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
