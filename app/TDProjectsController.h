#pragma once

#include "platform/Alerts.h"
#include "platform/TDShellWindow.h"
#include "project/TDProjectsEnumerator.h"
#include "recording/TDRecorder.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/capture/CaptureDeviceWatcher.h"

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QWidget;
class TDCameraPreview;
class TDCollectionView;
class TDMicrophoneMonitor;
class TDProject;
class TDProjectsControllerDelegate;
class TDProjectsManager;

// The projects window: the equipment check (live camera, microphone meter, tick or cross by
// each device, the device choices and the quality switch), the recent projects listed in the
// background, the create button, and the panel that names a new project. It also writes the
// five device preferences.
class TDProjectsController : public QObject, public TDShellWindow, public TDProjectsEnumeratorDelegate
{
    Q_OBJECT
public:
    // Without a manager the program's own is used. `alerts` is not owned.
    TDProjectsController(Alerts *alerts, TDRecorder::Devices devices = TDRecorder::Devices::system(),
                         TDProjectsManager *manager = nullptr, QObject *parent = nullptr);
    ~TDProjectsController() override;

    void setDelegate(TDProjectsControllerDelegate *delegate) { m_delegate = delegate; }

    // Made with its layout on first use.
    QWidget *window();
    void showWindow() override;
    void closeWindow();

    // The modal run open for this controller: the projects window's own, begun by the stories
    // window, or the new-project panel's. Null while none is.
    QWidget *modalSession() const { return m_modalSession; }
    void setModalSession(QWidget *session) { m_modalSession = session; }
    void endModalSession();
    // Told whenever a modal run of this controller ends, however it ends.
    void setModalSessionEnded(std::function<void()> ended) { m_modalSessionEnded = std::move(ended); }

    void saveDevicesPreferences();
    // Shows the new-project panel growing out of `sender` (the projects window's middle when null).
    void promptNewProject(QWidget *sender);

    // The window's reactions, public so the shell and tests drive them as the platform would.
    void windowDidBecomeKey();
    void windowWillClose();
    void createNewProject();
    void videoDeviceChanged(int index);
    void audioDeviceChanged(int index);
    void videoQualityChanged(bool on);
    void create();
    void cancel();
    void help();
    void projectSelectionChanged();
    void enumerateProjects();
    void projectsEnumeratorCompleted() override;

    // The meter's value for average power levels in decibels: 20 x 10^(mean / 20); 0 for none.
    static double meterValue(const std::vector<float> &levels);

    // For the shell's tests and screens.
    QComboBox *videoDevicesPopup() const { return m_videoDevicesPopup; }
    QComboBox *audioDevicesPopup() const { return m_audioDevicesPopup; }
    QLabel *videoDeviceIndicator() const { return m_videoDeviceIndicator; }
    QLabel *audioDeviceIndicator() const { return m_audioDeviceIndicator; }
    QWidget *newProjectPanel() const { return m_newProjectPanel; }
    QLineEdit *projectNameTextField() const { return m_projectNameTextField; }
    QPushButton *createProjectButton() const { return m_createProjectButton; }
    TDCollectionView *collectionView() const { return m_collectionView; }
    QWidget *progressView() const { return m_progressView; }
    double audioLevel() const { return m_audioLevel; }
    bool isListing() const { return m_operationQueue != nullptr; }
    bool videoInUse() const;
    bool audioInUse() const;
    QTimer *audioLevelTimer() const { return m_audioLevelTimer; }
    // Tells the open window when devices come or go; tests point it at folders of their own.
    CaptureDeviceWatcher &deviceWatcher() { return m_deviceWatcher; }

private:
    // The alert for a name the projects manager refused with `error`; false for other errors.
    static bool refusedNameAlert(int error, const QString &name, Alerts::Alert *alert);
    void buildWindow();
    void buildNewProjectPanel();
    void enumerateVideoDevices();
    void enumerateAudioDevices();
    void prepareVideoSession();
    void prepareAudioSession();
    void updateVideoIndicator();
    void updateAudioIndicator();
    void updateAudioLevels();
    void onProjectsEnumeratorCompleted();
    void startAudioLevelTimer();
    void devicesChanged();
    void cleanUp();
    void notifyProjectCreated(std::unique_ptr<TDProject> project);
    std::optional<CaptureDevice> selectedVideoDevice() const;
    std::optional<CaptureDevice> selectedAudioDevice() const;
    QRect panelStartFrame(QWidget *sender) const;

    Alerts *m_alerts;
    TDRecorder::Devices m_devices;
    TDProjectsManager *m_manager;
    TDProjectsControllerDelegate *m_delegate = nullptr;

    QPointer<QWidget> m_window;
    QLabel *m_captureView = nullptr;
    QProgressBar *m_audioIndicator = nullptr;
    QComboBox *m_videoDevicesPopup = nullptr;
    QComboBox *m_audioDevicesPopup = nullptr;
    QLabel *m_videoDeviceIndicator = nullptr;
    QLabel *m_audioDeviceIndicator = nullptr;
    QCheckBox *m_highQualityButton = nullptr;
    QWidget *m_newProjectPanel = nullptr;
    QPushButton *m_createProjectButton = nullptr;
    QLineEdit *m_projectNameTextField = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QWidget *m_progressView = nullptr;
    TDCollectionView *m_collectionView = nullptr;

    std::unique_ptr<TDCameraPreview> m_videoSession;
    std::unique_ptr<TDMicrophoneMonitor> m_audioSession;
    std::vector<CaptureDevice> m_videoDevices;
    std::vector<CaptureDevice> m_audioDevices;
    QString m_selectedVideo;
    QString m_selectedAudio;
    QTimer *m_audioLevelTimer = nullptr; // while the window is open; runs while there is a level to show
    CaptureDeviceWatcher m_deviceWatcher;
    QTimer m_listingTimer;
    bool m_shown = false;
    QThreadPool *m_operationQueue = nullptr;
    QWidget *m_modalSession = nullptr;
    std::function<void()> m_modalSessionEnded;
    double m_audioLevel = 0;
    bool m_closing = false;
};
