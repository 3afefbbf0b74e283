#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <cstddef>
#include <cstdint>

// Face profiles and project files are property lists that may come from anywhere: reading any
// bytes, in either form, must neither crash nor recurse without bound, and whatever was read
// can be written again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        SystemLog::setSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
    const QVariant value = PropertyList::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value.isValid())
        return 0;
    const QByteArray xml = PropertyList::toXml(value);
    if (!xml.isEmpty())
        (void)PropertyList::fromData(xml);
    return 0;
}
