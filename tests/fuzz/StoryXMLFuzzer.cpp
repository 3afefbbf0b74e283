#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Story XML comes from the catalogue web service and from installed packages: reading any
// bytes must neither crash nor leave pages pointing at characters that do not exist.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto story = TDStory::storyWithXMLData(bytes, QStringLiteral("http://localhost/stories/Fuzz"));
    story->setRecordPath(QStringLiteral("/nonexistent/project/"));
    qsizetype total = story->wordsCount().size();
    for (const auto &page : story->scenes()) {
        total += page->title().size() + page->recordPath().size() + page->sampleStamps().size();
        for (const SceneCharacter *character : page->characters())
            total += character->name().size();
    }
    for (const auto &cutscene : story->cutscenes())
        total += cutscene.size();
    return total < 0;
}
