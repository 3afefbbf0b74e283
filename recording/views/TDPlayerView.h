#pragma once

#include "facetracking/TDFaceTracker.h"
#include "project/TDSceneContent.h"
#include "project/views/MovieTransport.h"
#include "platform/layertree/LayerNode.h"
#include "platform/playback/MoviePlayer.h"
#include "recording/FacePlacement.h"
#include "recording/views/TDPageView.h"
#include "story/scenes/FaceMapping.h"
#include "story/faces/TDFaceAnimation.h"

#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Alerts;
class QAbstractButton;
class QLabel;
class TDButtonHoverCell;
class TDRecordScene;
class TDTimeSlider;

// The record window's page in play mode: the page's recorded movie plays while the page's
// artwork is drawn at the movie's time with the actor's face put in. The face is not tracked
// again: the record kept for the movie time gives its corners, the face is cut out of the
// movie frame there and placed by the page's face mapping, from the profile's keyframes or the
// automatic estimate.
//
// The same view is the face placement editor: a click on the face shows an edit frame around
// it; dragging inside moves the face, dragging a corner resizes it from there, and each drag
// becomes a keyframe of the page's face profile, written at once. Alt-click, or "Reset
// placement" in the context menu, throws the page's keyframes away.
//
// Coordinates: view points and rectangles here have y up, as the page's layers do.
class TDPlayerView : public TDPageView
{
    Q_OBJECT
public:
    using State = MovieTransport::State;
    using enum MovieTransport::State;
    enum class Cursor { Arrow, OpenHand, ClosedHand, ResizeNW, ResizeNE };
    using PlayerFactory = std::function<std::unique_ptr<MoviePlayer>(const QString &path)>;

    // The view's own face tracker (the bundle's models by default) and how page movies are
    // opened (with the system's sound output by default).
    explicit TDPlayerView(QWidget *parent = nullptr, std::unique_ptr<TDFaceTracker> tracker = {},
                          PlayerFactory playerFactory = {});
    ~TDPlayerView() override;

    // The controls under the picture, laid out by the window; not owned. The view drives the
    // play/pause button itself; the stop button and the slider act through stop() and seeks.
    void setProgressSlider(TDTimeSlider *slider);
    void setPlayPauseButton(TDButtonHoverCell *button);
    void setStopButton(QAbstractButton *button);
    void setProgressLabel(QLabel *label);
    // Where the page thumbnails of the project lie; a change of the page's start removes its one.
    void setThumbnailsFolder(const QString &folder) { m_thumbnailsFolder = folder; }
    // Where a face placement that cannot be saved is told; may stay null.
    void setAlerts(Alerts *alerts) { m_alerts = alerts; }

    // Shows a recorded page with its movie at the start (null takes the page away); not owned.
    void setScene(TDRecordScene *scene);
    TDRecordScene *scene() const { return m_scene; }

    void play();
    void pause();
    // Rewinds to the start.
    void stop();
    // The slider was moved: the movie goes to its time.
    void progressChanged();
    // The page's layers at movie time t.
    void update(double t);
    // The next display frame is worked on even if the movie time has not moved.
    void refresh();
    // Whether the display refresh runs: while the movie plays, and until the frame at a time
    // set otherwise (a page shown, a seek, a refresh) has been worked on.
    bool isRefreshing() const { return m_displayLink.isActive(); }
    // Does nothing: the window reports entering and leaving play mode.
    void setActivie(bool) {}
    void removeThumbnail();
    // The automatic face mapping of the page, which also becomes its profile's default keyframe.
    void estimateMapping();

    // The placed face in view coordinates, y up.
    QRectF faceBounds() const;

    // One display refresh: the frame work runs when the movie time has moved 0.04 s or more
    // since the last frame worked on, or after refresh().
    void onFrameUpdated();

    // The editor's mouse handling, with positions in view coordinates (y up).
    void pressAt(const QPointF &point, bool alt);
    void dragTo(const QPointF &point);
    void releaseAt(const QPointF &point, bool alt);
    // Clears the page's keyframes and returns to the automatic placement.
    void resetPlacement();
    void updateEditMove(const QPointF &point);
    void updateEditSize(const QPointF &point, FacePlacement::Corner anchorPoint);
    void createAnimation();
    void commitAnimation();
    // The cursor the editor shows at a point.
    Cursor cursorAt(const QPointF &point) const;

    State state() const { return m_transport.state(); }
    MoviePlayer *movie() const { return m_player.get(); }
    double lastFrameStamp() const { return m_lastFrameStamp; }
    FaceMapping mapping() const { return m_mapping; }
    void setMapping(const FaceMapping &mapping) { m_mapping = mapping; }
    QRectF faceRect() const { return m_faceRect; }
    QRectF rawFaceRect() const { return m_rawFaceRect; }
    // Sets the face as cut out of the current frame, and the rectangle placed by the mapping.
    void setFace(const QRectF &rawFaceRect);
    QImage faceImage() const { return m_faceImage; }
    bool faceEditable() const { return m_faceEditable; }
    bool isEditFrameShown() const { return !m_editLayer.isHidden(); }
    QRectF editFrame() const { return m_editLayer.frame(); }
    FacePlacement::Operation dragOperation() const { return m_dragOperation; }
    const std::optional<TDFaceAnimation> &faceAnimation() const { return m_faceAnimation; }
    // Play or pause, as the play/pause button shows now.
    bool buttonPlays() const { return m_buttonPlays; }

    // "%.2d:%.2d:%.2d" of the whole seconds of a movie time.
    static QString timeLabel(double seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void frameForTime();
    void wakeDisplayLink();
    void termScenes();
    void initScenes();
    void resetControls();
    void updateState();
    void setEditable(bool editable);
    void updateCursor();
    void setSliderValue(double seconds);
    double sliderTime() const;
    QPointF viewPoint(const QPointF &qtPoint) const;
    static QCursor resizeCursor(const QString &name);

    // The face routine the whole-movie preview and the exporter run, with the view's tracker.
    TDSceneContent m_content;
    PlayerFactory m_playerFactory;
    TDRecordScene *m_scene = nullptr;
    std::unique_ptr<MoviePlayer> m_player;
    QTimer m_displayLink;
    LayerNode m_editLayer;

    QPointer<TDTimeSlider> m_progressSlider;
    QPointer<TDButtonHoverCell> m_playPauseButton;
    QPointer<QAbstractButton> m_stopButton;
    QPointer<QLabel> m_progressLabel;
    QString m_thumbnailsFolder;
    Alerts *m_alerts = nullptr;
    bool m_settingSlider = false;
    bool m_buttonPlays = true;

    MovieTransport m_transport{[this] { updateState(); }};
    double m_lastFrameStamp = -1;
    QImage m_faceImage;
    QRectF m_faceRect;
    QRectF m_rawFaceRect;
    FaceMapping m_mapping;

    bool m_faceEditable = false;
    FacePlacement::Operation m_dragOperation = FacePlacement::None;
    QPointF m_dragStartPoint;
    FaceMapping m_dragStartMapping;
    std::optional<TDFaceAnimation> m_faceAnimation;
    QCursor m_resizeCursorNW;
    QCursor m_resizeCursorNE;
};
