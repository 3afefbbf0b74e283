/*
 * Plays a page's recorded movie inside its scene and lets the user correct where the face sits by
 * dragging it. A timer polls the player's time; once that has moved far enough, the frame is
 * fetched, its face placed and fed to the page, and the slider and label follow. A drag changes
 * m_mapping and keeps an open keyframe in m_faceAnimation, which the release stores in the scene's
 * face profile. The timer stops itself when nothing is left to show, so code that changes the
 * picture must wake it through wakeDisplayLink() or refresh().
 */
#include "recording/views/TDPlayerView.h"

#include "platform/AppPaths.h"
#include "platform/BundleImage.h"
#include "platform/layertree/LayerTransaction.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDMovieView.h"
#include "project/views/TDTimeSlider.h"
#include "project/SaveFailureAlert.h"
#include "project/SceneThumbnail.h"
#include "story/scenes/FaceFeed.h"
#include "story/scenes/SceneNodes.h"
#include "story/scenes/TDRecordScene.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The display refresh that hands frames over, about 60 times a second.
constexpr int kDisplayRefreshMs = 16;
// The movie time must move this far before a frame is worked on again.
constexpr double kRedrawGate = 0.04;
constexpr int kCursorHotSpot = 8;

}

TDPlayerView::TDPlayerView(QWidget *parent, std::unique_ptr<TDFaceTracker> tracker, PlayerFactory playerFactory)
    : TDPageView(parent)
    , m_content(TDSceneContent::Options::preview(), std::move(tracker))
    , m_playerFactory(playerFactory ? std::move(playerFactory)
                                    : PlayerFactory([](const QString &path) { return MoviePlayer::open(path); }))
    , m_resizeCursorNW(resizeCursor(QStringLiteral("ResizeCursorNW")))
    , m_resizeCursorNE(resizeCursor(QStringLiteral("ResizeCursorNE")))
{
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over the face and its handles.
    setMouseTracking(true);
    m_editLayer.setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.5));
    m_editLayer.setBorderColor(QColor::fromRgbF(1, 1, 1, 0.9));
    m_editLayer.setBorderWidth(2);
    m_editLayer.setHidden(true);
    m_displayLink.setTimerType(Qt::PreciseTimer);
    m_displayLink.setInterval(kDisplayRefreshMs);
    connect(&m_displayLink, &QTimer::timeout, this, &TDPlayerView::frameForTime);
}

TDPlayerView::~TDPlayerView()
{
    // Takes the page's nodes and the edit layer out of the tree while both still exist. The scene
    // is not owned here, so it must still be alive at this point.
    setScene(nullptr);
}

// Falls back to a standard cursor when the bundle lacks the picture, so the handles still give a
// sign.
QCursor TDPlayerView::resizeCursor(const QString &name)
{
    const QImage image = BundleImage::image(name);
    if (image.isNull())
        return QCursor(Qt::SizeAllCursor);
    return QCursor(QPixmap::fromImage(image), kCursorHotSpot, kCursorHotSpot);
}

void TDPlayerView::setProgressSlider(TDTimeSlider *slider)
{
    if (m_progressSlider)
        disconnect(m_progressSlider, nullptr, this, nullptr);
    m_progressSlider = slider;
    if (slider) {
        // Seeks follow the user's moves only, not the playback's own updates of the slider.
        connect(slider, &QSlider::valueChanged, this, [this] {
            // The flag is raised around changes made by the code itself; without it, playback
            // moving the slider would seek the movie in turn.
            if (!m_settingSlider)
                progressChanged();
        });
    }
}

void TDPlayerView::setPlayPauseButton(TDButtonHoverCell *button)
{
    if (m_playPauseButton)
        disconnect(m_playPauseButton, nullptr, this, nullptr);
    m_playPauseButton = button;
    if (button) {
        // One button serves both actions; m_buttonPlays is read at the click, so it follows the
        // latest updateState().
        connect(button, &QAbstractButton::clicked, this, [this] { m_buttonPlays ? play() : pause(); });
        updateState();
    }
}

