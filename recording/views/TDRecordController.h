#pragma once

#include "platform/Alerts.h"
#include "platform/TDShellWindow.h"
#include "recording/views/TDCountDownView.h"
#include "recording/views/TDPlayerView.h"
#include "recording/views/TDRecordView.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class TDButtonHoverCell;
class TDCollectionView;
class TDColorView;
class TDProject;
class TDRecordController;
class TDRecordScene;
class TDTextView;
class TDTimeSlider;

// What the record window asks of the application: closing the project, and quitting.
class TDRecordControllerDelegate
{
public:
    virtual ~TDRecordControllerDelegate() = default;
    // Saves and closes the current project and brings back the projects panel; the window has
    // cleaned itself up first.
    virtual void closeProject(TDRecordController *controller) = 0;
    // Asks the application to quit (the user confirms there).
    virtual void requestTermination() = 0;
    // The open project whose story is recorded; null while none is.
    virtual TDProject *recordedProject() const = 0;
    // Record at 640 by 480 instead of 320 by 240.
    virtual bool recordsHighQuality() const = 0;
    // Bring up the castings window (back) or the publish window (next).
    virtual void showCastings() = 0;
    virtual void showPublish() = 0;
    // Opens the bundle's help document of that name, or tells the user why it cannot.
    virtual void showHelp(const QString &document) = 0;
};

// The record window, where the story is recorded page by page. It lists the pages of the
// current project's story and works in one of two modes: record mode, in which the live view
// shows the page with the camera's face put in and the record button counts down and records;
// and play mode, in which the player view plays the page's recording and lets the user move
// the face into place. It fills the screen's available area.
//
// A recording the recorder refuses (no camera, a device that will not open) or cannot save
// leaves the window as it was, tells the user, and keeps the page's previous take and face
// profile: the profile is written only for a take the recorder has saved.
class TDRecordController : public QWidget, public TDShellWindow, private TDCountDownViewDelegate
{
    Q_OBJECT
public:
    enum Mode { RecordMode = 0, PlayMode = 1 };
    static constexpr int kRecordedMarkTag = 99;
    static constexpr int kPageLabelTag = 100;
    static constexpr int kCharacterLabelTag = 102;

    // `alerts` shows the window's alerts; `delegate` may be null. The factories make the live
    // view's recorders and the player's movies (the system's devices and sound by default).
    TDRecordController(Alerts &alerts, TDRecordControllerDelegate *delegate,
                       TDRecordView::RecorderFactory recorderFactory = {},
                       TDPlayerView::PlayerFactory playerFactory = {}, QWidget *parent = nullptr);
    ~TDRecordController() override;

    // Brings the window to the front, filling the screen's available area.
    void showWindow() override;

    // The project open in the application.
    TDProject *currentProject() const;
    TDRecordScene *selectedScene() const;
    Mode mode() const { return m_mode; }
    void resetRestoreIndex() { m_restoreSceneIndex = 0; }
    int restoreSceneIndex() const { return m_restoreSceneIndex; }
    void setRestoreSceneIndex(int index) { m_restoreSceneIndex = index; }

    // The window's actions.
    void record();
    // A mode button's action, or (with no sender) the switch to play mode at the end of a
    // recording.
    void recordMode(QObject *sender = nullptr);
    void playMode(QObject *sender = nullptr);
    void back();
    void next();
    void help();
    // The "Record" help document of the bundle; empty when it is missing.
    static QString helpDocument();
    void minimize();
    // Asks the application to quit; a take goes on until the family's answer is Quit.
    void close();
    void closeProject();
    // The application is about to end: a take is stopped and kept, as Back keeps it.
    void applicationWillTerminate();
    // Stops a running recording and takes both pages down; a running countdown is called off.
    void cleanUp();

    // Window events: the background is painted for the new size; the first activation since
    // the window opened rebuilds the page list, enters record mode and selects a page.
    void windowDidResize();
    void windowDidBecomeKey();
    void windowWillClose();

