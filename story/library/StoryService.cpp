/*
 * Builds the story service's addresses from an override, if one is set, or else from the settings,
 * which are read on each call, so a changed setting shows at the next one.
 */
#include "story/library/StoryService.h"

#include <QMutex>
#include <QSettings>

namespace {
// Guards baseOverride, which is read and written only under this lock.
QMutex overrideMutex;
QString baseOverride;

QString configuredHost()
{
    QString host = QSettings().value(QStringLiteral("storyService/host")).toString().trimmed();
    // "host:8080//" becomes "host:8080"; a lone "/" becomes empty and so counts as not configured.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
}

bool StoryService::isConfigured()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!baseOverride.isEmpty())
            return true;
    }
    return !configuredHost().isEmpty();
}

QString StoryService::baseAddress()
{
    {
        QMutexLocker lock(&overrideMutex);
        // Returned exactly as set, with no scheme added or slash removed.
        if (!baseOverride.isEmpty())
            return baseOverride;
    }
    const QString host = configuredHost();
    if (host.isEmpty())
        return QString();
    const bool https = QSettings().value(QStringLiteral("storyService/https"), false).toBool();
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + host;
}

QString StoryService::storyListAddress()
{
    return baseAddress() + QStringLiteral("/all_stories.php");
}

void StoryService::setBaseAddress(const QString &address)
{
    QMutexLocker lock(&overrideMutex);
    baseOverride = address;
}
