#include "recording/views/TDRecordView.h"

#include "facetracking/TDFaceTracker.h"
#include "platform/SystemLog.h"
#include "platform/layertree/LayerDelegate.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/layertree/ScaledPictures.h"
#include "project/SceneThumbnail.h"
#include "story/scenes/FaceFeed.h"
#include "story/scenes/SceneNodes.h"
#include "story/scenes/TDRecordScene.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

constexpr int kPageClockMs = 25;
// A node drawn upright that has moved less than this at each of its edges since it was drawn is
// left where it was: pictures are placed on whole pixels, so a slow zoom or drift would change
// little or nothing on screen, and a zoom of the whole page is redrawn at a fraction of the ticks.
constexpr qreal kHoldPixels = 0.5;
// A node whose size on screen has changed by less than this since it was drawn keeps that size
// as it moves.
constexpr qreal kSameSizePixels = 0.01;
// The painter blends in 256 steps of opacity. A fade that has moved a node by fewer of them than
// this since it was drawn is left at the shade drawn: a redraw changes no pixel by more than two
// of its 255 levels, under what the eye sees on a slow fade, and a slow fade over the whole page
// is drawn half as often as at every step. Parts drawn again meanwhile use the same shade, so no
// seam shows.
constexpr int kFadeSteps = 2;
// A picture drawn scaled lands up to a pixel from its exact place and blends at its edges: what it
// covers opaquely on the view is taken this many pixels inside its opaque parts.
constexpr int kCoverInset = 2;
// How often the face track of a take in progress is saved beside its movie: a killed take
// keeps its track up to about this long before its end.
constexpr double kTrackSaveSeconds = 1.0;

}

TDRecordView::TDRecordView(QWidget *parent, std::unique_ptr<TDFaceTracker> tracker, RecorderFactory recorderFactory)
    : TDPageView(parent)
    , m_faceTracker(tracker ? std::move(tracker) : std::make_unique<TDFaceTracker>())
    , m_recorderFactory(recorderFactory ? std::move(recorderFactory) : RecorderFactory([this] {
        return std::make_unique<TDRecorder>(m_highQualitySource && m_highQualitySource(),
                                            TDRecorder::Devices::system(), m_alerts);
    }))
{
    m_animationTimer.setTimerType(Qt::PreciseTimer);
    m_animationTimer.setInterval(kPageClockMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &TDRecordView::updateAnimation);
}

TDRecordView::~TDRecordView()
{
    stop();
    setScene(nullptr);
}

double TDRecordView::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TDRecordView::setPreviewView(QWidget *preview)
{
    if (m_previewView)
        m_previewView->removeEventFilter(this);
    m_previewView = preview;
    if (m_previewView) {
        m_previewView->installEventFilter(this);
        m_previewView->setVisible(m_recorder != nullptr);
    }
}

void TDRecordView::setScene(TDRecordScene *scene)
{
    std::lock_guard lock(m_pageLock);
    if (m_scene) {
        stopAnimation();
        termScenes();
    }
    m_scene = scene;
    // A node of the new page may take the place in memory of one of the old page's.
    m_shown.clear();
    if (m_scene)
        initScenes();
    m_faceTracker->setColorKey(m_scene ? m_scene->faceColorKey() : 0);
    update();
}

void TDRecordView::termScenes()
{
    LayerTransaction transaction;
    SceneNodes::detach(*m_scene);
}

void TDRecordView::initScenes()
{
    LayerTransaction transaction;
    attachPage(*m_scene);
}

void TDRecordView::startAnimation()
{
    {
        std::lock_guard lock(m_pageLock);
        if (m_scene)
            m_scene->setStartStamp(now());
    }
    if (!m_animationTimer.isActive())
        m_animationTimer.start();
}

void TDRecordView::stopAnimation()
{
    m_animationTimer.stop();
}

