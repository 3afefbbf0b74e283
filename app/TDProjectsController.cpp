/*
 * Runs the projects window: an equipment check with camera and microphone on one side, the recent
 * projects on the other, and a panel that names a new project. window() builds everything and
 * opens the devices; becoming key starts a delayed listing on a thread pool, whose result comes
 * back to the main thread to fill the grid. Choosing or creating a project ends the modal run and
 * passes the project to the delegate. Closing goes through cleanUp, which releases devices, timers
 * and pool, and the next opening prepares them again. m_audioLevelTimer being non-null marks the
 * devices as prepared.
 */
#include "app/TDProjectsController.h"

#include "app/NamedImages.h"
#include "app/TDCameraPreview.h"
#include "app/TDFrameWindow.h"
#include "app/TDHelp.h"
#include "app/TDItemGrid.h"
#include "app/TDMicrophoneMonitor.h"
#include "app/TDModalSession.h"
#include "app/TDPanelKeys.h"
#include "app/TDProjectsControllerDelegate.h"
#include "app/TDWindowEvents.h"
#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "platform/SystemLog.h"
#include "project/TDProject.h"
#include "project/TDProjectsManager.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDElidedLabel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QSize kWindowSize(820, 600);
constexpr QSize kPanelSize(403, 180);
constexpr QSize kProjectItemSize(150, 140);

QPixmap indicator(bool inUse)
{
    return QPixmap::fromImage(NamedImages::image(inUse ? QStringLiteral("indi_tick") : QStringLiteral("indi_cross")));
}

// Uses the window's own screen, else the primary one, else a fixed rectangle when there is no
// screen at all, so callers can do their arithmetic without checking.
QRect screenArea(const QWidget *window, bool visibleOnly)
{
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, 1280, 800);
    return visibleOnly ? screen->availableGeometry() : screen->geometry();
}

bool popupOpen(const QComboBox *popup)
{
    return popup->view() && popup->view()->isVisible();
}

// Refills a popup with the devices' titles unless the list is the same or the user has it open,
// keeping the item of `keep` (by identity) selected.
bool refill(QComboBox *popup, std::vector<CaptureDevice> &shown, std::vector<CaptureDevice> fresh)
{
    // The count is compared too, so a popup whose items do not match the list is refilled even
    // when the devices are unchanged.
    if (fresh == shown && popup->count() == int(shown.size()))
        return false;
    // `shown` is left as it was along with the items, so indexes still fit the open popup; a later
    // call compares again and refills then.
    if (popupOpen(popup))
        return false;
    // Read before the popup is cleared and `shown` replaced, because the index means something
    // only in the old list.
    const QString keepId = popup->currentIndex() >= 0 && popup->currentIndex() < int(shown.size())
        ? shown[size_t(popup->currentIndex())].identifier
        : QString();
    const QSignalBlocker block(popup);
    popup->clear();
    shown = std::move(fresh);
    // With A and B shown, B selected and B and C fresh, B is found again at index 0. If B is gone
    // the first device is selected, and an empty list gives -1.
    int keepIndex = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        popup->addItem(shown[i].title);
        if (!keepId.isEmpty() && shown[i].identifier == keepId)
            keepIndex = int(i);
    }
    popup->setCurrentIndex(keepIndex >= 0 ? keepIndex : (shown.empty() ? -1 : 0));
    return true;
}

// Makes the popup show the given device, matching by identifier first. No device, or one found in
// neither way, leaves the selection alone.
void selectDevice(QComboBox *popup, const std::vector<CaptureDevice> &shown, const std::optional<CaptureDevice> &device)
{
    if (!device)
        return;
    const QSignalBlocker block(popup);
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].identifier == device->identifier) {
            popup->setCurrentIndex(int(i));
            return;
        }
    // Reached when no identifier matches; an item with the same title is then taken to stand for
    // the device.
    const int byTitle = popup->findText(device->title);
    if (byTitle >= 0)
        popup->setCurrentIndex(byTitle);
}

}

