#pragma once

#include "platform/playback/MoviePlayer.h"
#include "platform/playback/PlaybackClock.h"
#include "project/TDSceneContent.h"
#include "project/views/MovieTransport.h"

#include <QImage>
#include <QThreadPool>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class EditedMovie;
class QLabel;
class TDButtonHoverCell;
class TDProject;
class TDScene;
class TDTimeSlider;

// The publish window's movie area: plays the project's whole composed movie with each scene's
// artwork and the actors' faces over the movie frames, in the largest 4:3 rectangle of the
// view, on a clock that follows the sound; runs the play/pause button, the time slider and the
// time label it is given; renders the thumbnails of the scenes that have none.
//
// A display timer stands for the display's refresh: each tick draws a new frame when the
// movie time has moved 0.04 s or more since the last one, while the view is online (it holds
// the movie's frames) and its frames are switched on.
class TDMovieView : public QWidget
{
    Q_OBJECT
public:
    using State = MovieTransport::State;
    using enum MovieTransport::State;

    explicit TDMovieView(QWidget *parent = nullptr, std::unique_ptr<TDFaceTracker> tracker = {},
                         PlaybackClock::OutputFactory soundOutput = {});
    ~TDMovieView() override;

    // The controls under the picture, owned by the window; the view drives them.
    void setProgressSlider(TDTimeSlider *slider);
    void setPlayPauseButton(TDButtonHoverCell *button);
    void setProgressLabel(QLabel *label);
    // The project shown; the one `source` gives (the application's open project) unless one is set.
    void setProject(TDProject *project) { m_project = project; }
    void setProjectSource(std::function<TDProject *()> source) { m_projectSource = std::move(source); }
    TDProject *currentProject() const;
    const EditedMovie *movie() const;

    QRectF movieBounds() const;
    QRectF contentBounds() const;

    // Composes the whole movie and goes online at time 0.
    void reset();
    // The same without holding the window up: the movie files are opened and the
    // composition's own scenes read on a thread of the view's own, the movie is put together
    // on the main thread, and then the thumbnails the scenes lack are rendered one a pass of
    // the main loop, each page read on that thread first; `ready` runs on the main thread
    // after that. A later reset, cancelComposition() or the view's end drops a composition in
    // flight, and its `ready` never runs.
    void resetInBackground(std::function<void()> ready);
    void cancelComposition();
    bool isComposing() const { return m_composing; }
    // Runs on the composing thread before any file is opened (tests make a slow composition).
    void setCompositionGate(std::function<void()> gate) { m_compositionGate = std::move(gate); }
    void setOffline(bool offline);
    bool isOnline() const { return m_player != nullptr; }
    // Whether display ticks draw frames (the publish window switches them off around an export).
    void setPlaybackEnabled(bool enabled);
    bool isPlaybackEnabled() const { return m_enabled; }
    // The window says when it becomes active; nothing follows from it.
    void setActivie(bool) {}

    void play();
    void pause();
    // Pauses where the movie is, unless it is paused already; no rewind.
    void stop();
    // The slider moved by the user.
    void progressChanged();
    void seek(double t);
    double currentTime() const { return m_player ? m_player->currentTime() : 0; }
    // -1 makes the next display tick draw whatever the time.
    void setLastFrameStamp(double stamp) { m_lastFrameStamp = stamp; }
    double lastFrameStamp() const { return m_lastFrameStamp; }
    TDScene *currentScene() const { return m_content.currentScene(); }
    State state() const { return m_transport.state(); }

    void updateDedication();
    void generateThumbnails();
    void loadThumbnails();
    // The thumbnail file of a scene: named by the page it shows, "" when that has no plain name.
    QString thumbnailPathForScene(TDScene *scene) const;

    // One display tick's frame work.
    void onFrameUpdated();
    // Frames drawn so far (display ticks that passed the gate); tests and benchmarks read it.
    int framesDrawn() const { return m_framesDrawn; }
    TDSceneContent &content() { return m_content; }
    // The picture as the view shows it inside movieBounds().
    const QImage &canvas() const { return m_canvas; }
    // "hh:mm:ss" of whole seconds.
    static QString timeLabel(double t);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void frameForTime();
    void resetControls();
    void updateState();
    void goOnline();
    void render();
    // The file a scene's thumbnail is to be rendered into, empty when it needs none or has
    // one; a page's own picture path is set on the way.
    QString missingThumbnail(TDScene *scene) const;
    // In the background the picture is encoded and written on the composing thread.
    void renderThumbnail(TDScene *scene, const QString &path, bool inBackground);
    void thumbnailStep(quint64 generation, size_t next, std::function<void()> ready);

    TDSceneContent m_content;
    PlaybackClock::OutputFactory m_soundOutput;
    QTimer m_displayLink;
    TDProject *m_project = nullptr;
    std::function<TDProject *()> m_projectSource;
    // The composed movie's player while the view is online.
    std::unique_ptr<MoviePlayer> m_player;
    QPointer<TDTimeSlider> m_progressSlider;
    QPointer<TDButtonHoverCell> m_playPauseButton;
    QPointer<QLabel> m_progressLabel;
    QImage m_canvas;
    double m_lastFrameStamp = -1;
    MovieTransport m_transport{[this] { updateState(); }};
    // The display refresh runs only while it has frames to hand over: online and enabled.
    void updateDisplayLink();
    bool m_enabled = false;
    int m_framesDrawn = 0;
    // Each composition's number: a result that is not the latest one's is dropped, and one
    // dropped before the composing thread reached it is never made. Read there too.
    std::atomic<quint64> m_composition{0};
    bool m_composing = false;
    std::function<void()> m_compositionGate;
    // A page being read on the composing thread for its thumbnail: nothing else touches it until
    // this is done, so dropping a composition waits for it.
    std::shared_future<void> m_pageLoad;
    // Last, so that it is waited for before the rest of the view goes.
    QThreadPool m_composer;
};
