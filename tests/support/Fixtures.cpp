/*
 * The source and resource folders are fixed at compile time, while the fixture cache is looked up
 * in the environment on each call.
 */
#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFileInfo>

namespace Fixtures {

QString sourceDir()
{
    return QStringLiteral(TANDREL_SOURCE_DIR);
}

QString resourcesDir()
{
    return QStringLiteral(TANDREL_BUILD_RESOURCES);
}

QString cached(const QString &relativePath)
{
    // A variable that is set but empty counts as unset here.
    QString root = qEnvironmentVariable("TANDREL_FIXTURES");
    if (root.isEmpty()) {
        const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
        root = cacheHome + QStringLiteral("/tandrel-fixtures");
    }
    const QString path = root + QLatin1Char('/') + relativePath;
    return QFileInfo::exists(path) ? path : QString();
}

}
