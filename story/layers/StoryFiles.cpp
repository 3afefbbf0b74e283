/*
 * Judges by text alone, without looking at the disk, whether a name stays in its folder, and joins
 * the two only then.
 */
#include "story/layers/StoryFiles.h"

#include <QStringList>

bool StoryFiles::staysInside(const QString &name)
{
    if (name.isEmpty())
        return false;
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return false;
    int depth = 0;
    // "a/../b" counts 1, 0, 1 and passes; "a/../../b" reaches -1 at its second ".." and fails.
    for (const QString &step : path.split(QLatin1Char('/'))) {
        if (step == u"..") {
            if (--depth < 0)
                return false;
        } else if (!step.isEmpty() && step != u".") {
            ++depth;
        }
    }
    return true;
}

QString StoryFiles::join(const QString &folder, const QString &name)
{
    if (!staysInside(name))
        return QString();
    return folder + QLatin1Char('/') + name;
}
