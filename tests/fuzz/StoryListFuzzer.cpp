#include "platform/SystemLog.h"
#include "story/library/TDStoryListReader.h"
#include "story/library/TDStoryPreview.h"

#include <cstddef>
#include <cstdint>

// The story list comes from the catalogue web service: reading any bytes must neither crash
// nor leave a catalogue item whose package name could leave the waiting folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        SystemLog::setSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
    TDStoryListReader::Previews catalogue;
    TDStoryListReader reader(catalogue, nullptr);
    reader.parseStoryData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const auto &item : catalogue) {
        // Touch what the stories window reads.
        (void)item->name().size();
        (void)item->downloadPath().isValid();
        const QString file = TDStoryPreview::packageFileName(item->downloadPath());
        if (file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.')))
            __builtin_trap();
    }
    return 0;
}