    void startRecord() override;
    bool isCountingDown() const;
    bool isRecording() const { return m_recording; }

    TDRecordView *recordView() const { return m_recordView; }
    TDPlayerView *playerView() const { return m_playerView; }
    TDCountDownView *countDownView() const { return m_countDownView; }
    TDCollectionView *scenesView() const { return m_scenesView; }
    TDTextView *textView() const { return m_textView; }
    TDButtonHoverCell *recordButton() const { return m_recordButton; }
    TDButtonHoverCell *recordModeButton() const { return m_recordModeButton; }
    TDButtonHoverCell *playModeButton() const { return m_playModeButton; }
    QWidget *recordControls() const { return m_recordControls; }
    QWidget *playControls() const { return m_playControls; }
    TDColorView *highlightView() const { return m_highlightView; }
    QLabel *projectLabel() const { return m_projectLabel; }
    QLabel *backgroundView() const { return m_backgroundView; }
    // The names of the images the record button shows now, at rest and under the pointer.
    std::pair<QString, QString> recordButtonImages() const { return m_recordButtonImages; }
    std::pair<QString, QString> modeButtonImages() const { return {m_recordModeImage, m_playModeImage}; }
    // The subview of a page's item view with a tag; null when there is none.
    static QWidget *viewWithTag(QWidget *itemView, int tag);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildViews(TDRecordView::RecorderFactory recorderFactory, TDPlayerView::PlayerFactory playerFactory);
    void layOut();
    void rebuildPageList();
    void sceneSelectionChanged();
    void updateHighlight();
    void updateScene(QObject *sender);
    void updateMode();
    void startCountDown();
    void stopRecord();
    void closeWindow();
    void setRecordButtonImages(const QString &image, const QString &alternate);
    void showPage(TDRecordScene *page);
    void refuseRecording(const QString &reason);
    static void waitWhileIn(TDRecorder *recorder, TDRecorder::State state);

    Alerts &m_alerts;
    TDRecordControllerDelegate *m_delegate;

    QLabel *m_backgroundView = nullptr;
    QLabel *m_titleImageView = nullptr;
    QLabel *m_projectLabel = nullptr;
    QScrollArea *m_scenesScroll = nullptr;
    TDCollectionView *m_scenesView = nullptr;
    TDColorView *m_highlightView = nullptr;
    QLabel *m_sceneCharacterImageView = nullptr;
    TDTextView *m_textView = nullptr;
    TDButtonHoverCell *m_sentenceButton = nullptr;
    QPushButton *m_rateButton = nullptr;
    TDRecordView *m_recordView = nullptr;
    QWidget *m_previewView = nullptr;
    TDPlayerView *m_playerView = nullptr;
    TDCountDownView *m_countDownView = nullptr;
    TDButtonHoverCell *m_recordModeButton = nullptr;
    TDButtonHoverCell *m_playModeButton = nullptr;
    QWidget *m_recordControls = nullptr;
    QWidget *m_playControls = nullptr;
    TDButtonHoverCell *m_recordButton = nullptr;
    TDButtonHoverCell *m_playPauseButton = nullptr;
    TDButtonHoverCell *m_stopButton = nullptr;
    TDTimeSlider *m_progressSlider = nullptr;
    QLabel *m_progressLabel = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    QPushButton *m_closeProjectButton = nullptr;
    QPushButton *m_minimizeButton = nullptr;
    QPushButton *m_closeButton = nullptr;

    Mode m_mode = RecordMode;
    bool m_shown = false;
    bool m_countDownPending = false;
    // From the recorder's taking a recording to its stop, also before its thread has begun it.
    bool m_recording = false;
    int m_restoreSceneIndex = 0;
    std::pair<QString, QString> m_recordButtonImages;
    QString m_recordModeImage;
    QString m_playModeImage;
};
