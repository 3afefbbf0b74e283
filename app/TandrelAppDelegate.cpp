/*
 * Starts the program, moves the user from window to window and ends the program, with the open
 * project and the controllers kept reachable through the shared TandrelAppState. The launch fixes
 * the managers first, then makes the controllers, then either quits for a package or lets the
 * program run. Each route that opens a project places it in the shared state, picks the next
 * window by whether a story is set, and holds the project's folder lock while it is open. Quitting
 * goes through terminate, which asks, saves, stops work under way and only then calls the quit
 * service.
 */
#include "app/TandrelAppDelegate.h"

#include "app/TDCastingsController.h"
#include "app/TDClickGuard.h"
#include "app/TDFrameWindow.h"
#include "app/TDHelp.h"
#include "app/TDPanelKeys.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/TDSplashWindow.h"
#include "app/TDStoriesController.h"
#include "app/TDWindowEvents.h"
#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "story/library/StoryService.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "project/DamagedFilesAlert.h"
#include "project/SaveFailureAlert.h"
#include "project/TDMovieExporter.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QSettings>
#include <QVBoxLayout>

// The managers are read from m_services, not from the argument, which has been moved from by then;
// m_services must therefore stay declared before them. The two deferred windows only store their
// lambdas here and call back when a window is wanted.
TandrelAppDelegate::TandrelAppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_storyManager(m_services.storyManager)
    , m_projectsManager(m_services.projectsManager)
    , m_deferredRecord([this]() -> TDShellWindow * { return recordController(); })
    , m_deferredPublish([this]() -> TDShellWindow * { return publishController(); })
{
    // The default quit is queued: it takes effect after the current handler has returned, and it
    // also works when asked for before the event loop runs, where a direct quit would do nothing.
    if (!m_services.quit)
        m_services.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    TDTermination::setHandler([this] { terminate(); });
    // Next and Back replace one window by another under the pointer: a double click must not
    // press the new window's button too.
    new TDClickGuard(this);
}

// The shared state and the termination handler live on after this object. They are cleared in the
// body, while the controllers still exist, so that neither is left pointing at a destroyed window.
TandrelAppDelegate::~TandrelAppDelegate()
{
    TDTermination::setHandler({});
    TandrelAppState &shared = state();
    shared.setProjectsController(nullptr);
    shared.setStoriesController(nullptr);
    shared.setCastingsController(nullptr);
    shared.setRecordController(nullptr);
    shared.setPublishController(nullptr);
    if (m_storyManager)
        m_storyManager->setApplicationShell(nullptr);
    // The panel was made without a parent, so no other widget deletes it.
    delete m_statusPanel;
}

TandrelAppState &TandrelAppDelegate::state() const
{
    return TandrelAppState::shared();
}

void TandrelAppDelegate::openFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The flag is read by applicationDidFinishLaunching: set before the launch, it makes the
    // program end as soon as the package is handed over.
    state().setIsInstallingStories(true);
    installStory(paths.first());
}

bool TandrelAppDelegate::applicationDidFinishLaunching()
{
    // Managers given through the services win; the defaults are fetched only when none was given.
    // Both must be set before makeControllers, which dereferences the story manager.
    if (!m_storyManager)
        m_storyManager = &TDStoryManager::defaultStoryManager();
    m_storyManager->setApplicationShell(this);
    if (!m_projectsManager)
        m_projectsManager = &TDProjectsManager::defaultProjectsManager();
    TDMovieExporter::clearLastExportLeftover();
    makeControllers();
    // The value is invalid when the key was never stored; the state then keeps its own setting
    // instead of being turned to false.
    const QVariant highQuality = QSettings().value(QStringLiteral("highQuality"));
    if (highQuality.isValid())
        state().setHighVideoQualityEnabled(highQuality.toBool());
    // Setting noQuitConfirm first lets terminate pass without the quit question.
    if (state().isInstallingStories()) {
        state().setNoQuitConfirm(true);
        terminate();
        return false;
    }
    // Updates come through the system's package manager; there is nothing to ask here.
    return true;
}

