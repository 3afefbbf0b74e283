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
    const QString fromEnv = qEnvironmentVariable("TANDREL_RESOURCES");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                        : QDir::currentPath();
    const QString beside = exeDir + QStringLiteral("/resources");
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/tandrel/resources"));
}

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
