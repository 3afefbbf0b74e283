/*
 * Maps a scene to the path of its PNG and deletes that file; remove() takes the name from path(),
 * so both agree on it.
 */
#include "project/SceneThumbnail.h"

#include "platform/PathComponent.h"
#include "story/scenes/TDScene.h"

#include <QDir>
#include <QFile>

QString SceneThumbnail::path(const QString &thumbnailsFolder, const TDScene &source)
{
    if (thumbnailsFolder.isEmpty())
        return QString();
    const QString script = source.scriptPath();
    // “a.txt” gives “a.txt.png”, its extension kept; “x/a.txt” or an empty script path falls back
    // to the title.
    const QString name = !script.isEmpty() && !script.contains(QLatin1Char('/')) ? script : source.title();
    if (!PathComponent::isSingle(name))
        return QString();
    return QDir(thumbnailsFolder).filePath(name + QStringLiteral(".png"));
}

void SceneThumbnail::remove(const QString &thumbnailsFolder, const TDScene &source)
{
    const QString file = path(thumbnailsFolder, source);
    if (!file.isEmpty())
        QFile::remove(file);
}
