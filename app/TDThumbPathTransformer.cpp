/*
 * Loads the picture at a path, with one null check covering both an empty path and a failed read.
 */
#include "app/TDThumbPathTransformer.h"

#include "app/NamedImages.h"
#include "platform/PictureLoader.h"

QImage TDThumbPathTransformer::transformedValue(const QString &path)
{
    const QImage image = path.isEmpty() ? QImage() : PictureLoader::read(path);
    return image.isNull() ? NamedImages::image(QStringLiteral("splash.png")) : image;
}
