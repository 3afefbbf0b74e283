#pragma once

#include <QString>
#include <QtGlobal>

// Unpacks one zip archive into an empty staging folder with libarchive, refusing anything that
// could write outside that folder or exhaust the disk. The staging folder is thrown away by the
// caller when unpacking fails, so a refused archive leaves nothing behind.
class SafeUnpacker
{
public:
    // Shared by a package and the packages inside it, so nesting cannot multiply the limits.
    struct Budget
    {
        qint64 maxBytes = 0;
        qint64 maxEntries = 0;
        qint64 bytes = 0;
        qint64 entries = 0;
    };

    // False when the archive is not a plain file or cannot be read to its end (missing, not a
    // zip, damaged, truncated) or holds no entry; *error then says why in a sentence. Throws
    // TDPackageRejected for an unsafe entry (a link, a device, an absolute path, "..", a
    // backslash, a name that is not UTF-8 or too long) or when the budget runs out, and
    // DiskError when the destination's disk fails (full, read-only, no permission). Names are
    // read as UTF-8 whatever the locale.
    static bool unpack(const QString &archivePath, const QString &destination, Budget &budget,
                       QString *error);
};