namespace {
// Where a node drawn with `drawnWith` at `drawnBounds` is drawn now that the tree gives it `toView`
// at `bounds`, while both are upright, without rotation or shear: where it was drawn, in bounds
// scaled onto the rectangle they were drawn in, while it has moved only a little; and a node that
// keeps its size on screen moves in whole pixels from where it was drawn, so that a slow move
// is drawn again only when its pictures, which land on whole pixels, land on other ones.
struct Held {
    QTransform transform;
    bool stepped = false; // moved on by whole pixels, to be drawn again
};
std::optional<Held> heldPlace(const QTransform &drawnWith, const QRectF &drawnBounds, const QTransform &toView,
                              const QRectF &bounds)
{
    if (toView == drawnWith && bounds == drawnBounds)
        return Held{toView};
    if (toView.type() > QTransform::TxScale || drawnWith.type() > QTransform::TxScale || bounds.isEmpty()
        || drawnBounds.isEmpty() || (toView.m11() < 0) != (drawnWith.m11() < 0) || (toView.m22() < 0) != (drawnWith.m22() < 0))
        return std::nullopt;
    const QRectF drawn = drawnWith.mapRect(drawnBounds), now = toView.mapRect(bounds);
    bool near = true;
    for (qreal moved : {now.left() - drawn.left(), now.right() - drawn.right(), now.top() - drawn.top(),
                        now.bottom() - drawn.bottom()})
        near = near && std::abs(moved) < kHoldPixels;
    if (near && bounds == drawnBounds)
        return Held{drawnWith};
    if (near) {
        // The bounds have changed size: scaled onto the rectangle they were drawn in, facing the same way.
        const qreal sx = (toView.m11() < 0 ? -1 : 1) * drawn.width() / bounds.width();
        const qreal sy = (toView.m22() < 0 ? -1 : 1) * drawn.height() / bounds.height();
        return Held{QTransform(sx, 0, 0, sy, (sx < 0 ? drawn.right() : drawn.left()) - sx * bounds.left(),
                               (sy < 0 ? drawn.bottom() : drawn.top()) - sy * bounds.top())};
    }
    if (bounds == drawnBounds && std::abs(now.width() - drawn.width()) < kSameSizePixels
        && std::abs(now.height() - drawn.height()) < kSameSizePixels) {
        const QPointF steps(std::round(now.left() - drawn.left()), std::round(now.top() - drawn.top()));
        if (steps.isNull())
            return Held{drawnWith};
        return Held{drawnWith * QTransform::fromTranslate(steps.x(), steps.y()), true};
    }
    return std::nullopt;
}

// The own opacity a node drawn at `drawn` is drawn with now that the tree gives it `now` (`seen`
// at the tick before), under `above`, the opacity down the tree above it as drawn. A fade's ends
// and the shade where it stops are drawn exactly.
qreal heldOpacity(qreal drawn, qreal seen, qreal now, qreal above)
{
    if (now == drawn || now <= 0 || now >= 1 || now == seen
        || std::abs(qRound(now * above * 256) - qRound(drawn * above * 256)) >= kFadeSteps)
        return now;
    return drawn;
}

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &part : region)
        area += qint64(part.width()) * part.height();
    return area;
}
}

