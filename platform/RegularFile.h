#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading and saving the program's own small files (property lists, photos, thumbnails) where
// the name may lead anywhere: a folder the user or another program filled by hand.
class RegularFile
{
public:
    // The bytes of the regular file at `path`, when it holds at most `maximumBytes`. It is
    // opened without blocking and checked before anything is read, so a FIFO, a device or a
    // link to one under that name is refused at once instead of read without end or waited on.
    // Nothing with the reason in words (and `missing` set when nothing has that name).
    static std::optional<QByteArray> read(const QString &path, qint64 maximumBytes, QString *error = nullptr,
                                          bool *missing = nullptr);

    // Replaces whatever has that name with a new regular file holding `bytes`, written beside
    // it and renamed over it in one step: a symbolic link there is replaced, never written
    // through, and on any failure the old file stays as it was. False with the cause in words
    // (FileError) and the errno in `code`.
    static bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr, int *code = nullptr);

    // Removes the temporary files that a replace() killed before its rename left in `folder`
    // (".name.XXXXXX" beside a file named name.plist, name.png or name.partial). Only for a
    // folder no replace() of this or another program is writing in.
    static void removeDeadTemporaries(const QString &folder);

    // Renames a file that cannot be read as what it should be beside itself, under a name that
    // says so ("castings.plist" becomes "castings.damaged.plist", or "castings.damaged 2.plist"
    // when that is taken), so that nothing written later replaces it. The new path, or empty
    // when it could not be renamed.
    static QString setAside(const QString &path);

    // Flushes what was written to the file to the disk, so a rename that follows never puts
    // an empty file in place after a power cut.
    static bool sync(const QString &path);
};
