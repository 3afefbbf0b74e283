#include "project/TDProjectsManager.h"

#include "recording/PageTake.h"

#include "platform/PathComponent.h"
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

void TDProjectsManager::setProjectsPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_projectsPath = path;
}

std::shared_ptr<const TDProjectsManager::Projects> TDProjectsManager::recentProjects() const
{
    QMutexLocker lock(&m_mutex);
    return m_recentProjects;
}

void TDProjectsManager::setRecentProjects(std::shared_ptr<const Projects> projects)
{
    if (!projects)
        projects = std::make_shared<Projects>();
    // The old list goes with `projects`, after the lock is released.
    QMutexLocker lock(&m_mutex);
    m_recentProjects.swap(projects);
}

bool TDProjectsManager::isValidProjectName(const QString &name)
{
    return PathComponent::isSingle(name) && !name.startsWith(QLatin1Char('.'));
}

QString TDProjectsManager::folderFor(const QString &name) const
{
    return projectsPath() + QLatin1Char('/') + name + QLatin1Char('/');
}

std::unique_ptr<TDProject> TDProjectsManager::openProject(const QString &name)
{
    if (!isValidProjectName(name)) {
        m_lastError = NameNotAllowed;
        return nullptr;
    }
    auto project = std::make_unique<TDProject>(folderFor(name));
    project->load();
    // Takes that died with the program are settled before any page is shown.
    PageTake::recoverFolder(project->recordingsPath());
    return project;
}

std::unique_ptr<TDProject> TDProjectsManager::newProject(const QString &name)
{
    if (!isValidProjectName(name)) {
        m_lastError = NameNotAllowed;
        return nullptr;
    }
    const QString folder = folderFor(name);
    // Without the trailing "/", so that a plain file of that name counts too.
    const QFileInfo existing(folder.chopped(1));
    if (existing.exists() || existing.isSymLink()) {
        m_lastError = NameInUse;
        return nullptr;
    }
    return std::make_unique<TDProject>(folder);
}

void TDProjectsManager::enumerateProjects()
{
    const QString root = projectsPath();
    // Only the entries directly inside the folder can be projects; hidden ones never are.
    const QStringList entries =
        QDir(root).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    auto result = std::make_shared<Projects>();
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1Char('.')))
            continue;
        auto project = std::make_unique<TDProject>();
        project->setPath(root + QLatin1Char('/') + entry + QLatin1Char('/'));
        const QString storyName = TDProject::savedStoryNameAt(project->projectProfilePath());
        TDStory *story = storyName.isEmpty() ? nullptr : m_lookup(storyName);
        if (!story)
            continue;
        project->setThumbnail(story->thumbnail().isNull() ? folderThumbnail() : story->thumbnail());
        result->push_back(std::move(project));
    }
    setRecentProjects(std::move(result));
}

QImage TDProjectsManager::folderThumbnail()
{
    static const QImage image = [] {
        QImage folder(160, 120, QImage::Format_ARGB32_Premultiplied);
        folder.fill(Qt::transparent);
        QPainter painter(&folder);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x8a, 0x6d, 0x2f), 3));
        QPainterPath back;
        back.addRoundedRect(QRectF(16, 18, 56, 24), 6, 6);
        back.addRoundedRect(QRectF(16, 28, 128, 80), 8, 8);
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
