/*
 * Builds a page's thumbnail path from its script or title, and deletes the file there. Both go
 * through path, so a rejected name deletes nothing.
 */
#include "recording/PageThumbnail.h"

#include "story/scenes/TDRecordScene.h"

#include <QDir>
#include <QFile>

namespace {

bool isPlainFileName(const QString &name)
{
    // Two dots are refused anywhere in the name, so a title like "Wait..." gets no thumbnail.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

}

QString PageThumbnail::path(const QString &thumbnailsFolder, const TDRecordScene &page)
{
    if (thumbnailsFolder.isEmpty())
        return QString();
    const QString script = page.scriptPath();
    const QString name = !script.isEmpty() && !script.contains(QLatin1Char('/')) ? script : page.title();
    if (!isPlainFileName(name))
        return QString();
    // The script's own extension stays: "a.txt" gives "a.txt.png".
    return QDir(thumbnailsFolder).filePath(name + QStringLiteral(".png"));
}

void PageThumbnail::remove(const QString &thumbnailsFolder, const TDRecordScene &page)
{
    const QString file = path(thumbnailsFolder, page);
    if (!file.isEmpty())
        QFile::remove(file);
}
