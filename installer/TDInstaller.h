#pragma once

#include <QString>
#include <QtGlobal>

// Unpacks story packages into the stories folder. A package is first unpacked into staging
// folders of its own (one for it and one for each package it carries) and reaches the stories
// folder only once all of it has unpacked safely, so a damaged or refused package changes
// nothing there.
class TDInstaller
{
public:
    enum class Result {
        Unpacked,          // the package's stories are in the stories folder
        FolderNotWritable, // the stories folder is not writable, or cannot be created
        NotUnpacked,       // not a readable package (damaged, truncated, empty); nothing changed
    };

    // How much one package, with the packages inside it, may unpack.
    struct Limits
    {
        qint64 maxBytes = qint64(2) << 30;
        qint64 maxEntries = 100000;
        int maxNesting = 8;
    };

    TDInstaller() = delete;

    // path is the package, or with pathIsRelative a name inside the stories folder.
    // Throws TDPackageRejected for a package that must not be unpacked, with the reason.
    static Result install(const QString &path, bool pathIsRelative);

    static Limits limits();
    static void setLimits(const Limits &limits); // tests make the caps small
};