void TandrelAppDelegate::makeControllers()
{
    // The projects controller comes first because the stories controller is built on a reference
    // to it.
    m_projectsController = std::make_unique<TDProjectsController>(m_services.alerts, m_services.devices, m_projectsManager);
    m_projectsController->setDelegate(this);
    m_storiesController = std::make_unique<TDStoriesController>(*m_storyManager, *m_projectsController);
    m_castingsController = std::make_unique<TDCastingsController>(m_services.alerts, m_services.devices);
    m_castingsController->setDelegate(this);
    m_recorders = m_services.recorderFactory;
    if (!m_recorders) {
        // The record window records from the devices the projects window offered.
        const TDRecorder::Devices devices = m_services.devices;
        Alerts *alerts = m_services.alerts;
        // The devices and the alerts pointer are copied into the factory, but the quality is read
        // each time a recorder is made, so a changed setting counts from the next recorder on.
        m_recorders = [devices, alerts] {
            return std::make_unique<TDRecorder>(TandrelAppState::shared().highVideoQualityEnabled(), devices, alerts);
        };
    }
    // The record and publish windows are made when first shown: the first window needs neither.
    TandrelAppState &shared = state();
    // The record controller takes its alerts by reference and cannot be made without them, so the
    // state gets null rather than a deferred window that could never produce one.
    shared.setRecordController(m_services.alerts ? &m_deferredRecord : nullptr);
    shared.setPublishController(&m_deferredPublish);
    shared.setProjectsController(m_projectsController.get());
    shared.setStoriesController(m_storiesController.get());
    shared.setCastingsController(m_castingsController.get());
}

TDRecordController *TandrelAppDelegate::recordController()
{
    // A projects controller shows that makeControllers has run and m_recorders is filled. Called
    // earlier, or without alerts, this returns null and a later call tries again; once made, the
    // same window is returned.
    if (!m_recordController && m_services.alerts && m_projectsController) {
        m_recordController = std::make_unique<TDRecordController>(*m_services.alerts, this, m_recorders,
                                                                  m_services.playerFactory);
        TDPanelKeys::install(m_recordController.get());
        // The shortcut belongs to the record window and goes away with it.
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_recordController.get());
        connect(quit, &QShortcut::activated, this, &TandrelAppDelegate::terminate);
    }
    return m_recordController.get();
}

TDPublishController *TandrelAppDelegate::publishController()
{
    if (!m_publishController && m_projectsController) {
        m_publishController = std::make_unique<TDPublishController>(m_services.alerts, m_services.savePanel);
        m_publishController->setDelegate(this);
    }
    return m_publishController.get();
}

void TandrelAppDelegate::splashCompleted(TDSplashWindow *splash)
{
    // The splash may be null; the story list is fetched either way.
    if (splash)
        splash->close();
    downloadStoryData();
}

void TandrelAppDelegate::downloadStoryData()
{
    // Without a service there is nothing to ask and nothing to report: the catalogue is empty.
    if (!StoryService::isConfigured()) {
        SystemLog::write(QStringLiteral("No story service is set up; the online catalogue stays empty."));
        m_storyManager->parseStoryData(std::nullopt);
        return;
    }
    // The downloader's existence is what isDownloadingStoryData reports, so both ways of finishing
    // reset it. Its selectors are set before the download starts, so that no outcome arrives
    // without a receiver.
    m_storyDataDownloader = std::make_unique<TDDownloader>();
    m_storyDataDownloader->setKind(TDDownloader::Kind::StoryList);
    m_storyDataDownloader->setErrorSelector([this](const TDDownloader::Error &error) { connectionError(error); });
    m_storyDataDownloader->setFinishSelector([this](const QByteArray &data) { connectionFinish(data); });
    m_storyDataDownloader->downloadFromPath(StoryService::storyListAddress());
    displayStatus(QStringLiteral("Downloading story information..."));
}

void TandrelAppDelegate::connectionFinish(const QByteArray &data)
{
    // Also reached from connectionError with empty bytes, when the server answered with an error
    // status; the cache file is then emptied too.
    SystemLog::write(QStringLiteral("Story data download completed."));
    displayStatus(QStringLiteral("Initializing story information..."));
    // A cache nothing reads back; a failed write changes nothing.
    QFile cache(TDStoryManager::storiesDataPath());
    if (cache.open(QIODevice::WriteOnly | QIODevice::Truncate))
        cache.write(data);
    cache.close();
    m_storyDataDownloader.reset();
    m_storyManager->parseStoryData(data);
    hideStatus();
}

