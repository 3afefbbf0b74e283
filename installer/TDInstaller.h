#pragma once

#include <QString>
#include <QtGlobal>

// Unpacks story packages into the stories folder. A package is first unpacked into staging
// folders on the stories folder's own disk (one for it and one for each package it carries)
// and reaches the stories folder only once all of it has unpacked safely, by renames that all
// happen or are all undone: a damaged or refused package, a full disk or a kill changes
// nothing there.
class TDInstaller
{
public:
    enum class Result {
        Unpacked,          // the package's stories are in the stories folder
        FolderNotWritable, // the stories folder is not writable, or cannot be created
        NotUnpacked,       // not a readable package (missing, damaged, truncated, empty); nothing changed
        NotWritten,        // the disk failed (full, read-only, an input/output error); nothing changed
    };

    // How much one package, with the packages inside it, may unpack.
    struct Limits
    {
        qint64 maxBytes = qint64(2) << 30;
        qint64 maxEntries = 100000;
        int maxNesting = 8;
    };

    TDInstaller() = delete;

    // path is the package, or with pathIsRelative a name inside the stories folder. *cause says
    // why in a sentence when it did not unpack; it stays empty for a stories folder this user
    // has no permission to write. Throws TDPackageRejected for a package that must not be
    // unpacked, with the reason. Other Shelvers installing at the same time wait for this one.
    static Result install(const QString &path, bool pathIsRelative, QString *cause = nullptr);

    static Limits limits();
    static void setLimits(const Limits &limits); // tests make the caps small
};
