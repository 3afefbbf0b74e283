#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class TDApplicationShell;
class TDStory;
class TDStoryPreview;

// The story library: every installed story, then every story that comes with the program,
// read once at launch and kept, unchanged, for the whole run. Because the list never changes
// after it is filled, any thread may look stories up without a lock.
class TDStoryManager
{
public:
    using Stories = std::vector<std::unique_ptr<TDStory>>;
    using StoryPreviews = std::vector<std::unique_ptr<TDStoryPreview>>;

    // An empty library; defaultStoryManager() fills the program's own.
    TDStoryManager();
    ~TDStoryManager();
    TDStoryManager(const TDStoryManager &) = delete;
    TDStoryManager &operator=(const TDStoryManager &) = delete;

    // The program's library, made and filled on the first call (on the main thread, at launch).
    static TDStoryManager &defaultStoryManager();

    // Installed stories first, then the built-in ones.
    const Stories &stories() const { return m_stories; }
    std::size_t storiesCount() const { return m_stories.size(); }
    // Null past the end.
    TDStory *storyAtIndex(std::size_t index) const;
    // The first story in library order with exactly this name, so an installed story hides a
    // built-in one of the same name; null for a null name or no match.
    TDStory *storyWithName(const QString &name) const;

    // "storylist.xml" in the application's data folder, which is made when missing. The last
    // downloaded story list is kept there; nothing reads it back.
    static QString storiesDataPath();

    // Reads the installed stories folder, then the bundle's "Stories" folder. The installed one
    // is read holding the installer's lock (StoriesFolderLock).
    void enumStories();
    // Appends a story for every file in `path` (not in its subfolders) whose extension is
    // "xml" in any letter case, with the same-named "png" beside it as its thumbnail. Hidden
    // files are skipped; the files are taken in name order. A missing folder adds nothing.
    void enumStoriesAtPath(const QString &path);

    // The online catalogue in story-list order; null until parseStoryData has run, then a
    // list, empty when no story list could be read. Main thread only.
    const StoryPreviews *storyPreviews() const { return m_hasStoryPreviews ? &m_storyPreviews : nullptr; }
    // Replaces the catalogue by the items of a downloaded story list (none when the download
    // failed) and has the stories window shown once.
    void parseStoryData(const std::optional<QByteArray> &data);
    // Where catalogue items and the stories window are reached; not owned.
    void setApplicationShell(TDApplicationShell *shell) { m_shell = shell; }
    TDApplicationShell *applicationShell() const { return m_shell; }

private:
    Stories m_stories;
    StoryPreviews m_storyPreviews;
    bool m_hasStoryPreviews = false;
    TDApplicationShell *m_shell = nullptr;
};