void TandrelAppDelegate::connectionError(const TDDownloader::Error &error)
{
    SystemLog::write(QStringLiteral("Story data download failed: %1").arg(error.message));
    // The server answered: an error status is an answer, read like any other (the downloader
    // keeps no body for it, so the list is empty). Only a failed connection is a failure.
    if (error.statusCode > 0) {
        // For example, a status of 404 ends here as an empty answer without an alert, while a
        // status of 0 goes on to the alert below.
        connectionFinish(QByteArray());
        return;
    }
    // The error is not read again after this reset, which destroys the downloader that reported
    // it. The status panel is hidden before the alert so that it does not stay up beside it.
    m_storyDataDownloader.reset();
    hideStatus();
    if (m_services.alerts) {
        Alerts::Alert alert;
        alert.messageText = QStringLiteral("Could not download online story data.");
        alert.defaultButton = QStringLiteral("OK");
        alert.informativeText = QStringLiteral("Please try again later.");
        m_services.alerts->runModal(alert);
    }
    SystemLog::write(QStringLiteral("Not using any stories info."));
    m_storyManager->parseStoryData(std::nullopt);
    hideStatus();
}

void TandrelAppDelegate::displayStatus(const QString &text)
{
    // Panel and label are made together at the first message and reused afterwards, so testing the
    // panel covers the label as well.
    if (!m_statusPanel) {
        m_statusPanel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        // The style sheet below selects by this object name, which keeps the border and background
        // off the label inside.
        m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
        m_statusPanel->setAttribute(Qt::WA_StyledBackground);
        m_statusPanel->setStyleSheet(QStringLiteral("#StatusPanel { background: #fbf8f0; border: 2px solid #2b3a55; border-radius: 10px; }"));
        auto *layout = new QVBoxLayout(m_statusPanel);
        m_statusMessage = new QLabel;
        m_statusMessage->setAlignment(Qt::AlignCenter);
        m_statusMessage->setStyleSheet(QStringLiteral("font-size: 15px; color: #2b3a55;"));
        layout->addWidget(m_statusMessage);
        QScreen *screen = QGuiApplication::primaryScreen();
        m_statusPanel->setGeometry(TDFrameWindow::centredFrame(QSize(360, 80), screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800)));
    }
    m_statusMessage->setText(text);
    m_statusPanel->show();
    m_statusPanel->raise();
    m_statusPanel->activateWindow();
}

void TandrelAppDelegate::hideStatus()
{
    if (m_statusPanel)
        m_statusPanel->hide();
}

QString TandrelAppDelegate::statusMessage() const
{
    // Hiding the panel keeps its text, so this still answers the last message shown; it is empty
    // only before the first one.
    return m_statusMessage ? m_statusMessage->text() : QString();
}

TDStoriesControllerCallbacks *TandrelAppDelegate::storiesController()
{
    return m_storiesController.get();
}

void TandrelAppDelegate::displayStories()
{
    if (m_storiesController)
        m_storiesController->showWindow();
}

void TandrelAppDelegate::installStory(const QString &packagePath)
{
    // Never hand the package to the desktop's default application: that may be this program,
    // which would hand it back again and again.
    if (Workspace::openFile(packagePath, QString::fromLatin1(kInstallerProgram)))
        return;
    SystemLog::write(QStringLiteral("The story installer could not be started for %1").arg(packagePath));
    if (m_services.alerts) {
        Alerts::Alert alert;
        alert.messageText = QStringLiteral("The story could not be installed.");
        alert.defaultButton = QStringLiteral("OK");
        alert.informativeText = QStringLiteral("The story installer Shelver was not found beside Tandrel. "
                                               "Please reinstall Tandrel, then open the story package again.");
        m_services.alerts->runModal(alert);
    }
}

