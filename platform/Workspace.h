#pragma once

#include <QString>

// Opening a file with one of the program's sibling executables, as the desktop's "open with
// application" does: the program is started on its own with the file as its only argument.
class Workspace
{
public:
    // Starts `program` from the folder of the running executable with `file` as one argument
    // (never through a shell). False when the program is missing or cannot be started.
    static bool openFile(const QString &file, const QString &program);

    // The folder the sibling programs are looked up in; tests point it elsewhere, an empty
    // string restores the executable's folder.
    static QString applicationFolder();
    static void setApplicationFolder(const QString &folder);
};
