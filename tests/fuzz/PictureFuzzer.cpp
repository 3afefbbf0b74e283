#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Story pictures, catalogue images and the family's photos come through PictureLoader: any
// bytes must decode to a picture within its limits or to nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        SystemLog::setSink([](const QString &) {});
        // Qt's image plugins warn about every damaged chunk.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
    const QImage image = PictureLoader::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!image.isNull() && (image.width() > PictureLoader::kMaximumSide || image.height() > PictureLoader::kMaximumSide))
        __builtin_trap();
    return 0;
}