void TandrelAppDelegate::projectCreated(std::unique_ptr<TDProject> project)
{
    // The name is read now because the move below leaves the pointer null.
    const bool named = !project->name().isEmpty();
    // The lock still held is for the project being replaced, or for none; it is released before
    // the new folder is locked.
    m_projectLock.unlock();
    state().setCurrentProject(std::move(project));
    m_projectsController->saveDevicesPreferences();
    // A named project takes the story selected in the stories window and goes on to the castings;
    // one without a name still has to pass through the stories window.
    if (named) {
        selectStory(TDStoriesController::selectedStoryIndex(m_storiesController->collectionView()));
        // The new folder is locked only after selectStory has saved the project. A refused lock is
        // logged and the project stays open, unlike in openProject, where it stops the opening.
        if (TDProject *current = state().currentProject(); current && !m_projectLock.lock(current->path()))
            SystemLog::write(QStringLiteral("The new project \"%1\" is open in another Tandrel too.").arg(current->name()));
        if (TDProject *current = state().currentProject(); current && current->story())
            current->updateThumbnails();
        // The next window is shown before the old one closes, so that the user is not left without
        // a window in between.
        m_castingsController->showWindow();
        m_storiesController->closeWindow();
    } else {
        m_storiesController->showWindow();
        m_projectsController->closeWindow();
    }
}

void TandrelAppDelegate::selectStory(int index)
{
    TDProject *project = state().currentProject();
    if (!project)
        return;
    // A negative index means that no story is selected and clears the project's story. It must be
    // caught before the cast, since -1 as a size_t would become the largest possible index. The
    // project is saved in both cases.
    project->setStory(index >= 0 ? m_storyManager->storyAtIndex(size_t(index)) : nullptr);
    SaveFailureAlert::saveProject(m_services.alerts, *project);
}

// More than a question: a true answer leaves the folder locked, so the caller must go on to open
// the project or release the lock.
bool TandrelAppDelegate::mayOpenProject(const TDProject &entry)
{
    if (m_projectLock.lock(entry.path()))
        return true;
    if (m_services.alerts) {
        Alerts::Alert alert;
        // Long names are cut to keep the alert readable: 48 characters are shown whole, while 49
        // become the first 47 and an ellipsis, again 48.
        const QString name = entry.name().size() > 48 ? entry.name().left(47) + QChar(0x2026) : entry.name();
        alert.messageText = QStringLiteral("The project \"%1\" is open in another Tandrel.").arg(name);
        alert.defaultButton = QStringLiteral("OK");
        alert.informativeText = QStringLiteral("A project can be worked on in one Tandrel at a time. "
                                               "Close it there, or choose another project.");
        m_services.alerts->runModal(alert);
    }
    return false;
}

void TandrelAppDelegate::openProject(const TDProject &entry)
{
    // An entry with a listing problem is neither locked nor opened; it falls through to the alert
    // below with that problem as the reason.
    const bool listedWhole = entry.listingProblem().isEmpty();
    // Opened without asking first (the projects window always asks): mark it now.
    if (listedWhole && QDir::cleanPath(entry.path()) != m_projectLock.lockedFolder() && !mayOpenProject(entry))
        return;
    // A listed folder that cannot be opened says why instead of doing nothing.
    std::unique_ptr<TDProject> project = listedWhole ? m_projectsManager->openProject(entry.name()) : nullptr;
    // A lock taken here or by the projects window's earlier mayOpenProject call is released, so
    // that a project that failed to open does not stay blocked for another Tandrel.
    if (!project) {
        m_projectLock.unlock();
        const QString why = listedWhole ? m_projectsManager->lastErrorText() : entry.listingProblem();
        SystemLog::write(QStringLiteral("The project “%1” cannot be opened: %2").arg(entry.name(), why));
        if (m_services.alerts) {
            Alerts::Alert alert;
            alert.messageText = QStringLiteral("The project “%1” cannot be opened.").arg(entry.name());
            alert.defaultButton = QStringLiteral("OK");
            alert.informativeText = why;
            m_services.alerts->runModal(alert);
        }
        return;
    }
    // The order matters: load makes the saved story name available, the story is looked up by it
    // and set, and the castings are loaded with the story in place. A name the library does not
    // know leaves the story unset, and the user is sent to the stories window to choose one.
    project->load();
    TDStory *story = m_storyManager->storyWithName(project->savedStoryName());
    if (story)
        project->setStory(story);
    project->loadCastings();
    state().setCurrentProject(std::move(project));
    m_projectsController->saveDevicesPreferences();
    if (story) {
        state().currentProject()->updateThumbnails();
        m_castingsController->showWindow();
        m_projectsController->closeWindow();
        m_storiesController->closeWindow();
    } else {
        m_storiesController->showWindow();
        m_projectsController->closeWindow();
    }
    // Told last, when the project is in the state and its next window is already up.
    if (TDProject *opened = state().currentProject())
        DamagedFilesAlert::tell(m_services.alerts, *opened);
}