void TDPlayerView::setStopButton(QAbstractButton *button)
{
    if (m_stopButton)
        disconnect(m_stopButton, nullptr, this, nullptr);
    m_stopButton = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &TDPlayerView::stop);
}

void TDPlayerView::setProgressLabel(QLabel *label)
{
    m_progressLabel = label;
}

// m_faceRect holds fractions of the page, so it survives a resize. With the page at (100, 0), 800
// by 600, a face at (0.25, 0.5) sized 0.2 by 0.3 becomes (300, 300), 160 by 180, y up.
QRectF TDPlayerView::faceBounds() const
{
    const QRectF c = contentBounds();
    const QRectF f = m_faceRect;
    return QRectF(c.x() + f.x() * c.width(), c.y() + f.y() * c.height(), f.width() * c.width(),
                  f.height() * c.height());
}

// Keeps both the rectangle as given and the mapped one: drags work out a new mapping from the raw
// rectangle, while drawing and hit tests use the mapped one.
void TDPlayerView::setFace(const QRectF &rawFaceRect)
{
    m_rawFaceRect = rawFaceRect;
    m_faceRect = m_mapping.map(rawFaceRect);
}

// Swaps the page shown; null just removes the current one. The old scene is detached while m_scene
// still points to it, and the new scene's profile is loaded before estimateMapping() gives it a
// default keyframe.
void TDPlayerView::setScene(TDRecordScene *scene)
{
    if (m_scene)
        termScenes();
    m_scene = scene;
    m_faceImage = QImage();
    if (m_scene) {
        initScenes();
        m_scene->faceProfile().load();
        estimateMapping();
        m_content.faceTracker().setColorKey(m_scene->faceColorKey());
        // No movie time is near -1, so the redraw gate lets the very first frame through, even at
        // time 0.
        m_lastFrameStamp = -1;
        if (m_player)
            m_player->setCurrentTime(0);
        wakeDisplayLink();
    }
    QWidget::update();
}

// Needs a scene: m_scene is dereferenced unchecked. The transaction opened here covers the removal
// of both the page's nodes and the edit layer.
void TDPlayerView::termScenes()
{
    m_player.reset();
    LayerTransaction transaction;
    SceneNodes::detach(*m_scene);
    m_editLayer.removeFromParent();
}

void TDPlayerView::initScenes()
{
    {
        LayerTransaction transaction;
        attachPage(*m_scene);
        m_editLayer.setHidden(!m_faceEditable);
        // Covers the whole page for now; onFrameUpdated() or setEditable() fits the layer to the
        // face later.
        m_editLayer.setFrame(contentBounds());
        m_root.addChild(&m_editLayer);
    }
    m_transport.reset();
    resetControls();
}

// A page whose movie cannot be opened leaves m_player null, and the slider and label stay as they
// were. The other methods that use the player's time check for this.
void TDPlayerView::resetControls()
{
    m_player = m_playerFactory(m_scene->recordPath());
    if (!m_player)
        return;
    connect(m_player.get(), &MoviePlayer::ended, this, [this] { m_transport.movieEnded(m_player.get()); });
    if (m_progressSlider) {
        // Changing the range can also change the value, so both calls stay under the flag, or they
        // would seek. The slider counts milliseconds: a movie of 12.345 s gives a range up to
        // 12345.
        m_settingSlider = true;
        m_progressSlider->setRange(0, int(std::lround(m_player->duration() * 1000)));
        m_progressSlider->setValue(0);
        m_settingSlider = false;
    }
    if (m_progressLabel)
        m_progressLabel->setText(QStringLiteral("00:00:00"));
}

