/*
 * Looks up a png through AppPaths on every call, without a cache of its own, and skips loading
 * when the path is empty.
 */
#include "platform/BundleImage.h"

#include "platform/AppPaths.h"

QImage BundleImage::image(const QString &name)
{
    const QString path = AppPaths::pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QImage() : QImage(path);
}

QIcon BundleImage::icon(const QString &name)
{
    const QString path = AppPaths::pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}
