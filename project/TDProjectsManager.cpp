/*
 * Turns project names into folders under one root and decides which may be created, opened or
 * listed. nameProblem() judges the text of a name and folderProblem() judges where the folder
 * leads; openProject() runs both before it touches the disk, and enumerateProjects() runs both to
 * mark a listed project instead of dropping it. The mutex guards the root path and the pointer to
 * the finished list, since the listing runs on another thread. The last error and its text have no
 * lock, and the listing leaves them alone.
 */
#include "project/TDProjectsManager.h"

#include "platform/FolderEntries.h"
#include "platform/PathComponent.h"
#include "platform/RegularFile.h"
#include "project/PageTake.h"
#include "project/TDProject.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

TDProjectsManager::TDProjectsManager(const QString &projectsPath, StoryLookup lookup)
    : m_projectsPath(projectsPath)
    , m_lookup(std::move(lookup))
    , m_recentProjects(std::make_shared<Projects>())
{
    // The library is looked up at each call, not here, so making a manager does not yet need the
    // story manager.
    if (!m_lookup)
        m_lookup = [](const QString &name) { return TDStoryManager::defaultStoryManager().storyWithName(name); };
    if (!QFileInfo(m_projectsPath).isDir())
        QDir().mkpath(m_projectsPath);
}

TDProjectsManager::~TDProjectsManager() = default;

TDProjectsManager &TDProjectsManager::defaultProjectsManager()
{
    // A function-local static is made exactly once, whichever thread asks first.
    static TDProjectsManager *manager = new TDProjectsManager(QDir::homePath() + QStringLiteral("/Tandrel Projects"));
    return *manager;
}

QString TDProjectsManager::projectsPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_projectsPath;
}

// Only stores the path: the folder is not made and the list stays as it was until
// enumerateProjects() runs again.
void TDProjectsManager::setProjectsPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_projectsPath = path;
}

std::shared_ptr<const TDProjectsManager::Projects> TDProjectsManager::recentProjects() const
{
    // The lock covers only the copy of the pointer; the caller then reads the list without it.
    QMutexLocker lock(&m_mutex);
    return m_recentProjects;
}

void TDProjectsManager::setRecentProjects(std::shared_ptr<const Projects> projects)
{
    // Null becomes an empty list, so readers of recentProjects() need no null check.
    if (!projects)
        projects = std::make_shared<Projects>();
    // The old list goes with `projects`, after the lock is released.
    QMutexLocker lock(&m_mutex);
    m_recentProjects.swap(projects);
}

bool TDProjectsManager::isValidProjectName(const QString &name)
{
    return nameProblem(name) == 0;
}

// The first rule that matches decides the answer, so the order of the tests matters.
int TDProjectsManager::nameProblem(const QString &name, int maximumBytes)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return NameInUse;
    if (!PathComponent::isSingle(name))
        return NameHasSeparator;
    // Counts UTF-8 bytes, not characters: with the default limit of 251, a name of 126 “é” has 252
    // bytes and is too long.
    if (name.toUtf8().size() > maximumBytes)
        return NameTooLong;
    if (name.startsWith(QLatin1Char('.')))
        return NameNotAllowed;
    return 0;
}

// Adds the closing "/" that a project's path carries. The name is not checked here, so callers run
// nameProblem() first.
QString TDProjectsManager::folderFor(const QString &name) const
{
    return projectsPath() + QLatin1Char('/') + name + QLatin1Char('/');
}

