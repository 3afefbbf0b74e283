#pragma once

#include "app/TDFrameWindowController.h"
#include "platform/TDShellWindow.h"
#include "recording/TDRecorder.h"

#include <QImage>
#include <QTimer>

#include <memory>

class Alerts;
class QLabel;
class QLineEdit;
class QPushButton;
class TDCameraPreview;
class TDCharacter;
class TDCollectionView;
class TDProject;
class TDShellRouting;

// The castings window: every character of the project's story with its artwork and the photo of
// the actor who plays it. A click opens the capture panel with the live camera (mirrored, as a
// mirror shows the child), a field for the actor's name and a button that takes the photo.
class TDCastingsController : public TDFrameWindowController, public TDShellWindow
{
    Q_OBJECT
public:
    TDCastingsController(Alerts *alerts, TDRecorder::Devices devices = TDRecorder::Devices::system(),
                         QObject *parent = nullptr);
    ~TDCastingsController() override;

    void setDelegate(TDShellRouting *delegate) { m_delegate = delegate; }

    void showWindow() override { present(); }

    // The window's and the panel's reactions, driven by the platform and by tests.
    void windowDidBecomeKey() override;
    void windowWillClose() override;
    void showCapturePanelForItemAtIndex(int index);
    void inputPanelCapture();
    void inputPanelDone();
    void inputPanelCancel();
    void next();
    void closeProject();
    void help() override;
    bool initCamera();

    // Camera set-up is tried again this many times, every 0.5 s, while the window or the panel
    // is open; a camera plugged in later is found when the window is shown again.
    static constexpr int kCameraRetries = 20;
    // Done waits this long at most for the photo that Take photo asked for.
    static constexpr int kPhotoWaitMs = 2000;

    // For tests and screens.
    QWidget *inputPanel() const { return m_inputPanel; }
    QLineEdit *actorField() const { return m_actorField; }
    QLabel *actorLabel() const { return m_actorLabel; }
    QLabel *photoView() const { return m_photoView; }
    QPushButton *captureButton() const { return m_captureButton; }
    TDCollectionView *collectionView() const { return m_collectionView; }
    QImage capturedImage() const { return m_capturedImage; }
    bool hasCamera() const;
    bool isCameraRunning() const;
    bool isRetryingCamera() const { return m_cameraRetry.isActive(); }
    int cameraAttempts() const { return m_cameraAttempts; }

private:
    void buildWindow() override;
    void windowDidLoad() override;
    void buildInputPanel();
    void loadCastings();
    void fillCharacters();
    void hideInputPanel();
    void onFrame(const QImage &frame);
    void closeCamera();
    TDCharacter *characterAt(int index) const;

    Alerts *m_alerts;
    TDRecorder::Devices m_devices;
    TDShellRouting *m_delegate = nullptr;

    TDCollectionView *m_collectionView = nullptr;
    QWidget *m_inputPanel = nullptr;
    QLabel *m_captureView = nullptr;
    QLabel *m_artworkView = nullptr;   // the character's artwork
    QLabel *m_photoView = nullptr;     // the actor's photo
    QLabel *m_characterLabel = nullptr;
    QLabel *m_actorLabel = nullptr;    // the actor's name as it will be stored
    QLineEdit *m_actorField = nullptr; // the actor's name being typed
    QPushButton *m_captureButton = nullptr; // enabled only while a camera picture shows

    std::unique_ptr<TDCameraPreview> m_captureSession;
    QTimer m_cameraRetry;
    QTimer m_doneAfterCapture; // Done was pressed while the photo was on its way
    int m_cameraAttempts = 0;
    bool m_toCapture = false;
    QImage m_capturedImage;
    bool m_photoIsPlaceholder = true;
    bool m_shown = false;
    int m_selected = -1;
};
