#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QByteArray png(QSize size, const char *format = "PNG")
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
}

// A picture's declared size is checked before it is decoded; at the limits it loads, past
// either limit it is refused with one line in the log, from a file and from downloaded bytes.
TEST(PictureLoader, PicturesLoadUpToTheirLimits)
{
    QStringList log;
    SystemLog::setSink([&](const QString &line) { log << line; });
    QTemporaryDir dir;
    const int side = PictureLoader::kMaximumSide;
    const int square = 4096; // kMaximumPixels
    struct Case {
        QSize size;
        bool loads;
    };
    for (const Case c : {Case{QSize(side, 1), true}, Case{QSize(1, side + 1), false}, Case{QSize(side + 1, 1), false},
                         Case{QSize(square, square), true}, Case{QSize(square + 1, square), false}}) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        const QByteArray bytes = png(c.size);
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        for (const QImage &image : {PictureLoader::read(path), PictureLoader::fromData(bytes)})
            EXPECT_EQ(image.size(), c.loads ? c.size : QSize(0, 0));
        EXPECT_EQ(log.size(), c.loads ? 0 : 2);
        log.clear();
    }
    EXPECT_TRUE(PictureLoader::read(dir.filePath("missing.png")).isNull());
    EXPECT_TRUE(PictureLoader::fromData("not a picture").isNull());
    EXPECT_TRUE(log.isEmpty()) << "only the limits are logged";
    SystemLog::setSink({});
}

// A cover shown small is decoded to fit its box, the aspect kept, whether or not the format
// can decode smaller; a picture that already fits is read as it is, and the limits still hold.
TEST(PictureLoader, ReadsAPictureToFitABox)
{
    QTemporaryDir dir;
    struct Case {
        const char *format;
        QSize size;
        QSize read;
    };
    for (const Case c : {Case{"PNG", QSize(800, 300), QSize(184, 69)}, Case{"JPG", QSize(600, 900), QSize(86, 130)},
                         Case{"PNG", QSize(100, 50), QSize(100, 50)},
                         Case{"PNG", QSize(PictureLoader::kMaximumSide + 1, 1), QSize(0, 0)}}) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.size.width() << "x" << c.size.height());
        const QString path = dir.filePath(QStringLiteral("cover.") + QString::fromLatin1(c.format).toLower());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(c.size, c.format));
        file.close();
        EXPECT_EQ(PictureLoader::read(path, QSize(184, 130)).size(), c.read);
    }
}
