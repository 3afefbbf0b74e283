/*
 * Falls back to the placeholder both for an empty path and for a file that yields no image.
 */
#include "app/TDImagePathTransformer.h"

#include "app/NamedImages.h"
#include "platform/PictureLoader.h"

QImage TDImagePathTransformer::transformedValue(const QString &path)
{
    const QImage image = path.isEmpty() ? QImage() : PictureLoader::read(path);
    return image.isNull() ? NamedImages::image(QStringLiteral("NSUser")) : image;
}