void TDPlayerView::estimateMapping()
{
    if (!m_scene)
        return;
    m_mapping = FaceMapping::estimate(*m_scene);
    // The estimate becomes the profile's default keyframe, stamped 0. Scenes that place the face
    // inside their process layer get none, and the placement editor ignores them too.
    if (!m_scene->placesFaceInsideProcessLayer())
        m_scene->faceProfile().setDefaultAnimation(TDFaceAnimation(0.0, m_mapping.scale(), m_mapping.offset()));
}

void TDPlayerView::play()
{
    if (state() == Playing)
        return;
    // Playing closes the placement editor, so the edit frame does not cover the moving picture.
    setEditable(false);
    m_transport.play(m_player.get());
}

void TDPlayerView::pause()
{
    m_transport.pause(m_player.get());
}

void TDPlayerView::stop()
{
    m_transport.stop(m_player.get());
}

void TDPlayerView::updateState()
{
    wakeDisplayLink();
    m_buttonPlays = state() != Playing;
    if (!m_playPauseButton)
        return;
    m_playPauseButton->setImage(BundleImage::icon(m_buttonPlays ? QStringLiteral("playoff") : QStringLiteral("pauseoff")));
    m_playPauseButton->setAlternateImage(
        BundleImage::icon(m_buttonPlays ? QStringLiteral("playon") : QStringLiteral("pauseon")));
    m_playPauseButton->reset();
}

// Follows a slider move by the user. The scene jumps to the new time at once, while the movie's
// picture comes with the next tick of the timer woken here.
void TDPlayerView::progressChanged()
{
    if (!m_progressSlider)
        return;
    const double t = m_progressSlider->value() / 1000.0;
    if (m_player)
        m_player->setCurrentTime(t);
    update(t);
    wakeDisplayLink();
}

void TDPlayerView::update(double t)
{
    if (!m_scene)
        return;
    // Movie time starts at 0 but the scene runs on its own stamps: with a start stamp of 5, movie
    // time 2 is scene time 7.
    m_scene->update(m_scene->startStamp() + t);
    // Qualified because this class's update(double) hides the QWidget method of the same name.
    QWidget::update();
}

void TDPlayerView::removeThumbnail()
{
    if (m_scene)
        SceneThumbnail::remove(m_thumbnailsFolder, *m_scene);
}

QString TDPlayerView::timeLabel(double seconds)
{
    return TDMovieView::timeLabel(seconds);
}

void TDPlayerView::refresh()
{
    // Defeats the redraw gate, so the current frame is worked on again even when the movie time
    // has not moved, as after a placement change in a paused movie.
    m_lastFrameStamp = -1;
    wakeDisplayLink();
}

// A record window keeps its player for its whole life, most of it in record mode or paused:
// a refresh running all along would wake the program sixty times a second for nothing.
void TDPlayerView::wakeDisplayLink()
{
    if (m_scene && !m_displayLink.isActive())
        m_displayLink.start();
}

// The display link's side: without a movie there is nothing to show; a movie that does not
// play needs only the frame at its time.
void TDPlayerView::frameForTime()
{
    // Runs before the check because it may call refresh(), which puts the stamp back to -1; the
    // movie then counts as not caught up and the timer keeps going.
    onFrameUpdated();
    const bool caughtUp = m_player && m_lastFrameStamp >= 0
        && std::abs(m_player->currentTime() - m_lastFrameStamp) < kRedrawGate;
    if (!m_scene || !m_player || (state() != Playing && caughtUp))
        m_displayLink.stop();
}