// Where each node of the tree lands on the view and how it is shown, so a tick redraws only the
// parts that moved, faded or asked to be drawn again.
void TDRecordView::collectShown(const LayerNode &node, const QTransform &toView, qreal opacity, bool hidden,
                                const std::optional<QRectF> &clip, Tick &tick) const
{
    hidden = hidden || node.isHidden();
    const auto before = m_shown.find(&node);
    const qreal own = node.opacity();
    const qreal drawn = before == m_shown.end() ? own : heldOpacity(before->second.opacity, before->second.seen, own, opacity);
    auto stateAt = [&](qreal shade) { return qHashMulti(0, hidden, opacity * shade, node.children().size()); };
    const size_t state = stateAt(drawn);
    if (drawn != own && node.children().empty())
        tick.faded.emplace_back(&node, stateAt(own));
    opacity *= drawn;
    const QRectF bounds = node.bounds();
    // What the node draws over: a stamp draws only its own place in its bounds.
    const bool fills = node.backgroundColor().alpha() > 0 || (node.borderWidth() > 0 && node.borderColor().alpha() > 0);
    const QList<QRectF> content = !fills && node.delegate() ? node.delegate()->contentRects(node) : QList<QRectF>{bounds};
    // Smooth scaling reaches a pixel past the edges.
    auto onView = [&](const QTransform &transform) {
        QRegion area;
        for (const QRectF &part : content)
            if (!part.isEmpty())
                area += transform.mapRect(part).toAlignedRect().adjusted(-2, -2, 2, 2);
        return area;
    };
    const Shown now{state, toView, bounds, onView(toView), drawn, own, toView, toView, bounds};
    Change &change = tick.changes.emplace_back();
    bool changed = true;
    QTransform placed = toView;
    if (before == m_shown.end()) {
        change.changed = now.rect;
        tick.shown[&node] = now;
    } else {
        const Shown &was = before->second;
        const std::optional<Held> held = heldPlace(was.toView, was.bounds, toView, bounds);
        const Shown drawnAs = !held ? now
            : held->stepped ? Shown{state, held->transform, bounds, onView(held->transform), drawn, own, held->transform, toView, bounds}
                            : Shown{state, was.toView, was.bounds, onView(held->transform), drawn, own, held->transform, toView, bounds};
        changed = !held || held->stepped || was.state != state || (node.needsDisplay() && drawsOwnContent(node));
        if (changed)
            change.changed = QRegion(was.rect).united(drawnAs.rect);
        else if (clip && !hidden && opacity >= 1)
            change = Change{QRegion(), &node, drawnAs.placed, *clip};
        if (held && !held->stepped && held->transform != toView)
            tick.stayed.emplace_back(&node, now);
        placed = drawnAs.placed;
        tick.shown[&node] = drawnAs;
    }
    // A mask that moves shows other parts of what it holds.
    std::optional<QRectF> within = clip;
    if (node.masksToBounds())
        within = clip && !changed && placed.type() <= QTransform::TxScale ? std::optional(*clip & placed.mapRect(bounds)) : std::nullopt;
    for (const LayerNode *child : node.children())
        collectShown(*child, child->transformToParent() * toView, opacity, hidden, within, tick);
}

QRegion TDRecordView::covered(const LayerNode &node, const QTransform &placed, const QRectF &clip)
{
    if (placed.type() > QTransform::TxScale)
        return QRegion();
    const QRectF bounds = node.bounds();
    const QList<QRectF> opaque = node.backgroundColor().alpha() == 255 ? QList<QRectF>{bounds}
                                 : node.delegate()                    ? node.delegate()->opaqueRects(node)
                                                                      : QList<QRectF>{};
    const QRectF within = placed.mapRect(bounds) & clip;
    QRegion area;
    for (const QRectF &part : opaque) {
        const QRectF onView = placed.mapRect(part) & within;
        // Whole pixels, and clear of where a scaled picture's edge may blend or land a pixel off.
        const QRect inside(QPoint(int(std::ceil(onView.left())) + kCoverInset, int(std::ceil(onView.top())) + kCoverInset),
                           QPoint(int(std::floor(onView.right())) - 1 - kCoverInset,
                                  int(std::floor(onView.bottom())) - 1 - kCoverInset));
        if (inside.isValid())
            area += inside;
    }
    return area;
}

QTransform TDRecordView::placement(const LayerNode &node, const QTransform &toView) const
{
    const auto drawn = m_shown.find(&node);
    if (drawn == m_shown.end())
        return toView;
    if (drawn->second.tree == toView && drawn->second.treeBounds == node.bounds())
        return drawn->second.placed;
    // Moved since the tick (a new layout): left only where it changes nothing on screen.
    const std::optional<Held> held = heldPlace(drawn->second.toView, drawn->second.bounds, toView, node.bounds());
    return held && !held->stepped ? held->transform : toView;
}

qreal TDRecordView::drawnOpacity(const LayerNode &node) const
{
    // A node the tree has faded since the tick (a new layout) is drawn as the tree has it.
    const auto drawn = m_shown.find(&node);
    return drawn == m_shown.end() || drawn->second.seen != node.opacity() ? node.opacity() : drawn->second.opacity;
}

// A redisplay asked of a node that draws nothing of its own (a process layer's, which holds only
// the hosted page's nodes and asks at every tick) changes no pixel.
bool TDRecordView::drawsOwnContent(const LayerNode &node)
{
    if (node.backgroundColor().alpha() > 0 || (node.borderWidth() > 0 && node.borderColor().alpha() > 0))
        return true;
    return node.delegate() && node.delegate()->drawsOwnContent();
}

