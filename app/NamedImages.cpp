/*
 * Maps a picture's name to its bundle path and loads it; "Tab-A" and "Tab-A.PNG" find the same
 * file.
 */
#include "app/NamedImages.h"

#include "platform/AppPaths.h"

QImage NamedImages::image(const QString &name)
{
    QString base = name;
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        base.chop(4);
    const QString path = AppPaths::pathForResource(base, QStringLiteral("png"), QStringLiteral("Images"));
    return path.isEmpty() ? QImage() : QImage(path);
}
