#include "platform/PictureLoader.h"

#include "platform/RegularFile.h"
#include "platform/SystemLog.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <optional>

namespace {

bool withinLimits(QSize size)
{
    return size.width() <= PictureLoader::kMaximumSide && size.height() <= PictureLoader::kMaximumSide
           && qint64(size.width()) * size.height() <= PictureLoader::kMaximumPixels;
}

QImage decode(QImageReader &reader, const QString &name)
{
    // The size a header declares, where the format tells it before decoding; otherwise the
    // decoded picture is checked (Qt's own allocation limit bounds that decoding).
    const QSize declared = reader.size();
    QImage image;
    if (!declared.isValid() || withinLimits(declared))
        image = reader.read();
    // A header may declare less than its picture holds (a GIF's screen against its frame).
    const QSize size = declared.isValid() && !withinLimits(declared) ? declared : image.size();
    if (!withinLimits(size)) {
        SystemLog::write(QStringLiteral("The picture %1 is %2 by %3 pixels; pictures of up to %4 by %4 and %5 pixels are shown.")
                             .arg(name)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(PictureLoader::kMaximumSide)
                             .arg(PictureLoader::kMaximumPixels));
        return QImage();
    }
    return image;
}

}

QImage PictureLoader::read(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    // Read as a regular file first: Qt's reader would wait for ever on a FIFO under the name,
    // and tries a dozen other names for a missing one.
    QString why;
    bool missing = false;
    std::optional<QByteArray> bytes = RegularFile::read(path, kMaximumFileBytes, &why, &missing);
    if (!bytes) {
        if (!missing)
            SystemLog::write(QStringLiteral("The picture “%1” was not read: %2.").arg(path, why));
        return QImage();
    }
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    // The name's extension is a hint; the content decides.
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    return decode(reader, QStringLiteral("“%1”").arg(path));
}

QImage PictureLoader::fromData(const QByteArray &data)
{
    if (data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, QStringLiteral("downloaded (%1 bytes)").arg(data.size()));
}
