#include "story/library/TDStoryManager.h"

#include "installer/core/StoriesFolderLock.h"
#include "platform/AppPaths.h"
#include "platform/PictureLoader.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryListReader.h"
#include "story/library/TDStoryPreview.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kInstallerWaitMs = 20000;
}

TDStoryManager::TDStoryManager() = default;
TDStoryManager::~TDStoryManager() = default;

TDStoryManager &TDStoryManager::defaultStoryManager()
{
    static TDStoryManager *library = [] {
        // Lives as long as the program: other threads may still look stories up at exit.
        auto *manager = new TDStoryManager;
        manager->enumStories();
        return manager;
    }();
    return *library;
}

TDStory *TDStoryManager::storyAtIndex(std::size_t index) const
{
    return index < m_stories.size() ? m_stories[index].get() : nullptr;
}

TDStory *TDStoryManager::storyWithName(const QString &name) const
{
    if (name.isNull())
        return nullptr;
    for (const auto &story : m_stories) {
        if (story->name() == name)
            return story.get();
    }
    return nullptr;
}

QString TDStoryManager::storiesDataPath()
{
    const QString folder = AppPaths::applicationSupport();
    // When the folder cannot be made the path is still given; the caller's write then fails.
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder + QStringLiteral("/storylist.xml");
}

void TDStoryManager::enumStories()
{
    const QString installed = AppPaths::storiesFolder();
    if (!installed.isEmpty()) {
        // Read under the installer's own hold, after it has finished or undone a dead
        // installation, so no story is read half-installed. A live installer is waited for,
        // but not past the wait a launch can bear.
        const StoriesFolderLock hold(installed, kInstallerWaitMs);
        enumStoriesAtPath(installed);
    }
    enumStoriesAtPath(AppPaths::resourcesFolder() + QStringLiteral("/Stories"));
}

void TDStoryManager::enumStoriesAtPath(const QString &path)
{
    const QDir folder(path);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().toLower() != u"xml")
            continue;
        std::unique_ptr<TDStory> story = TDStory::storyWithContentsOfFile(entry.filePath());
        const QString thumbnail = entry.path() + QLatin1Char('/') + entry.completeBaseName() + QStringLiteral(".png");
        story->setThumbnailPath(thumbnail);
        m_stories.push_back(std::move(story));
    }
}

void TDStoryManager::parseStoryData(const std::optional<QByteArray> &data)
{
    m_hasStoryPreviews = true;
    TDStoryListReader(m_storyPreviews, m_shell).parseStoryData(data);
}
