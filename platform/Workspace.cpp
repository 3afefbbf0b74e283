/*
 * Starts a sibling executable, detached, with one file as its argument, and logs the reason when
 * that fails. The folder it looks in is the running program's own unless an override, guarded by a
 * mutex, is set.
 */
#include "platform/Workspace.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

namespace {
QMutex folderMutex;
QString folderOverride;
}

QString Workspace::applicationFolder()
{
    {
        QMutexLocker lock(&folderMutex);
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    return QCoreApplication::applicationDirPath();
}

void Workspace::setApplicationFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

bool Workspace::openFile(const QString &file, const QString &program)
{
    const QString executable = applicationFolder() + QLatin1Char('/') + program;
    // Also false for a file that does not exist.
    if (!QFileInfo(executable).isExecutable()) {
        SystemLog::write(QStringLiteral("Cannot open %1: %2 is missing").arg(file, executable));
        return false;
    }
    // The file may be named anything; an absolute path cannot be taken for an option.
    const QString argument = QFileInfo(file).absoluteFilePath();
    if (!QProcess::startDetached(executable, {argument})) {
        SystemLog::write(QStringLiteral("Cannot open %1 with %2").arg(file, executable));
        return false;
    }
    // Says only that the process started, not that it could open the file.
    return true;
}
