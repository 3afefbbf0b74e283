#include "story/library/TDApplicationShell.h"

#include "platform/Workspace.h"

void TDApplicationShell::installStory(const QString &packagePath)
{
    // The installer reports its own outcome to the user; whether it started is only logged.
    Workspace::openFile(packagePath, QString::fromLatin1(kInstallerProgram));
}
