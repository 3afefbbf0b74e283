#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TDProject;
class TDStory;

// The projects folder, "Tandrel Projects" in the home folder: makes the project for a new or an
// existing name and lists the projects whose story is installed. The listing runs on a worker
// thread (TDProjectsEnumerator); everything else on the main thread.
class TDProjectsManager
{
public:
    using Projects = std::vector<std::unique_ptr<TDProject>>;
    // The installed story of a name, or null; called on the listing's thread.
    using StoryLookup = std::function<TDStory *(const QString &name)>;

    // lastError() values.
    static constexpr int NameInUse = 1;
    static constexpr int NameNotAllowed = 2;   // begins with "." (a hidden folder)
    static constexpr int NameTooLong = 3;      // more bytes than a file name may hold
    static constexpr int NameHasSeparator = 4; // "/", "\\" or NUL: not one folder name
    static constexpr int FolderLeadsOutside = 5;
    // The longest new name in UTF-8 bytes: a file name's limit less ".mov", so that the
    // published movie can take the project's name. Projects named by earlier builds open with
    // any name a folder can have.
    static constexpr int kMaxNameBytes = 255 - 4;

    // Makes the folder when missing (a failure shows later, as folders that cannot be made).
    // Without a lookup the program's story library answers.
    explicit TDProjectsManager(const QString &projectsPath, StoryLookup lookup = {});
    ~TDProjectsManager();
    TDProjectsManager(const TDProjectsManager &) = delete;
    TDProjectsManager &operator=(const TDProjectsManager &) = delete;

    // The program's manager over "~/Tandrel Projects", made once on first use from any thread.
    static TDProjectsManager &defaultProjectsManager();

    QString projectsPath() const;
    void setProjectsPath(const QString &path);
    // Why the last newProject() or openProject() gave nothing; not reset by a success.
    int lastError() const { return m_lastError; }
    void setLastError(int error) { m_lastError = error; }
    // The last finished listing, in the file system's order. A reader keeps its own reference,
    // so a listing that finishes meanwhile cannot free it.
    std::shared_ptr<const Projects> recentProjects() const;
    void setRecentProjects(std::shared_ptr<const Projects> projects);

    // One visible folder name: not empty, no "/" or "\", and not beginning with "." (which
    // the listing would hide, and which covers ".."), within kMaxNameBytes: a name a new
    // project may take.
    static bool isValidProjectName(const QString &name);
    // Why a name cannot be a project's folder: 0 when it can, else one of the lastError()
    // values (the empty name, "." and ".." name folders that exist: NameInUse). The listing
    // and openProject() allow what any folder name may take.
    static int nameProblem(const QString &name, int maximumBytes = kMaxNameBytes);

    // Why the folder of that name must not be used, in words for an alert: it is a link that
    // leads outside the projects folder, or its "photos", "recordings" or "thumbnails" folder
    // is a link that leads outside the project. Empty when it may be used (or does not exist).
    QString folderProblem(const QString &name) const;

    // The project of that name, its folder made when missing, its settings loaded; null (with
    // nameProblem(), or FolderLeadsOutside) for a name that is not one visible folder name.
    std::unique_ptr<TDProject> openProject(const QString &name);
    // Why the last openProject() or newProject() gave nothing, in words for an alert.
    QString lastErrorText() const { return m_lastErrorText; }
    // A new project, nothing made yet; null with NameInUse when anything of that name exists,
    // or with nameProblem() for a name no folder can have.
    std::unique_ptr<TDProject> newProject(const QString &name);

    // Reads every project's "project.plist" and replaces recentProjects() in one step. Runs on
    // the listing's worker thread and never waits for the main thread, and never blocks on what
    // a folder holds (a FIFO or a device named "project.plist" is passed over). A project folder
    // that cannot be opened (a name not UTF-8 or refused by nameProblem(), a folder
    // folderProblem() refuses) is listed with TDProject::listingProblem() set, so it is never
    // silently missing and a click on it says why.
    void enumerateProjects();

    // The picture of a listed project whose story has none: a folder.
    static QImage folderThumbnail();

private:
    QString folderFor(const QString &name) const;

    mutable QMutex m_mutex;
    QString m_projectsPath;
    StoryLookup m_lookup;
    int m_lastError = 0;
    QString m_lastErrorText;
    std::shared_ptr<const Projects> m_recentProjects;
};