QTransform TDRecordView::rootToView() const
{
    const QRectF bounds = m_root.bounds();
    return QTransform::fromTranslate(-bounds.x(), -bounds.y()) * LayerRenderer::flipTransform(height());
}

void TDRecordView::updateAnimation()
{
    QRegion dirty;
    {
        std::lock_guard lock(m_pageLock);
        if (!m_scene)
            return;
        m_scene->update(now());
        Tick tick;
        tick.shown.reserve(m_shown.size());
        tick.changes.reserve(m_shown.size());
        collectShown(m_root, rootToView(), 1.0, false, QRectF(rect()), tick);
        // What a node changes is drawn but where an unchanged opaque node drawn after it hides it.
        const auto lowest = std::find_if(tick.changes.begin(), tick.changes.end(),
                                         [](const Change &change) { return !change.changed.isEmpty(); });
        QRegion hidden;
        for (auto change = tick.changes.rbegin(); change.base() > lowest; ++change) {
            if (!change->changed.isEmpty()) {
                const QRegion changed = change->changed & rect();
                const QRegion shown = hidden.isEmpty() ? changed : changed.subtracted(hidden);
                // Each piece is drawn through every layer over it: a change is cut in more pieces
                // only where that spares a quarter of it, not a corner of a small mover's place.
                tick.dirty += shown.rectCount() <= changed.rectCount() || 4 * areaOf(shown) <= 3 * areaOf(changed) ? shown : changed;
            }
            else if (change->covering)
                hidden += covered(*change->covering, change->placed, change->clip);
        }
        // A node gone from the page may have lain over any of them.
        for (const auto &[node, was] : m_shown)
            if (!tick.shown.count(node))
                tick.dirty += was.rect;
        // A node left in place that lies wholly in what is drawn anyway goes where it belongs now,
        // so that slow movers drawn together stay together.
        for (const auto &[node, now] : tick.stayed) {
            Shown &shown = tick.shown[node];
            if (QRegion(now.rect).united(shown.rect).subtracted(tick.dirty).isEmpty())
                shown = now;
        }
        // So too a fade left at its shade, where it is drawn anyway.
        for (const auto &[node, state] : tick.faded) {
            Shown &shown = tick.shown[node];
            if (QRegion(shown.rect).subtracted(tick.dirty).isEmpty()) {
                shown.opacity = shown.seen;
                shown.state = state;
            }
        }
        m_shown = std::move(tick.shown);
        dirty = std::move(tick.dirty);
    }
    // A tick that moved nothing, with no content (a new face) to draw again, draws nothing.
    if (!dirty.isEmpty())
        update(dirty);
}

void TDRecordView::start()
{
    if (!m_recorder) {
        SystemLog::write(QStringLiteral("Record view Start capture!"));
        m_recorder = m_recorderFactory();
        m_recorder->setDelegate(this);
        m_recorder->start();
    }
    if (m_previewView)
        m_previewView->show();
}

void TDRecordView::stop()
{
    if (m_recorder) {
        SystemLog::write(QStringLiteral("Record view end capture!"));
        m_recorder->cancel();
        m_recorder->waitUntilFinished();
        m_recorder.reset();
    }
    if (m_previewView)
        m_previewView->hide();
    SystemLog::write(QStringLiteral("Record view end capture done!"));
}

bool TDRecordView::startCapture(const QString &moviePath, QString *error)
{
    if (!m_recorder) {
        if (error)
            *error = QStringLiteral("The camera and microphone are not ready.");
        return false;
    }
    return m_recorder->record(moviePath, error);
}

void TDRecordView::stopCapture()
{
    if (m_recorder)
        m_recorder->stop();
    removeThumbnail();
}

bool TDRecordView::isCapturing() const
{
    return m_recorder && m_recorder->isRecording();
}

void TDRecordView::removeThumbnail()
{
    if (m_scene)
        SceneThumbnail::remove(m_thumbnailsFolder, *m_scene);
}