void TDPlayerView::onFrameUpdated()
{
    if (!m_player || !m_scene)
        return;
    const double t = m_player->currentTime();
    // With ticks at 0.016, 0.032 and 0.048 s after a frame at 0, the first two stop here and the
    // third is handled.
    if (std::abs(t - m_lastFrameStamp) < kRedrawGate)
        return;
    m_lastFrameStamp = t;
    update(t);
    if (m_progressLabel)
        m_progressLabel->setText(timeLabel(t));

    // The keyframe for the time replaces the mapping, unless a placement is being corrected.
    const QImage frame = m_player->frameAt(t);
    // The mapping goes into m_content and is read back after placing, since a keyframe may have
    // changed it. An open m_faceAnimation switches the keyframes off, or they would undo the drag
    // in progress.
    m_content.setMappingScale(m_mapping.scale());
    m_content.setMappingOffset(m_mapping.offset());
    const TDSceneContent::PlacedFace placed = m_content.placeFace(m_scene, t, frame, !m_faceAnimation);
    m_mapping = FaceMapping(m_content.mappingScale(), m_content.mappingOffset());
    m_rawFaceRect = placed.rawRect;
    m_faceRect = placed.rect;
    const TDFace &mapped = placed.record;
    // Without a movie frame the page gets no face picture, though the face's rectangle and record
    // are still passed on.
    m_faceImage = frame.isNull() ? QImage() : placed.image;
    FaceFeed::feedPage(*m_scene, m_faceImage, m_faceRect, mapped);

    if (m_faceEditable) {
        // The edit frame follows the face from frame to frame and disappears where the record has
        // none.
        LayerTransaction transaction;
        m_editLayer.setHidden(!mapped.hasFace());
        m_editLayer.setFrame(faceBounds());
    }
    // While the user holds the slider, playback must not pull it away.
    if (!m_progressSlider || !m_progressSlider->isEditing())
        setSliderValue(t);
    // The track has a face here but its picture is missing: resetting the stamp makes the next
    // tick ask for the frame again, even when paused.
    if (mapped.hasFace() && m_faceImage.isNull())
        refresh();
}

void TDPlayerView::setSliderValue(double seconds)
{
    if (!m_progressSlider)
        return;
    // Keeps the resulting valueChanged from seeking the player to the rounded value: 1.2346 s
    // becomes 1235 ms.
    m_settingSlider = true;
    m_progressSlider->setValue(int(std::lround(seconds * 1000)));
    m_settingSlider = false;
}

// The slider, when there is one, decides the time a new keyframe is stamped with; it is the
// position the user sees.
double TDPlayerView::sliderTime() const
{
    if (m_progressSlider)
        return m_progressSlider->value() / 1000.0;
    return m_player ? m_player->currentTime() : 0;
}

// ---- The face placement editor ----

void TDPlayerView::setEditable(bool editable)
{
    m_faceEditable = editable;
    LayerTransaction transaction;
    m_editLayer.setHidden(!editable);
    // A paused movie may have its timer stopped, so the frame is fitted here instead of waiting
    // for the next picture.
    if (editable)
        m_editLayer.setFrame(faceBounds());
    QWidget::update();
}

void TDPlayerView::pressAt(const QPointF &point, bool alt)
{
    if (!m_scene || m_scene->placesFaceInsideProcessLayer())
        return;
    // Checked before edit mode, so an Alt press resets the placement whether or not the editor is
    // open.
    if (alt) {
        resetPlacement();
        return;
    }
    if (!m_faceEditable)
        return;
    const FacePlacement::Operation operation = FacePlacement::hitTest(faceBounds(), point);
    if (operation == FacePlacement::None)
        return;
    // Later moves are measured from this point and this mapping, not from the previous move, so
    // rounding does not build up over a long drag.
    m_dragStartPoint = point;
    m_dragStartMapping = m_mapping;
    m_dragOperation = operation;
    updateCursor();
}

void TDPlayerView::resetPlacement()
{
    // Repeats the check in pressAt() because the context menu calls this method directly.
    if (!m_scene || m_scene->placesFaceInsideProcessLayer())
        return;
    QString cause;
    const bool saved = m_scene->faceProfile().clearAnimations(&cause);
    SaveFailureAlert::faceProfileSaved(m_alerts, m_scene->faceProfile(), saved, cause);
    // The page falls back to the estimated mapping. The thumbnail goes too, as it may show the old
    // placement, and the current frame is placed again.
    estimateMapping();
    removeThumbnail();
    refresh();
    updateCursor();
}