void TandrelAppDelegate::closeProject(TDShellWindow *asker)
{
    // Saving comes first, while the project is still current and its folder still locked.
    if (TDProject *project = state().currentProject())
        SaveFailureAlert::saveProject(m_services.alerts, *project);
    m_storiesController->setForceShowProjectPanel(true);
    m_storiesController->showWindow();
    // Only the castings window is closed here; a record window that asks closes itself after this
    // call.
    if (asker == m_castingsController.get())
        m_castingsController->closeWindow();
    if (m_recordController)
        m_recordController->resetRestoreIndex();
    // The project leaves the state before its folder is unlocked, so it is no longer the current
    // one when another Tandrel may take it.
    state().takeCurrentProject();
    m_projectLock.unlock();
    // The stories window was shown while the project was still current, so its activation step is
    // run again now that there is none.
    m_storiesController->windowDidBecomeKey();
}

void TandrelAppDelegate::closeProject(TDRecordController *controller)
{
    // The cast picks the other overload; without it this method would call itself without end.
    closeProject(static_cast<TDShellWindow *>(controller));
}

bool TandrelAppDelegate::applicationShouldTerminate()
{
    if (state().noQuitConfirm())
        return true;
    // The modal question runs its own event loop, so a second Ctrl+Q or close button can arrive
    // here while it is up. That request is refused instead of stacking another question. Without
    // alerts nobody can be asked, and the program stays open unless noQuitConfirm is set.
    if (!m_services.alerts || m_asking)
        return false;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("Quit");
    alert.defaultButton = QStringLiteral("Cancel");
    alert.alternateButton = QStringLiteral("Quit");
    alert.informativeText = QStringLiteral("Are you sure you want to quit Tandrel?");
    m_asking = true;
    // Cancel is the default button, so only the explicit Quit answer ends the program; every other
    // answer keeps it running.
    const bool quit = m_services.alerts->runModal(alert) == Alerts::Answer::Alternate;
    m_asking = false;
    return quit;
}

void TandrelAppDelegate::terminate()
{
    // Asking and saving come before anything is stopped, so a quit that is called off at either
    // step leaves a recording or an export running.
    if (!applicationShouldTerminate())
        return;
    // Choices not yet saved (a dedication typed, then Ctrl+Q) would otherwise be lost; when
    // they cannot be saved the family may stay. The blank project of the projects window has
    // no story and nothing to keep.
    TDProject *project = state().currentProject();
    if (project && project->story() && !SaveFailureAlert::saveProjectToQuit(m_services.alerts, *project))
        return;
    // Work under way ends as the family's own Stop or Cancel would end it.
    if (m_recordController)
        m_recordController->applicationWillTerminate();
    // Both checks use the members, not recordController() and publishController(), which would
    // make the windows just to stop them.
    if (m_publishController)
        m_publishController->applicationWillTerminate();
    m_services.quit();
}

TDProject *TandrelAppDelegate::recordedProject() const
{
    return state().currentProject();
}

bool TandrelAppDelegate::recordsHighQuality() const
{
    return state().highVideoQualityEnabled();
}

void TandrelAppDelegate::showCastings()
{
    if (TDShellWindow *castings = state().castingsController())
        castings->showWindow();
}

void TandrelAppDelegate::showPublish()
{
    // The state holds the deferred publish window, so the real one is made through
    // publishController() when it is first needed. Before the launch the pointer may be null and
    // nothing happens.
    if (TDShellWindow *publish = state().publishController())
        publish->showWindow();
}

void TandrelAppDelegate::showHelp(const QString &document)
{
    TDHelp::open(document, m_services.alerts);
}