namespace {

const QString kRenameAdvice = QStringLiteral("Rename the folder in “Tandrel Projects” and open the project again.");

QString refusedName()
{
    return QStringLiteral("Its folder's name cannot be used as a project's name. ") + kRenameAdvice;
}

QString unreadableName()
{
    return QStringLiteral("Its folder's name is not readable text. ") + kRenameAdvice;
}

// The added "/" keeps siblings apart: "/a/P2/x" is not inside "/a/P". The folder itself does not
// count as inside, and an empty path, which is what canonicalFilePath() gives for a dangling link,
// is refused.
bool isInside(const QString &path, const QString &folder)
{
    return !path.isEmpty() && !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

}

QString TDProjectsManager::folderProblem(const QString &name) const
{
    const QString folder = projectsPath() + QLatin1Char('/') + name;
    const QFileInfo info(folder);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too; such a
    // link goes on to be refused below.
    if (!info.exists() && !info.isSymLink())
        return QString();
    // A project's folder, and the folders where photos, takes and thumbnails are written, must
    // not lead anywhere else: saving there would write outside the projects folder.
    const QString project = info.canonicalFilePath();
    // The root is made canonical as well, so a projects folder that is itself reached through a
    // link still matches.
    if (!isInside(project, QFileInfo(projectsPath()).canonicalFilePath()))
        return QStringLiteral("Its folder is a link that leads outside “Tandrel Projects”, where Tandrel does not write.");
    for (const QString &inner : {QStringLiteral("photos"), QStringLiteral("recordings"), QStringLiteral("thumbnails")}) {
        const QFileInfo sub(folder + QLatin1Char('/') + inner);
        if (sub.isSymLink() && !isInside(sub.canonicalFilePath(), project))
            return QStringLiteral("Its “%1” folder is a link that leads outside the project, where Tandrel does not write.")
                .arg(inner);
    }
    return QString();
}

std::unique_ptr<TDProject> TDProjectsManager::openProject(const QString &name)
{
    if (const int problem = nameProblem(name, PathComponent::kMaximumBytes)) {
        // NameInUse here stands for an empty name, "." or "..". It would mislead when opening, so
        // it is reported as NameNotAllowed.
        m_lastError = problem == NameInUse ? NameNotAllowed : problem;
        m_lastErrorText = refusedName();
        return nullptr;
    }
    // Must come before the project is made and its folders are tidied, because the removal of
    // leftovers below would otherwise act on whatever a link leads to.
    if (const QString problem = folderProblem(name); !problem.isEmpty()) {
        m_lastError = FolderLeadsOutside;
        m_lastErrorText = problem;
        return nullptr;
    }
    auto project = std::make_unique<TDProject>(folderFor(name));
    // What saves killed before their rename left is of no use; no save of this project runs
    // while it is not open.
    for (const QString &folder : {project->path(), project->recordingsPath(), project->photoesPath(),
                                  project->thumbnailsPath()})
        RegularFile::removeDeadTemporaries(folder);
    project->load();
    // Takes that died with the program are settled before any page is shown, and a take that
    // cannot be played no longer passes for a recorded page.
    PageTake::recoverFolder(project->recordingsPath());
    // Runs after recoverFolder(), so takes are judged as recovery left them.
    for (const QString &notice : PageTake::setAsideDamaged(project->recordingsPath()))
        project->addNotice(notice);
    return project;
}

std::unique_ptr<TDProject> TDProjectsManager::newProject(const QString &name)
{
    if (const int problem = nameProblem(name)) {
        m_lastError = problem;
        m_lastErrorText = refusedName();
        return nullptr;
    }
    const QString folder = folderFor(name);
    // Without the trailing "/", so that a plain file of that name counts too.
    const QFileInfo existing(folder.chopped(1));
    // isSymLink() catches a dangling link, which exists() reports as absent though the name is
    // taken.
    if (existing.exists() || existing.isSymLink()) {
        m_lastError = NameInUse;
        m_lastErrorText = QStringLiteral("The name is already in use.");
        return nullptr;
    }
    return std::make_unique<TDProject>(folder);
}

void TDProjectsManager::enumerateProjects()
{
    // Read once, so a setProjectsPath() during the listing cannot mix two roots in one result.
    const QString root = projectsPath();
    auto result = std::make_shared<Projects>();
    // Only the entries directly inside the folder can be projects; hidden ones never are.
    for (const FolderEntries::Entry &entry : FolderEntries::list(root)) {
        if (entry.bytes.startsWith('.'))
            continue;
        auto project = std::make_unique<TDProject>();
        project->setPath(root + QLatin1Char('/') + entry.name + QLatin1Char('/'));
        if (!entry.readable) {
            // Its files cannot be named, so its story cannot be read: shown, to be renamed.
            if (!FolderEntries::holdsRegularFile(root, entry.bytes, "project.plist"))
                continue;
            project->setThumbnail(folderThumbnail());
            project->setListingProblem(unreadableName());
            result->push_back(std::move(project));
            continue;
        }
        const QString storyName = TDProject::savedStoryNameAt(project->projectProfilePath());
        // A folder without a saved story name, or whose story the lookup does not find, is left
        // out of the list.
        TDStory *story = storyName.isEmpty() ? nullptr : m_lookup(storyName);
        if (!story)
            continue;
        project->setThumbnail(story->thumbnail().isNull() ? folderThumbnail() : story->thumbnail());
        // Uses the same limit as openProject(), so both refuse the same names. folderProblem()
        // returns an empty text for a usable folder, which leaves the project without a problem.
        if (nameProblem(entry.name, PathComponent::kMaximumBytes))
            project->setListingProblem(refusedName());
        else
            project->setListingProblem(folderProblem(entry.name));
        result->push_back(std::move(project));
    }
    // Published only when complete; until then readers keep getting the previous list.
    setRecentProjects(std::move(result));
}

QImage TDProjectsManager::folderThumbnail()
{
    // Painted on the first call and shared afterwards; the static's initialization is thread-safe,
    // which matters as the listing thread calls this too.
    static const QImage image = [] {
        QImage folder(160, 120, QImage::Format_ARGB32_Premultiplied);
        folder.fill(Qt::transparent);
        QPainter painter(&folder);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x8a, 0x6d, 0x2f), 3));
        QPainterPath back;
        back.addRoundedRect(QRectF(16, 18, 56, 24), 6, 6);
        back.addRoundedRect(QRectF(16, 28, 128, 80), 8, 8);
        // simplified() merges the tab and the body, which overlap between y 28 and 42. Without it
        // the default odd-even fill would leave that overlap empty, and the outline would cross
        // the folder.
        painter.fillPath(back.simplified(), QColor(0xe0, 0xb4, 0x4c));
        painter.drawPath(back.simplified());
        QPainterPath front;
        front.addRoundedRect(QRectF(16, 44, 128, 64), 8, 8);
        painter.fillPath(front, QColor(0xf4, 0xcf, 0x6a));
        painter.drawPath(front);
        return folder;
    }();
    return image;
}