void TDPlayerView::dragTo(const QPointF &point)
{
    switch (m_dragOperation) {
    case FacePlacement::None:
        return;
    case FacePlacement::Move:
        updateEditMove(point);
        return;
    default:
        updateEditSize(point, FacePlacement::cornerOf(m_dragOperation));
        return;
    }
}

void TDPlayerView::releaseAt(const QPointF &point, bool alt)
{
    // An Alt release does nothing at all, not even commit the open keyframe: the next plain
    // release does.
    if (alt)
        return;
    const QRectF bounds = faceBounds();
    // Outside edit mode a click on the face only opens the editor; dragging takes another press.
    if (!m_faceEditable) {
        if (FacePlacement::contains(bounds, point)) {
            setEditable(true);
            updateCursor();
        }
        return;
    }
    // Only a click that began no drag closes the editor; a drag may well end outside the face.
    if (m_dragOperation == FacePlacement::None && !FacePlacement::contains(bounds, point)) {
        setEditable(false);
        updateCursor();
    }
    if (m_faceAnimation)
        commitAnimation();
    // Cleared before the cursor is chosen, or the closed hand or resize cursor would stay after
    // the release.
    m_dragOperation = FacePlacement::None;
    updateCursor();
}

// Called on the first move of a drag, so pressing and releasing without moving stores no keyframe.
// While the keyframe is open, onFrameUpdated() keeps the dragged mapping.
void TDPlayerView::createAnimation()
{
    m_faceAnimation = TDFaceAnimation(sliderTime(), 0, QPointF(0, 0));
}

void TDPlayerView::updateEditMove(const QPointF &point)
{
    if (!m_faceAnimation)
        createAnimation();
    const QRectF c = contentBounds();
    if (c.isEmpty())
        return;
    // Pixels become fractions of the page, the unit of the mapping's offset: 80 pixels across a
    // page 800 wide is 0.1. Both points are y up, so moving up is positive.
    const QPointF delta((point.x() - m_dragStartPoint.x()) / c.width(), (point.y() - m_dragStartPoint.y()) / c.height());
    m_mapping = FacePlacement::move(m_rawFaceRect, m_mapping.scale(), m_dragStartMapping.offset(), delta);
    m_faceAnimation->setOffset(m_mapping.offset());
    m_faceAnimation->setScale(m_mapping.scale());
    refresh();
}

void TDPlayerView::updateEditSize(const QPointF &point, FacePlacement::Corner anchorPoint)
{
    if (!m_faceAnimation)
        createAnimation();
    const QRectF c = contentBounds();
    if (c.isEmpty())
        return;
    // Only the vertical movement sets the size: 60 pixels on a page 600 high is 0.1. Moving
    // sideways has no effect.
    const double delta = (point.y() - m_dragStartPoint.y()) / c.height();
    const std::optional<FaceMapping> resized = FacePlacement::resize(m_rawFaceRect, m_dragStartMapping, delta, anchorPoint);
    if (!resized)
        return;
    m_mapping = *resized;
    m_faceAnimation->setOffset(m_mapping.offset());
    m_faceAnimation->setScale(m_mapping.scale());
    refresh();
}

void TDPlayerView::commitAnimation()
{
    if (!m_faceAnimation)
        return;
    // The thumbnail shows the page's start, which this keyframe has changed.
    if (m_faceAnimation->stamp() < 0.1)
        removeThumbnail();
    if (m_scene) {
        QString cause;
        const bool saved = m_scene->faceProfile().addAnimation(*m_faceAnimation, &cause);
        SaveFailureAlert::faceProfileSaved(m_alerts, m_scene->faceProfile(), saved, cause);
    }
    // Closes the keyframe whether or not the save succeeded; from here on the profile's keyframes
    // decide the mapping again.
    m_faceAnimation.reset();
}

