#pragma once

#include "app/TDDeferredWindow.h"
#include "app/TDProjectsControllerDelegate.h"
#include "app/TDShellRouting.h"
#include "project/TDProjectLock.h"
#include "recording/TDRecorder.h"
#include "recording/views/TDRecordController.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDDownloader.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class Alerts;
class QLabel;
class QWidget;
class SavePanel;
class TDCastingsController;
class TDPublishController;
class TDProjectsController;
class TDProjectsManager;
class TDSplashWindow;
class TDStoriesController;
class TDStoryManager;
class TandrelAppState;

// The application: starts the program in its fixed order, fetches the online story list while a
// small status panel says so, routes the user between the windows, owns the open project, asks
// before quitting, and hands story packages to the installer.
class TandrelAppDelegate : public QObject,
                           public TDApplicationShell,
                           public TDProjectsControllerDelegate,
                           public TDShellRouting,
                           public TDRecordControllerDelegate
{
    Q_OBJECT
public:
    struct Services {
        Alerts *alerts = nullptr;
        SavePanel *savePanel = nullptr;
        TDRecorder::Devices devices = TDRecorder::Devices::system();
        TDStoryManager *storyManager = nullptr;       // the program's library when null
        TDProjectsManager *projectsManager = nullptr; // the program's projects when null
        // How the program ends once quitting is allowed; QCoreApplication::quit by default.
        std::function<void()> quit;
        // The record window's recorders and players; the system's devices when empty.
        TDRecordView::RecorderFactory recorderFactory;
        TDPlayerView::PlayerFactory playerFactory;
    };

    explicit TandrelAppDelegate(Services services, QObject *parent = nullptr);
    ~TandrelAppDelegate() override;

    TandrelAppState &state() const;

    // Files handed to the program (at launch or later); only the first is installed.
    void openFiles(const QStringList &paths);
    // The launch. Answers false when the program is to end at once (a package was handed over).
    bool applicationDidFinishLaunching();
    void splashCompleted(TDSplashWindow *splash);
    void downloadStoryData();
    void connectionFinish(const QByteArray &data);
    void connectionError(const TDDownloader::Error &error);
    void displayStatus(const QString &text);
    void hideStatus();

    // Asks (unless told not to) and quits; the close buttons, Ctrl+Q and the window manager.
    void terminate();
    bool applicationShouldTerminate();

    // TDApplicationShell
    TDStoriesControllerCallbacks *storiesController() override;
    void displayStories() override;
    void installStory(const QString &packagePath) override;
    Alerts *alerts() override { return m_services.alerts; }

    // TDProjectsControllerDelegate
    void projectCreated(std::unique_ptr<TDProject> project) override;
    void openProject(const TDProject &entry) override;
    bool mayOpenProject(const TDProject &entry) override;
    // TDShellRouting
    void closeProject(TDShellWindow *asker) override;
    // TDRecordControllerDelegate: the record window closes itself afterwards.
    void closeProject(TDRecordController *controller) override;
    void requestTermination() override { terminate(); }
    TDProject *recordedProject() const override;
    bool recordsHighQuality() const override;
    void showCastings() override;
    void showPublish() override;
    void showHelp(const QString &document) override;

    void selectStory(int index);

    TDProjectsController *projectsController() const { return m_projectsController.get(); }
    TDStoriesController *stories() const { return m_storiesController.get(); }
    TDCastingsController *castingsController() const { return m_castingsController.get(); }
    // Made when first asked for (null for the record window without alerts to show).
    TDRecordController *recordController();
    TDPublishController *publishController();
    QWidget *statusPanel() const { return m_statusPanel; }
    QString statusMessage() const;
    bool isDownloadingStoryData() const { return bool(m_storyDataDownloader); }

private:
    void makeControllers();

    Services m_services;
    TDStoryManager *m_storyManager;
    TDProjectsManager *m_projectsManager;
    std::unique_ptr<TDProjectsController> m_projectsController;
    std::unique_ptr<TDStoriesController> m_storiesController;
    std::unique_ptr<TDCastingsController> m_castingsController;
    std::unique_ptr<TDRecordController> m_recordController;
    std::unique_ptr<TDPublishController> m_publishController;
    TDRecordView::RecorderFactory m_recorders;
    TDDeferredWindow m_deferredRecord;
    TDDeferredWindow m_deferredPublish;
    QWidget *m_statusPanel = nullptr;
    QLabel *m_statusMessage = nullptr;
    std::unique_ptr<TDDownloader> m_storyDataDownloader;
    bool m_asking = false;
    TDProjectLock m_projectLock; // the open project's folder, so that no other Tandrel opens it
};
