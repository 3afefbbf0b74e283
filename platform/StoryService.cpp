#include "platform/StoryService.h"

#include <QMutex>
#include <QSettings>

namespace {
QMutex overrideMutex;
QString baseOverride;

// No public host is given for the service; until one is configured the list simply fails to
// download and the catalogue stays empty, as it does offline.
constexpr auto kDefaultHost = "localhost";
}

QString StoryService::baseAddress()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!baseOverride.isEmpty())
            return baseOverride;
    }
    QSettings settings;
    QString host = settings.value(QStringLiteral("storyService/host"), QString::fromLatin1(kDefaultHost)).toString().trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    const bool https = settings.value(QStringLiteral("storyService/https"), false).toBool();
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
