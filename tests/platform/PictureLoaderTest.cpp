#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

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

// A header that declares less than the picture it holds (this GIF's screen is 1 pixel wide,
// its frame far wider) is held to the limits by what decoding gives, not by the header.
TEST(PictureLoader, APictureLargerThanItsHeaderSaysIsRefused)
{
    SystemLog::setSink([](const QString &) {});
    const QByteArray gif = QByteArray::fromHex(
        "4749463837610100cf2c2c2e2c2c" + QByteArray(216, '0') + "2c2c2c2c2c2c2c2cb2");
    const QImage image = PictureLoader::fromData(gif);
    EXPECT_TRUE(image.isNull() || (image.width() <= PictureLoader::kMaximumSide && image.height() <= PictureLoader::kMaximumSide))
        << image.width() << "x" << image.height();
    SystemLog::setSink({});
}

// A FIFO or a device under a picture's name is refused at once, not waited on or read without
// end (a story's or a project's folder may hold anything).
TEST(PictureLoader, OnlyRegularFilesAreRead)
{
    SystemLog::setSink([](const QString &) {});
    QTemporaryDir dir;
    const QString fifo = dir.filePath("photo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.png");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    for (const QString &path : {fifo, zero}) {
        SCOPED_TRACE(path.toStdString());
        auto reading = std::async(std::launch::async, [&] { return PictureLoader::read(path); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocks";
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            reading.wait();
            ::close(writer);
            continue;
        }
        EXPECT_TRUE(reading.get().isNull());
    }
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