TDProjectsController::TDProjectsController(Alerts *alerts, TDRecorder::Devices devices, TDProjectsManager *manager,
                                           QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_devices(std::move(devices))
    , m_manager(manager ? manager : &TDProjectsManager::defaultProjectsManager())
{
    connect(&m_deviceWatcher, &CaptureDeviceWatcher::devicesChanged, this, &TDProjectsController::devicesChanged);
    // Single shot, so one start gives one listing, and starting it again while it waits only puts
    // the listing off.
    m_listingTimer.setSingleShot(true);
    connect(&m_listingTimer, &QTimer::timeout, this, &TDProjectsController::enumerateProjects);
}

TDProjectsController::~TDProjectsController()
{
    // Must come first: it waits for the listing's thread, which holds this object as its delegate,
    // and it still touches widgets that the next lines delete.
    cleanUp();
    // The panel and the window have no parent widget, so they are deleted here.
    delete m_newProjectPanel;
    delete m_window.data();
}

QWidget *TDProjectsController::window()
{
    if (!m_window) {
        // Both must be built before the steps below, which fill popups and set indicators in them.
        buildWindow();
        buildNewProjectPanel();
        // Layout loaded: popups filled, meter at 0, the window centred in the visible area.
        enumerateVideoDevices();
        enumerateAudioDevices();
        m_audioIndicator->setValue(0);
        m_progressView->hide();
        // On a visible area of 1920 by 1040 at the origin the window lands at x = 960 - 410 = 550
        // and y = 520 - 300 = 220.
        m_window->setGeometry(TDFrameWindow::centredFrame(kWindowSize, screenArea(m_window, true)));
        // Window loaded: sessions, indicators, meter.
        prepareVideoSession();
        prepareAudioSession();
        updateVideoIndicator();
        updateAudioIndicator();
        // Creates the timer even without a microphone, which tells windowDidBecomeKey that the
        // devices are already prepared on the first opening.
        startAudioLevelTimer();
        m_highQualityButton->setChecked(TandrelAppState::shared().highVideoQualityEnabled());
    }
    return m_window;
}

void TDProjectsController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void TDProjectsController::closeWindow()
{
    // A window never built or already hidden returns here, so cleaning up is not repeated.
    if (!m_window || !m_window->isVisible())
        return;
    // Forgets the run without calling m_modalSessionEnded; a later endModalSession then finds
    // nothing to end.
    if (m_modalSession == m_window.data())
        m_modalSession = nullptr;
    TDModalSession::end(m_window);
    windowWillClose();
}

// Ends whichever window is running modally and tells the listener. Calling it with no run under
// way does nothing.
void TDProjectsController::endModalSession()
{
    if (!m_modalSession)
        return;
    QWidget *session = m_modalSession;
    // Cleared before the callback below, so a callback that starts another run keeps it, and one
    // that calls back into here returns at once.
    m_modalSession = nullptr;
    // Ending the window's own run leaves it on screen for whoever closes it next.
    if (session == m_window.data())
        TDModalSession::leave(session);
    else
        TDModalSession::end(session);
    if (m_modalSessionEnded)
        m_modalSessionEnded();
}

void TDProjectsController::buildWindow()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(QStringLiteral("Tandrel"));
    m_window->setObjectName(QStringLiteral("ProjectsWindow"));
    auto *events = new TDWindowEvents(m_window, this);
    events->didBecomeKey = [this] { windowDidBecomeKey(); };
    // Return creates a project unless the keys are on a project or another button.
    TDPanelKeys::install(m_window);

    auto *root = new QVBoxLayout(m_window);
    root->setContentsMargins(24, 16, 24, 16);
    auto *caption = new QLabel;
    caption->setPixmap(QPixmap::fromImage(NamedImages::image(QStringLiteral("caption-projects"))));
    root->addWidget(caption);

    auto *columns = new QHBoxLayout;
    root->addLayout(columns, 1);

    auto *equipment = new QGridLayout;
    columns->addLayout(equipment);
    m_captureView = new QLabel;
    m_captureView->setFixedSize(320, 240);
    m_captureView->setAlignment(Qt::AlignCenter);
    m_captureView->setStyleSheet(QStringLiteral("background: #1e2230; color: #9aa3b5; border-radius: 6px;"));
    m_captureView->setText(QStringLiteral("No camera picture"));
    equipment->addWidget(m_captureView, 0, 0, 1, 3);
    equipment->addWidget(new QLabel(QStringLiteral("Camera:")), 1, 0);
    m_videoDevicesPopup = new QComboBox;
    equipment->addWidget(m_videoDevicesPopup, 1, 1);
    m_videoDeviceIndicator = new QLabel;
    equipment->addWidget(m_videoDeviceIndicator, 1, 2);
    equipment->addWidget(new QLabel(QStringLiteral("Microphone:")), 2, 0);
    m_audioDevicesPopup = new QComboBox;
    equipment->addWidget(m_audioDevicesPopup, 2, 1);
    m_audioDeviceIndicator = new QLabel;
    equipment->addWidget(m_audioDeviceIndicator, 2, 2);
    m_audioIndicator = new QProgressBar;
    // The bar takes whole numbers, so the scale of 100 keeps two decimals of the meter value.
    m_audioIndicator->setRange(0, 2000); // hundredths of the meter's 0..20
    m_audioIndicator->setTextVisible(false);
    m_audioIndicator->setFixedHeight(12);
    equipment->addWidget(m_audioIndicator, 3, 1);
    m_highQualityButton = new QCheckBox(QStringLiteral("High quality recording"));
    equipment->addWidget(m_highQualityButton, 4, 1);
    equipment->setRowStretch(5, 1);
    // QComboBox emits activated only for the user's choice, so refilling a popup or selecting the
    // open device in code does not reopen a session.
    connect(m_videoDevicesPopup, &QComboBox::activated, this, &TDProjectsController::videoDeviceChanged);
    connect(m_audioDevicesPopup, &QComboBox::activated, this, &TDProjectsController::audioDeviceChanged);
    // Unlike activated, toggled also fires when the box is set from code, which is why
    // windowDidBecomeKey blocks signals around setChecked.
    connect(m_highQualityButton, &QCheckBox::toggled, this, &TDProjectsController::videoQualityChanged);

    auto *projects = new QVBoxLayout;
    columns->addSpacing(20);
    columns->addLayout(projects, 1);
    auto *recentTitle = new QLabel(QStringLiteral("Recent projects"));
    recentTitle->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    projects->addWidget(recentTitle);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    m_collectionView = new TDCollectionView;
    // Choosing a project opens it: the keys pass projects by, Space or Return opens one.
    m_collectionView->setSelectsWhileMoving(false);
    scroll->setWidget(m_collectionView);
    projects->addWidget(scroll, 1);
    connect(m_collectionView, &TDCollectionView::selectionChanged, this,
            [this](TDCollectionView *, int) { projectSelectionChanged(); });
    // A child of the scroll area but in none of its layouts, so it can lie over the list as a
    // cover. The geometry given here is provisional; enumerateProjects fits it to the scroll area
    // each time.
    m_progressView = new QWidget(scroll);
    m_progressView->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
    m_progressView->setGeometry(0, 0, 400, 400);
    auto *cover = new QVBoxLayout(m_progressView);
    m_progressIndicator = new QProgressBar;
    // An empty range makes Qt draw a busy bar without a percentage, as the length of the listing
    // is not known.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setFixedWidth(120);
    cover->addWidget(m_progressIndicator, 0, Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    root->addLayout(buttons);
    auto *help = new QPushButton(QStringLiteral("Help"));
    auto *quit = new QPushButton(QStringLiteral("Quit"));
    m_createProjectButton = new QPushButton(QStringLiteral("Create a new project"));
    // TDPanelKeys looks for this flag when Return arrives and no push button in the window has the
    // focus.
    m_createProjectButton->setDefault(true);
    buttons->addWidget(help);
    buttons->addWidget(quit);
    buttons->addStretch(1);
    buttons->addWidget(m_createProjectButton);
    connect(help, &QPushButton::clicked, this, &TDProjectsController::help);
    connect(quit, &QPushButton::clicked, this, [] { TDTermination::request(); });
    connect(m_createProjectButton, &QPushButton::clicked, this, &TDProjectsController::createNewProject);
}

void TDProjectsController::buildNewProjectPanel()
{
    // Built without a parent, as a top-level window that is sized and moved in screen coordinates
    // by its animations.
    m_newProjectPanel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_newProjectPanel->setObjectName(QStringLiteral("NewProjectPanel"));
    // Ctrl+Q, and the window manager's close, ask to quit here as in every window.
    new TDWindowEvents(m_newProjectPanel, m_newProjectPanel);
    m_newProjectPanel->setStyleSheet(QStringLiteral("#NewProjectPanel { background: #fbf8f0; border: 2px solid #2b3a55; border-radius: 10px; }"));
    auto *layout = new QVBoxLayout(m_newProjectPanel);
    layout->setContentsMargins(22, 18, 22, 18);
    auto *title = new QLabel(QStringLiteral("Name your new project"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    layout->addWidget(title);
    m_projectNameTextField = new QLineEdit;
    m_projectNameTextField->setPlaceholderText(QStringLiteral("Project name"));
    layout->addWidget(m_projectNameTextField);
    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto *createButton = new QPushButton(QStringLiteral("Create"));
    // With the focus in the name field there is no focused push button, so TDPanelKeys falls back
    // to this default one.
    createButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(createButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &TDProjectsController::cancel);
    connect(createButton, &QPushButton::clicked, this, &TDProjectsController::create);
    // Return in the name field reaches Create through the panel's keys.
    TDPanelKeys::install(m_newProjectPanel, cancelButton);
}

void TDProjectsController::windowDidBecomeKey()
{
    // Activation comes again whenever the user returns to the window; m_shown lets only the first
    // one after an opening through, so the devices and the listing are not restarted each time.
    if (m_shown || !m_window || !m_window->isVisible())
        return;
    m_shown = true;
    // Null after cleanUp, so a reopened window gets its sessions, indicators and meter back here.
    // On the first opening window() has already done this.
    if (!m_audioLevelTimer) {
        prepareVideoSession();
        prepareAudioSession();
        updateVideoIndicator();
        updateAudioIndicator();
        startAudioLevelTimer();
    }
    m_collectionView->setSelectionIndexes({});
    // The keys start on the recent projects, not on the first device list.
    m_collectionView->setFocus(Qt::OtherFocusReason);
    {
        const QSignalBlocker block(m_highQualityButton);
        m_highQualityButton->setChecked(TandrelAppState::shared().highVideoQualityEnabled());
    }
    // Waits a second before listing. cleanUp stops this timer, so a window closed within that
    // second starts no listing.
    m_listingTimer.start(1000);
}

void TDProjectsController::windowWillClose()
{
    // Lets the next activation count as a new opening.
    m_shown = false;
    cleanUp();
}

// The meter's clock runs only while a microphone gives it levels; without one it stands at 0.
void TDProjectsController::startAudioLevelTimer()
{
    // Made on the first call and reused afterwards. At 40 ms the meter is refreshed 25 times a
    // second.
    if (!m_audioLevelTimer) {
        m_audioLevelTimer = new QTimer(this);
        m_audioLevelTimer->setInterval(40);
        connect(m_audioLevelTimer, &QTimer::timeout, this, &TDProjectsController::updateAudioLevels);
    }
    if (m_audioSession) {
        m_audioLevelTimer->start();
    } else {
        // The timer is stopped but kept, since its existence still says that the window's devices
        // are prepared.
        m_audioLevelTimer->stop();
        m_audioLevel = 0;
        if (m_audioIndicator)
            m_audioIndicator->setValue(0);
    }
}

// Plugged or unplugged devices show in the popups; the open sessions stay as they are.
void TDProjectsController::devicesChanged()
{
    // After cleanUp the timer is gone, so a closed window ignores device changes and picks up the
    // current lists only when they are next enumerated.
    if (!m_window || !m_audioLevelTimer)
        return;
    enumerateVideoDevices();
    enumerateAudioDevices();
    // Refilling may have moved the selection to the first item; the indicator updates select the
    // device that is really open again, if it is listed.
    updateVideoIndicator();
    updateAudioIndicator();
}

// Releases what an opened window holds and leaves the widgets standing. It can run again at any
// time, as each part is checked or can safely be stopped twice, and the destructor relies on that
// after a normal close.
void TDProjectsController::cleanUp()
{
    // Deleted and nulled, not just stopped, because other methods read a null pointer as "not
    // prepared".
    delete m_audioLevelTimer;
    m_audioLevelTimer = nullptr;
    m_listingTimer.stop();
    if (m_videoSession)
        m_videoSession->close();
    m_videoSession.reset();
    if (m_audioSession)
        m_audioSession->close();
    m_audioSession.reset();
    // Null when the window was never built, as when the controller is destroyed unused.
    if (m_captureView) {
        m_captureView->setPixmap(QPixmap());
        m_captureView->setText(QStringLiteral("No camera picture"));
    }
    if (m_operationQueue) {
        // A running listing never waits for this thread, so the wait ends.
        m_operationQueue->clear();
        m_operationQueue->waitForDone();
        delete m_operationQueue;
        m_operationQueue = nullptr;
    }
}

void TDProjectsController::enumerateVideoDevices()
{
    // An unset cameras function counts as no cameras and empties the popup.
    refill(m_videoDevicesPopup, m_videoDevices, m_devices.cameras ? m_devices.cameras() : std::vector<CaptureDevice>{});
}

void TDProjectsController::enumerateAudioDevices()
{
    refill(m_audioDevicesPopup, m_audioDevices,
           m_devices.microphones ? m_devices.microphones() : std::vector<CaptureDevice>{});
}

std::optional<CaptureDevice> TDProjectsController::selectedVideoDevice() const
{
    // Asks for the current list instead of using the popup's, which may be behind while it is
    // open. If the chosen camera is unplugged the default serves, but m_selectedVideo is kept, so
    // the choice applies again once the camera is back and a session is prepared.
    if (!m_selectedVideo.isEmpty())
        for (const CaptureDevice &device : m_devices.cameras ? m_devices.cameras() : std::vector<CaptureDevice>{})
            if (device.identifier == m_selectedVideo)
                return device;
    return m_devices.defaultCamera ? m_devices.defaultCamera() : std::nullopt;
}

std::optional<CaptureDevice> TDProjectsController::selectedAudioDevice() const
{
    // Same rule as for the camera: the chosen microphone if present, else the default, else none.
    if (!m_selectedAudio.isEmpty())
        for (const CaptureDevice &device : m_devices.microphones ? m_devices.microphones() : std::vector<CaptureDevice>{})
            if (device.identifier == m_selectedAudio)
                return device;
    return m_devices.defaultMicrophone ? m_devices.defaultMicrophone() : std::nullopt;
}

// Opens the selected camera, or leaves m_videoSession null with the placeholder text in view. It
// serves the first opening, a reopening and a change of camera alike.
void TDProjectsController::prepareVideoSession()
{
    if (!m_videoSession) {
        m_videoSession = std::make_unique<TDCameraPreview>();
        // Connected once for each preview object; a second call reuses the object, so frames are
        // not drawn twice.
        connect(m_videoSession.get(), &TDCameraPreview::frameArrived, this, [this](const QImage &frame) {
            m_captureView->setPixmap(QPixmap::fromImage(frame.scaled(m_captureView->size(), Qt::KeepAspectRatio,
                                                                     Qt::SmoothTransformation)));
        });
    }
    // The camera in use is let go before another, or the same one, is opened.
    m_videoSession->close();
    const std::optional<CaptureDevice> device = selectedVideoDevice();
    QString error;
    if (!device || !m_videoSession->open(*device, QSize(320, 240), &error)) {
        // Having no camera at all is a normal state and is not logged; a camera that refuses to
        // open is.
        if (device)
            SystemLog::write(QStringLiteral("The camera \"%1\" cannot be used: %2").arg(device->title, error));
        // A null session is what videoInUse reports as unused, so the indicator shows the cross.
        m_videoSession.reset();
        m_captureView->setPixmap(QPixmap());
        m_captureView->setText(QStringLiteral("No camera picture"));
        return;
    }
    m_videoSession->startRunning();
}

void TDProjectsController::prepareAudioSession()
{
    // No close is needed before opening, because TDMicrophoneMonitor::open closes the former
    // microphone itself.
    if (!m_audioSession)
        m_audioSession = std::make_unique<TDMicrophoneMonitor>();
    const std::optional<CaptureDevice> device = selectedAudioDevice();
    QString error;
    if (!device || !m_audioSession->open(*device, &error)) {
        if (device)
            SystemLog::write(QStringLiteral("The microphone \"%1\" cannot be used: %2").arg(device->title, error));
        // With the session gone, startAudioLevelTimer stops the clock and sets the meter to 0.
        m_audioSession.reset();
    }
}

bool TDProjectsController::videoInUse() const
{
    return m_videoSession && m_videoSession->isOpen();
}

bool TDProjectsController::audioInUse() const
{
    return m_audioSession && m_audioSession->isOpen();
}

void TDProjectsController::updateVideoIndicator()
{
    // The popup follows the device actually open, which may be the default one instead of a
    // choice. With none open it keeps the user's selection beside the cross.
    if (videoInUse())
        selectDevice(m_videoDevicesPopup, m_videoDevices, m_videoSession->device());
    m_videoDeviceIndicator->setPixmap(indicator(videoInUse()));
}

void TDProjectsController::updateAudioIndicator()
{
    if (audioInUse())
        selectDevice(m_audioDevicesPopup, m_audioDevices, m_audioSession->device());
    m_audioDeviceIndicator->setPixmap(indicator(audioInUse()));
}

void TDProjectsController::videoDeviceChanged(int index)
{
    // The popup's rows and m_videoDevices are refilled together, so an index in range names the
    // same device in both.
    if (index < 0 || index >= int(m_videoDevices.size()))
        return;
    // The identifier is kept and not the index, since positions shift when devices come and go.
    m_selectedVideo = m_videoDevices[size_t(index)].identifier;
    prepareVideoSession();
    updateVideoIndicator();
}

void TDProjectsController::audioDeviceChanged(int index)
{
    if (index < 0 || index >= int(m_audioDevices.size()))
        return;
    m_selectedAudio = m_audioDevices[size_t(index)].identifier;
    prepareAudioSession();
    updateAudioIndicator();
    // Starts or stops the meter according to whether the new microphone opened.
    if (m_audioLevelTimer)
        startAudioLevelTimer();
}

void TDProjectsController::videoQualityChanged(bool on)
{
    TandrelAppState::shared().setHighVideoQualityEnabled(on);
}

// Averages the channels in decibels and turns the mean into an amplitude on a scale where 0 dB is
// 20. Channels at -20 and -40 dB average -30 dB, giving 20 * 10^-1.5, about 0.63; a single channel
// at -20 dB gives 2. An empty list gives 0, which also avoids dividing by zero.
double TDProjectsController::meterValue(const std::vector<float> &levels)
{
    if (levels.empty())
        return 0;
    double sum = 0;
    for (float level : levels)
        sum += level;
    return 20.0 * std::pow(10.0, 0.05 * (sum / double(levels.size())));
}

void TDProjectsController::updateAudioLevels()
{
    m_audioLevel = meterValue(m_audioSession ? m_audioSession->averagePowerLevels() : std::vector<float>{});
    // Levels above 0 dB would pass 20, so the bar's value is capped at its maximum of 2000, while
    // m_audioLevel keeps the full value. A meter value of 0.63 becomes 63.
    m_audioIndicator->setValue(int(std::lround(std::min(m_audioLevel, 20.0) * 100)));
}

void TDProjectsController::saveDevicesPreferences()
{
    QSettings settings;
    settings.setValue(QStringLiteral("highQuality"), TandrelAppState::shared().highVideoQualityEnabled());
    // An empty value removes the key, so an earlier choice does not linger in the settings.
    auto store = [&](const QString &key, const QString &value) {
        if (value.isEmpty())
            settings.remove(key);
        else
            settings.setValue(key, value);
    };
    // Builds the window if needed, because the popups read below exist only after that.
    window();
    store(QStringLiteral("selectedVideo"), m_selectedVideo);
    // The name is what the popup shows, which can be the default device even when m_selectedVideo
    // is empty because the user chose nothing.
    store(QStringLiteral("selectedVideoName"), m_videoDevicesPopup->currentIndex() >= 0 ? m_videoDevicesPopup->currentText() : QString());
    store(QStringLiteral("selectedAudio"), m_selectedAudio);
    store(QStringLiteral("selectedAudioName"), m_audioDevicesPopup->currentIndex() >= 0 ? m_audioDevicesPopup->currentText() : QString());
    settings.sync();
}

void TDProjectsController::enumerateProjects()
{
    // The cover follows no layout, so it is fitted to the scroll area's present size before it is
    // shown.
    m_progressView->setGeometry(m_progressView->parentWidget()->rect());
    m_progressView->show();
    m_progressView->raise();
    // The pool lives only as long as a listing needs it: completion and cleanUp both delete it,
    // and the next listing makes another.
    if (!m_operationQueue) {
        m_operationQueue = new QThreadPool;
        m_operationQueue->setMaxThreadCount(2);
    }
    auto *enumerator = new TDProjectsEnumerator(m_manager);
    enumerator->setDelegate(this);
    m_operationQueue->start(enumerator);
}

void TDProjectsController::projectsEnumeratorCompleted()
{
    // On the listing's thread: hand over without waiting, the main thread may be waiting for us.
    QMetaObject::invokeMethod(this, [this] { onProjectsEnumeratorCompleted(); }, Qt::QueuedConnection);
}

// Main-thread end of a listing: drops the pool, then shows the projects the manager now holds. It
// may arrive after cleanUp has removed the pool, which is why the pool is checked.
void TDProjectsController::onProjectsEnumeratorCompleted()
{
    if (!m_window)
        return;
    m_progressView->hide();
    if (m_operationQueue) {
        // The notice was queued from the listing's own thread, which may still be finishing; the
        // wait lets it end before the pool is deleted.
        m_operationQueue->waitForDone();
        delete m_operationQueue;
        m_operationQueue = nullptr;
    }
    const std::shared_ptr<const TDProjectsManager::Projects> projects = m_manager->recentProjects();
    QVariantList content;
    // A missing list counts as zero projects, which clears the grid.
    const int count = projects ? int(projects->size()) : 0;
    for (int i = 0; i < count; ++i)
        content << QString((*projects)[size_t(i)]->name());
    m_collectionView->setContent(content);
    // Items are built in list order, so an item's index is also the project's index that
    // projectSelectionChanged looks up.
    TDItemGrid::fill(m_collectionView, count, kProjectItemSize, [projects](QWidget *item, int index) {
        const TDProject &project = *(*projects)[size_t(index)];
        auto *layout = new QVBoxLayout(item);
        layout->setContentsMargins(4, 4, 4, 4);
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(QPixmap::fromImage(project.thumbnail().scaled(140, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        // Clicks pass through the picture, and the name below it, to what lies beneath, so they
        // are not caught by the labels.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *name = new TDElidedLabel(project.name());
        // A project with a listing problem stays visible, with the reason in its tooltip.
        if (!project.listingProblem().isEmpty()) {
            name->setText(project.name() + QStringLiteral("\n(cannot be opened)"));
            item->setToolTip(project.listingProblem());
        }
        name->setAlignment(Qt::AlignCenter);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(picture, 1);
        layout->addWidget(name);
    });
}

void TDProjectsController::projectSelectionChanged()
{
    const std::set<int> selection = m_collectionView->selectionIndexes();
    // An empty selection, such as this class sets itself to clear the view, opens nothing.
    if (selection.empty())
        return;
    const std::shared_ptr<const TDProjectsManager::Projects> projects = m_manager->recentProjects();
    // The set is ordered, so this is the lowest selected index.
    const int index = *selection.begin();
    // The list is fetched anew and may be shorter than the one on screen, so the index is checked
    // against it.
    if (!projects || index >= int(projects->size()))
        return;
    // Asked before the modal run ends, so a refusal leaves the window running as before, with the
    // selection cleared so that the project does not look chosen.
    if (m_delegate && !m_delegate->mayOpenProject(*(*projects)[size_t(index)])) {
        m_collectionView->setSelectionIndexes({});
        return;
    }
    // The run is over before the delegate opens the project. The local `projects` pointer holds
    // the list meanwhile, even if the callback makes the manager replace its own.
    endModalSession();
    if (m_delegate)
        m_delegate->openProject(*(*projects)[size_t(index)]);
}

void TDProjectsController::createNewProject()
{
    endModalSession();
    // Hands over a default-made project without going through the manager, so no name is asked for
    // or checked here.
    notifyProjectCreated(std::make_unique<TDProject>());
}

void TDProjectsController::notifyProjectCreated(std::unique_ptr<TDProject> project)
{
    // Ownership moves to the delegate; without one the project is destroyed when this method
    // returns.
    if (m_delegate)
        m_delegate->projectCreated(std::move(project));
}

// An empty rectangle at the middle of the sender, or of the window when there is none, from which
// the panel grows.
QRect TDProjectsController::panelStartFrame(QWidget *sender) const
{
    const QPoint centre = sender ? sender->mapToGlobal(sender->rect().center()) : m_window->geometry().center();
    return QRect(centre, QSize(0, 0));
}

void TDProjectsController::promptNewProject(QWidget *sender)
{
    window();
    // A window not on screen may have no useful position, so the place it would be centred at
    // stands in for it.
    const QRect anchor = m_window->isVisible() ? m_window->geometry()
                                               : TDFrameWindow::centredFrame(kWindowSize, screenArea(m_window, true));
    // For a window at (550, 220) sized 820 by 600 the centre is (959, 519), so the panel goes to x
    // = 959 - 201 = 758 and y = 519 - 80 - 180 = 259. Its lower edge thus lies 80 pixels above
    // that centre.
    const QPoint centre = anchor.center();
    // Centred across, its middle a little above the middle of the screen.
    const QRect target(QPoint(centre.x() - kPanelSize.width() / 2, centre.y() - 80 - kPanelSize.height()), kPanelSize);
    const QRect start = sender ? panelStartFrame(sender) : QRect(centre, QSize(0, 0));
    m_newProjectPanel->setGeometry(start);
    // The panel is the animation's parent and the animation deletes itself when it stops, so
    // nothing has to keep hold of it.
    auto *grow = new QPropertyAnimation(m_newProjectPanel, "geometry", m_newProjectPanel);
    grow->setStartValue(start);
    grow->setEndValue(target);
    grow->setDuration(200);
    grow->setEasingCurve(QEasingCurve::OutQuad);
    // The panel is shown modal while still at its starting size, and grows on screen afterwards.
    TDModalSession::begin(m_newProjectPanel);
    // Recorded so that create can end this run, and so that a shrink still under way from cancel
    // leaves the reopened panel alone.
    m_modalSession = m_newProjectPanel;
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    m_projectNameTextField->setFocus();
}

void TDProjectsController::create()
{
    // The field is not cleared afterwards, so when the name is refused and the panel returns, the
    // user finds it there to correct.
    const QString name = m_projectNameTextField->text();
    std::unique_ptr<TDProject> project = m_manager->newProject(name);
    // After cancel the run is already forgotten though the panel may still be shrinking; it is
    // then hidden directly and the listener told here.
    if (m_modalSession == m_newProjectPanel) {
        endModalSession();
    } else {
        m_newProjectPanel->hide();
        if (m_modalSessionEnded)
            m_modalSessionEnded();
    }
    if (project) {
        notifyProjectCreated(std::move(project));
        return;
    }
    const int error = m_manager->lastError();
    Alerts::Alert alert;
    alert.defaultButton = QStringLiteral("OK");
    // A refused name can be mended by the user, so the panel comes back after the alert; any other
    // error ends with the general alert below.
    if (refusedNameAlert(error, name, &alert)) {
        if (m_alerts)
            m_alerts->runModal(alert);
        // The pause lets this call return first. With this object as the timer's context, the
        // prompt is dropped if the controller is destroyed meanwhile.
        QTimer::singleShot(200, this, [this] { promptNewProject(nullptr); });
        return;
    }
    alert.messageText = QStringLiteral("An unknown error occurs.");
    alert.informativeText = QStringLiteral("Please try again later");
    if (m_alerts)
        m_alerts->runModal(alert);
}

// Fills in the alert for the error codes that concern the name and returns true; for other codes
// it returns false and leaves the alert untouched. Names up to 48 QChars are shown whole, while
// one of 49 is cut to 47 plus an ellipsis.
bool TDProjectsController::refusedNameAlert(int error, const QString &name, Alerts::Alert *alert)
{
    // The name becomes a folder name; the alert says what of it no folder can hold. A long name
    // is shown cut, so the alert stays on the screen.
    const QString shown = name.size() > 48 ? name.left(47) + QChar(0x2026) : name;
    switch (error) {
    case TDProjectsManager::NameInUse:
        // The empty name names the projects folder itself, "." and ".." the folders around it.
        alert->messageText = QStringLiteral("Project name \"%1\" is already in use.").arg(shown);
        alert->informativeText = QStringLiteral("Please choose another name.");
        return true;
    case TDProjectsManager::NameHasSeparator:
        alert->messageText = QStringLiteral("Project name \"%1\" cannot be used.").arg(shown);
        alert->informativeText = QStringLiteral("A project is kept in a folder of its name, and a folder name "
                                                "cannot contain \"/\" or \"\\\". Please choose another name.");
        return true;
    case TDProjectsManager::NameTooLong:
        alert->messageText = QStringLiteral("Project name \"%1\" is too long.").arg(shown);
        // The size is counted in UTF-8 bytes, not letters: a name of 100 "é" takes 200 bytes, so a
        // name can be too long sooner than its length suggests.
        alert->informativeText = QStringLiteral("A project's name becomes the name of its folder and of its movie, and "
                                                "this name takes %1 bytes where a project's name can hold %2. Please "
                                                "choose a shorter name.")
                                     .arg(name.toUtf8().size())
                                     .arg(TDProjectsManager::kMaxNameBytes);
        return true;
    case TDProjectsManager::NameNotAllowed:
        alert->messageText = QStringLiteral("Project name \"%1\" cannot be used.").arg(shown);
        alert->informativeText = QStringLiteral("A folder whose name begins with \".\" is hidden, so the project "
                                                "would not be listed. Please choose another name.");
        return true;
    default:
        return false;
    }
}

// Closes the panel by shrinking it into the create button, without making a project. The listener
// hears of the end straight away, before the panel has left the screen.
void TDProjectsController::cancel()
{
    const QRect end(m_createProjectButton->mapToGlobal(m_createProjectButton->rect().center()), QSize(0, 0));
    auto *shrink = new QPropertyAnimation(m_newProjectPanel, "geometry", m_newProjectPanel);
    shrink->setStartValue(m_newProjectPanel->geometry());
    shrink->setEndValue(end);
    shrink->setDuration(100);
    shrink->setEasingCurve(QEasingCurve::OutQuad);
    // The run ends at once; the panel goes when it has shrunk, and only then gives up its
    // modality (see TDModalSession::leave).
    m_modalSession = nullptr;
    if (m_modalSessionEnded)
        m_modalSessionEnded();
    QWidget *panel = m_newProjectPanel;
    connect(shrink, &QPropertyAnimation::finished, panel, [this, panel] {
        // If the panel was opened again within the 100 ms, m_modalSession points to it once more,
        // and ending it now would close the new run. The panel is the connection's context, so
        // nothing runs once it has been deleted.
        if (m_modalSession != panel)
            TDModalSession::end(panel);
    });
    shrink->start(QAbstractAnimation::DeleteWhenStopped);
}

void TDProjectsController::help()
{
    // A missing document or viewer is reported through m_alerts, so the result needs no check
    // here.
    TDHelp::open(QStringLiteral("Equipment Check and Projects"), m_alerts);
}