TDPlayerView::Cursor TDPlayerView::cursorAt(const QPointF &point) const
{
    // During a drag the operation decides, not the position, so the cursor holds steady when the
    // pointer slips off a small handle. Opposite corners share one diagonal cursor.
    switch (m_dragOperation) {
    case FacePlacement::Move:
        return Cursor::ClosedHand;
    case FacePlacement::ResizeTopLeft:
    case FacePlacement::ResizeBottomRight:
        return Cursor::ResizeNW;
    case FacePlacement::ResizeTopRight:
    case FacePlacement::ResizeBottomLeft:
        return Cursor::ResizeNE;
    case FacePlacement::None:
        break;
    }
    if (!m_faceEditable)
        return Cursor::Arrow;
    const QRectF bounds = faceBounds();
    // The handles are tested before the face itself, so where they overlap the resize cursor wins
    // over the open hand.
    if (FacePlacement::contains(FacePlacement::handle(bounds, FacePlacement::ResizeBottomLeft), point)
        || FacePlacement::contains(FacePlacement::handle(bounds, FacePlacement::ResizeTopRight), point))
        return Cursor::ResizeNE;
    if (FacePlacement::contains(FacePlacement::handle(bounds, FacePlacement::ResizeBottomRight), point)
        || FacePlacement::contains(FacePlacement::handle(bounds, FacePlacement::ResizeTopLeft), point))
        return Cursor::ResizeNW;
    if (FacePlacement::contains(bounds, point))
        return Cursor::OpenHand;
    return Cursor::Arrow;
}

void TDPlayerView::updateCursor()
{
    // Asks for the pointer's position itself, so it can also be called after changes that bring no
    // mouse event, such as a reset from the menu.
    const QPointF point = viewPoint(mapFromGlobal(QCursor::pos()));
    switch (cursorAt(point)) {
    case Cursor::Arrow:
        unsetCursor();
        break;
    case Cursor::OpenHand:
        setCursor(Qt::OpenHandCursor);
        break;
    case Cursor::ClosedHand:
        setCursor(Qt::ClosedHandCursor);
        break;
    case Cursor::ResizeNW:
        setCursor(m_resizeCursorNW);
        break;
    case Cursor::ResizeNE:
        setCursor(m_resizeCursorNE);
        break;
    }
}

// Qt counts y down and the layer tree counts it up: in a view 600 high, y 150 becomes 450. The
// press, drag, release and cursor methods expect points already turned this way.
QPointF TDPlayerView::viewPoint(const QPointF &qtPoint) const
{
    return QPointF(qtPoint.x(), height() - qtPoint.y());
}

void TDPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressAt(viewPoint(event->position()), event->modifiers() & Qt::AltModifier);
}

void TDPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    // With tracking on, moves also arrive without a button; those only update the cursor.
    if (event->buttons() & Qt::LeftButton)
        dragTo(viewPoint(event->position()));
    updateCursor();
}

void TDPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    releaseAt(viewPoint(event->position()), event->modifiers() & Qt::AltModifier);
}

// Window managers often take Alt-click for themselves, so the reset is also in a menu.
void TDPlayerView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_scene || m_scene->placesFaceInsideProcessLayer())
        return;
    QMenu menu(this);
    menu.addAction(tr("Reset placement"), this, &TDPlayerView::resetPlacement);
    menu.exec(event->globalPos());
}

void TDPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture has the view's full size and a black ground, which keeps the promise of opaque
    // painting made in the base class.
    painter.drawImage(0, 0, renderPage());
}

void TDPlayerView::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the root first; the page and the edit frame are then laid out again
    // from the new contentBounds().
    TDPageView::resizeEvent(event);
    if (m_scene) {
        m_scene->updateLayout(0, contentBounds());
        if (m_faceEditable)
            m_editLayer.setFrame(faceBounds());
    }
}
