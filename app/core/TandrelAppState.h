#pragma once

#include <memory>

class TDProject;
class TDShellWindow;
class TDStoriesWindow;

// The application's shared state, kept by the application delegate and reached by the windows
// and the recorder: the open project, the recording quality, the launch's flags and the five
// window controllers. Main thread only; highVideoQualityEnabled is read when a recorder is made.
class TandrelAppState
{
public:
    TandrelAppState();
    ~TandrelAppState();
    TandrelAppState(const TandrelAppState &) = delete;
    TandrelAppState &operator=(const TandrelAppState &) = delete;

    // The program's state, or the one a test installed with setShared().
    static TandrelAppState &shared();
    // Installs `state` (not owned) in place of the program's own; null restores it.
    static void setShared(TandrelAppState *state);

    // The open project, owned while it is open; null while none is.
    TDProject *currentProject() const { return m_currentProject.get(); }
    void setCurrentProject(std::unique_ptr<TDProject> project);
    // Closes the project: hands it back, leaving none open.
    std::unique_ptr<TDProject> takeCurrentProject();

    // Record at 640 by 480 instead of 320 by 240; set at launch from "highQuality".
    bool highVideoQualityEnabled() const { return m_highVideoQualityEnabled; }
    void setHighVideoQualityEnabled(bool enabled) { m_highVideoQualityEnabled = enabled; }
    // Files were handed to the program as it launched.
    bool isInstallingStories() const { return m_isInstallingStories; }
    void setIsInstallingStories(bool installing) { m_isInstallingStories = installing; }
    // Quit without asking.
    bool noQuitConfirm() const { return m_noQuitConfirm; }
    void setNoQuitConfirm(bool noConfirm) { m_noQuitConfirm = noConfirm; }

    // The window controllers, made at launch and owned by the shell; null until then.
    TDShellWindow *projectsController() const { return m_projectsController; }
    void setProjectsController(TDShellWindow *controller) { m_projectsController = controller; }
    TDStoriesWindow *storiesController() const { return m_storiesController; }
    void setStoriesController(TDStoriesWindow *controller) { m_storiesController = controller; }
    TDShellWindow *castingsController() const { return m_castingsController; }
    void setCastingsController(TDShellWindow *controller) { m_castingsController = controller; }
    TDShellWindow *recordController() const { return m_recordController; }
    void setRecordController(TDShellWindow *controller) { m_recordController = controller; }
    TDShellWindow *publishController() const { return m_publishController; }
    void setPublishController(TDShellWindow *controller) { m_publishController = controller; }

private:
    std::unique_ptr<TDProject> m_currentProject;
    bool m_highVideoQualityEnabled = false;
    bool m_isInstallingStories = false;
    bool m_noQuitConfirm = false;
    TDShellWindow *m_projectsController = nullptr;
    TDStoriesWindow *m_storiesController = nullptr;
    TDShellWindow *m_castingsController = nullptr;
    TDShellWindow *m_recordController = nullptr;
    TDShellWindow *m_publishController = nullptr;
};
