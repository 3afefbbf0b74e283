#pragma once

#include "facetracking/TDFaceTracker.h"
#include "platform/layertree/LayerNode.h"
#include "project/PageTake.h"
#include "recording/TakeTrackWriter.h"
#include "recording/TDRecorder.h"
#include "recording/views/TDPageView.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class TDLayer;
class TDRecordScene;

// The record window's page in record mode: the page drawn with its animations, and in every
// camera frame the actor's face tracked, cut out and put into the page's face-carrying layers.
// It runs the recorder and is its delegate; while a recording runs it keeps the page's face
// track, one record per camera frame stamped like the frame in the page movie.
//
// Threads: the frame handler runs on the recorder's thread under the recorder's lock; it takes
// the page lock, which the main thread holds while it replaces, lays out or advances the page.
// The main thread never waits for the recorder's lock while holding the page lock, and the
// recorder's thread never waits for the main thread: redisplays are posted.
class TDRecordView : public TDPageView, public TDRecorderDelegate
{
    Q_OBJECT
public:
    using RecorderFactory = std::function<std::unique_ptr<TDRecorder>()>;

    // The view's own face tracker (the bundle's models by default) and how it makes a recorder
    // (the system's devices at the size setHighQualitySource gives, telling failures through
    // alerts(), by default).
    explicit TDRecordView(QWidget *parent = nullptr, std::unique_ptr<TDFaceTracker> tracker = {},
                          RecorderFactory recorderFactory = {});
    ~TDRecordView() override;
    // Whether the default recorder records at 640 by 480; asked as each recorder is made (320 by
    // 240 while unset).
    void setHighQualitySource(std::function<bool()> source) { m_highQualitySource = std::move(source); }

    // The camera preview beside the page: shown while a recorder runs, drawn with the latest
    // frame stretched over it. Not owned.
    void setPreviewView(QWidget *preview);
    // Where the default recorder shows its failures; not owned, may be null (nothing shown).
    void setAlerts(Alerts *alerts) { m_alerts = alerts; }
    Alerts *alerts() const { return m_alerts; }
    // Where the page thumbnails of the project lie; a recording removes its page's one.
    void setThumbnailsFolder(const QString &folder) { m_thumbnailsFolder = folder; }

    // Replaces the page (null for none); not owned. Stops the page clock when a page was shown.
    void setScene(TDRecordScene *scene);
    TDRecordScene *scene() const { return m_scene; }

    // The page clock: every 0.025 s the page is brought to the seconds since startAnimation,
    // and drawn when that, or a camera frame, changed what it shows. A layer that has moved less
    // than half a pixel since it was drawn stays where it was until it has moved that far, and
    // one that keeps its size then moves on by whole pixels; one that fades keeps the shade it
    // was drawn with until the fade has passed two of the painter's 256 steps, or stops.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animationTimer.isActive(); }

    // Starts a recorder unless one runs; shows the preview.
    void start();
    // Ends the recorder and waits until it has closed its devices and the page movie; hides
    // the preview.
    void stop();
    // Records the page into `moviePath`; refused with the reason when the recorder is not
    // streaming or has no camera.
    bool startCapture(const QString &moviePath, QString *error = nullptr);
    // Ends the recording and removes the page's thumbnail, which no longer shows it.
    void stopCapture();
    bool isCapturing() const;
    TDRecorder *recorder() const { return m_recorder.get(); }
    const TDFaceTracker &faceTracker() const { return *m_faceTracker; }

    // The latest camera frame.
    QImage cameraImage() const;

    void onVideoFrame(const QImage &frame, double timeStamp) override;
    // The take's face track is kept beside its movie as it grows, saved about once a second,
    // and goes in place with the movie or away with it.
    void onTakeStarted(const QString &moviePath, const QString &take) override;
    bool onTakeEnding() override;
    void onTakeEnded(bool saved) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void termScenes();
    void initScenes();
    void updateAnimation();
    struct Shown {
        size_t state = 0;   // opacity down the tree as drawn, visibility and children
        QTransform toView;  // what the node was drawn with
        QRectF bounds;      // and its bounds then
        QRegion rect;       // on the view
        qreal opacity = 1;  // the node's own opacity as drawn
        qreal seen = 1;     // and as the tree gave it at the tick
        QTransform placed;  // what it is drawn with from the tick on
        QTransform tree;    // while the tree gives it this
        QRectF treeBounds;  // and these bounds
    };
    // What a node drawn changes on the view; or, when it changes nothing and is drawn whole, how
    // to find where it hides what lies under it with opaque pixels.
    struct Change {
        QRegion changed;
        const LayerNode *covering = nullptr;
        QTransform placed;
        QRectF clip;
    };
    struct Tick {
        std::unordered_map<const LayerNode *, Shown> shown;
        std::vector<Change> changes; // in the order the nodes are drawn, the lowest first
        QRegion dirty;
        // Nodes that stayed where they were drawn, each as the tree places it now.
        std::vector<std::pair<const LayerNode *, Shown>> stayed;
        // Childless nodes left at the shade they were drawn with, each with what their state
        // becomes at the shade the tree gives them now.
        std::vector<std::pair<const LayerNode *, size_t>> faded;
    };
    // `clip` is where the masks above the node let it show, as drawn; none while one of them
    // changes or is not upright, which lets no node under them cover anything.
    void collectShown(const LayerNode &node, const QTransform &toView, qreal opacity, bool hidden,
                      const std::optional<QRectF> &clip, Tick &tick) const;
    // Where the node, drawn with `placed`, covers the view with opaque pixels within `clip`.
    static QRegion covered(const LayerNode &node, const QTransform &placed, const QRectF &clip);
    static bool drawsOwnContent(const LayerNode &node);
    // The transform a node is drawn with: where it was drawn last while it has moved only a
    // little since, else `toView`, which the tree gives it.
    QTransform placement(const LayerNode &node, const QTransform &toView) const;
    // The node's own opacity as it is drawn: the shade it was drawn with while its fade has
    // changed little since, else the tree's.
    qreal drawnOpacity(const LayerNode &node) const;
    QTransform rootToView() const;
    void updateCaptureFrame(const QImage &frame, double timeStamp);
    void removeThumbnail();
    // The page's track so far into the take's track file, now or on the writer's thread; the
    // page lock is held.
    bool saveTakeTrack(bool now);
    static double now();

    std::unique_ptr<TDFaceTracker> m_faceTracker;
    RecorderFactory m_recorderFactory;
    std::function<bool()> m_highQualitySource;
    std::unique_ptr<TDRecorder> m_recorder;
    TDRecordScene *m_scene = nullptr;
    mutable std::mutex m_pageLock;
    QTimer m_animationTimer;
    std::unordered_map<const LayerNode *, Shown> m_shown; // the page's nodes at the last tick
    QPointer<QWidget> m_previewView;
    QString m_thumbnailsFolder;
    Alerts *m_alerts = nullptr;

    // The take being recorded; used on the recorder's thread only.
    std::optional<PageTake> m_take;
    QString m_takeName;
    double m_trackSavedAt = 0;
    TakeTrackWriter m_trackWriter;

    mutable std::mutex m_cameraLock;
    QImage m_cameraImage;
    std::atomic<bool> m_redisplayPosted{false};
};
