#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The entries directly inside a folder as the file system names them, bytes and all: a name
// that is not UTF-8 cannot be reached through a QString path (its bytes turn into U+FFFD and
// back into other bytes), so callers see which names they can use and which only show.
class FolderEntries
{
public:
    struct Entry {
        QByteArray bytes; // the name on disk
        QString name;     // as shown; U+FFFD where the bytes are not UTF-8
        bool readable = true; // `name` leads back to `bytes`
    };

    // In the file system's order, without "." and ".."; empty when the folder cannot be read.
    static std::vector<Entry> list(const QString &folder);
    // Whether the entry `bytes` of `folder` is a folder holding a regular file `file`, looked up
    // by the bytes themselves and without following a FIFO or device.
    static bool holdsRegularFile(const QString &folder, const QByteArray &bytes, const char *file);
};