void TDRecordView::onVideoFrame(const QImage &frame, double timeStamp)
{
    updateCaptureFrame(frame, timeStamp);
    {
        std::lock_guard lock(m_cameraLock);
        m_cameraImage = frame;
    }
    // One redisplay waits in the main thread's queue at a time; later frames ride on it.
    if (!m_redisplayPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_redisplayPosted = false;
                if (m_previewView)
                    m_previewView->update();
                // A running page clock draws the page with the new face at its next tick.
                if (!isAnimating())
                    update();
            },
            Qt::QueuedConnection);
    }
}

void TDRecordView::updateCaptureFrame(const QImage &frame, double timeStamp)
{
    m_faceTracker->trackFace(frame);
    const QRectF faceRect = m_faceTracker->faceRect();
    TDFace face = m_faceTracker->createFaceInfo();
    face.setStamp(timeStamp);

    std::lock_guard lock(m_pageLock);
    if (!m_scene)
        return;
    if (isCapturing()) {
        m_scene->faceProfile().appendFace(face);
        if (m_take && now() - m_trackSavedAt >= kTrackSaveSeconds)
            saveTakeTrack(false);
    }
    FaceFeed::feedPage(*m_scene, m_faceTracker->faceImage(), faceRect, face);
}

bool TDRecordView::saveTakeTrack(bool now)
{
    m_trackSavedAt = TDRecordView::now();
    if (!m_take || !m_scene)
        return false;
    if (now)
        return m_trackWriter.saveNow(*m_take, m_takeName, m_scene->faceProfile().faces());
    m_trackWriter.saveLater(*m_take, m_takeName, m_scene->faceProfile().faces());
    return true;
}

void TDRecordView::onTakeStarted(const QString &moviePath, const QString &take)
{
    std::lock_guard lock(m_pageLock);
    m_take.emplace(moviePath);
    m_takeName = take;
    saveTakeTrack(true);
}

bool TDRecordView::onTakeEnding()
{
    std::lock_guard lock(m_pageLock);
    return saveTakeTrack(true);
}

void TDRecordView::onTakeEnded(bool saved)
{
    std::lock_guard lock(m_pageLock);
    m_trackWriter.settle();
    if (!m_take)
        return;
    if (saved && !m_take->commitTrack())
        SystemLog::write(QStringLiteral("The face track of “%1” could not be put beside it.").arg(m_take->moviePath()));
    if (saved && m_scene)
        m_scene->faceProfile().setTake(m_takeName);
    if (!saved)
        m_take->discardTrack();
    m_take.reset();
    m_takeName.clear();
}

QImage TDRecordView::cameraImage() const
{
    std::lock_guard lock(m_cameraLock);
    return m_cameraImage;
}

// Drawn straight onto the window, not through an image of its own first, and only within the
// parts asked for, one rectangle at a time: clipped to a region of several, Qt's raster engine
// hands every picture drawn to its thread pool in slices, which cost more in waking threads than
// the copies they share out.
void TDRecordView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QTransform toView = rootToView();
    const LayerRenderer::Placement placed = [this](const LayerNode &node, const QTransform &onView) {
        return placement(node, onView);
    };
    const LayerRenderer::Opacity shade = [this](const LayerNode &node) { return drawnOpacity(node); };
    // Black shows only where the page's bottom picture does not cover the view.
    const QRect opaque = LayerRenderer::opaqueBottom(m_root, toView, placed, shade);
    const ScaledPictures::Frame frame(ScaledPictures::shared());
    for (const QRect &part : event->region()) {
        painter.resetTransform();
        painter.setClipRect(part);
        for (const QRect &black : QRegion(part).subtracted(opaque))
            painter.fillRect(black, Qt::black);
        painter.setTransform(toView);
        LayerRenderer::render(m_root, painter, placed, shade);
    }
}

void TDRecordView::resizeEvent(QResizeEvent *event)
{
    TDPageView::resizeEvent(event);
    std::lock_guard lock(m_pageLock);
    if (m_scene)
        m_scene->updateLayout(0, contentBounds());
}

// Draws the camera preview: the latest frame stretched over the preview's bounds.
bool TDRecordView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_previewView && event->type() == QEvent::Paint) {
        QPainter painter(m_previewView);
        painter.fillRect(m_previewView->rect(), Qt::black);
        const QImage image = cameraImage();
        if (!image.isNull())
            painter.drawImage(QRectF(m_previewView->rect()), image);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
