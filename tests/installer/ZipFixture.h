#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Story packages for the tests, written with libarchive's zip writer so that no binary
// fixture is ever committed. Names are raw bytes, so hostile ones can be written too.
struct ZipEntry
{
    enum Kind { File, Folder, Symlink };

    QByteArray name;
    QByteArray data; // a file's contents, or a link's target
    Kind kind = File;
    int mode = 0; // the stored permission bits; 0 for the usual ones
};

QByteArray makeZip(const QList<ZipEntry> &entries);
// The files of a story called name: its XML, thumbnail and folder with one scene script.
QList<ZipEntry> storyEntries(const QByteArray &name);
void writeFile(const QString &path, const QByteArray &contents);
QByteArray readFile(const QString &path);
// The permission bits of path itself (links not followed); -1 when it is missing.
int modeOf(const QString &path);
