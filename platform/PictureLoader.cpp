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

QImage decode(QImageReader &reader, const QString &name, QSize box = {})
{
    // The size a header declares, where the format tells it before decoding; otherwise the
    // decoded picture is checked (Qt's own allocation limit bounds that decoding).
    const QSize declared = reader.size();
    QImage image;
    if (!declared.isValid() || withinLimits(declared)) {
        if (box.isValid() && declared.isValid() && (declared.width() > box.width() || declared.height() > box.height()))
            reader.setScaledSize(declared.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        image = reader.read();
    }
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
    return read(path, QSize());
}

QImage PictureLoader::read(const QString &path, QSize box)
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
    QImage image = decode(reader, QStringLiteral("“%1”").arg(path), box);
    // A format that cannot decode smaller gives the whole picture: scaled here.
    if (!image.isNull() && box.isValid() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QSize PictureLoader::declaredSize(const QString &path)
{
    // Only the header is read; a FIFO or device under the name is never opened.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QSize();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.size();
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
