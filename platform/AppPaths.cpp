/*
 * Works out each path afresh on every call, so a changed override or environment variable takes
 * effect at the next one. The two story folders hang off applicationSupport(), while hasBundle()
 * and pathForResource() build on resourcesFolder(), which chooses among resourceCandidates(). The
 * two override strings are the shared state, guarded by one mutex.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex overrideMutex;
QString supportOverride;
QString resourcesOverride;
}

QString AppPaths::applicationSupport()
{
    {
        // The returned string is copied before the lock is released, so a setter on another thread
        // cannot change it midway.
        QMutexLocker lock(&overrideMutex);
        if (!supportOverride.isEmpty())
            return supportOverride;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tandrel");
}

QString AppPaths::storiesFolder()
{
    return applicationSupport() + QStringLiteral("/Stories");
}

QString AppPaths::tempStoriesFolder()
{
    return applicationSupport() + QStringLiteral("/TempStories");
}

QString AppPaths::resourcesFolder()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!resourcesOverride.isEmpty())
            return resourcesOverride;
    }
    const QStringList candidates = resourceCandidates();
    // A single candidate means TANDREL_RESOURCES is set, and it is taken even if no such folder
    // exists.
    if (candidates.size() == 1)
        return candidates.first();
    // The last candidate is returned unchecked, so callers get a path even when neither folder
    // exists.
    return QFileInfo(candidates.first()).isDir() ? candidates.first() : candidates.last();
}

QStringList AppPaths::resourceCandidates()
{
    const QString fromEnv = qEnvironmentVariable("TANDREL_RESOURCES");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                        : QDir::currentPath();
    // For an executable in /opt/t/bin these are /opt/t/bin/resources and
    // /opt/t/share/tandrel/resources.
    return {exeDir + QStringLiteral("/resources"), QDir::cleanPath(exeDir + QStringLiteral("/../share/tandrel/resources"))};
}

bool AppPaths::hasBundle()
{
    // The built-in stories and the windows' pictures: without them every window is blank.
    const QDir folder(resourcesFolder());
    return QFileInfo(folder.filePath(QStringLiteral("Stories"))).isDir()
        && QFileInfo(folder.filePath(QStringLiteral("Images/splash.png"))).isFile();
}

// The name splash with type png and folder Images gives Images/splash.png under the resources.
QString AppPaths::pathForResource(const QString &name, const QString &type, const QString &folder)
{
    QString path = resourcesFolder();
    if (!folder.isEmpty())
        path += QLatin1Char('/') + folder;
    path += QLatin1Char('/') + name;
    if (!type.isEmpty())
        path += QLatin1Char('.') + type;
    return QFileInfo::exists(path) ? path : QString();
}

void AppPaths::setApplicationSupport(const QString &path)
{
    QMutexLocker lock(&overrideMutex);
    supportOverride = path;
}

void AppPaths::setResourcesFolder(const QString &path)
{
    QMutexLocker lock(&overrideMutex);
    resourcesOverride = path;
}
