/*
 * Plays a project's composed movie under its scene layers and renders the scenes' thumbnails the
 * same way. A reset composes the movie, makes a player for it and sets the content to the first
 * scene. After that each timer tick takes the player's time, updates the content, hands it the
 * movie frame and renders the layers into a canvas, which painting copies to the screen. The
 * background reset does its file work on a one-thread pool and posts results to the main thread,
 * where a composition number tells whether they still count.
 */
#include "project/views/TDMovieView.h"

#include "platform/RegularFile.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/movie/EditedMovie.h"
#include "project/SceneThumbnail.h"
#include "project/TDProject.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDTimeSlider.h"
#include "story/layers/TDTextLayer.h"
#include "story/scenes/TDRecordScene.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Frames are redrawn only when the movie has moved this far since the last one.
constexpr double kFrameGate = 0.04;
// A scene's thumbnail shows it this far into its start.
constexpr double kThumbnailTime = 0.05;

// The play and pause pictures, drawn rather than shipped: `on` is the brighter hover picture.
QIcon buttonIcon(bool pause, bool on)
{
    // In the 32-pixel square the pause bars span 8 to 14 and 18 to 24, so they stand evenly about
    // the middle at 16.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(255, 255, 255) : QColor(190, 190, 190));
    if (pause) {
        painter.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
    } else {
        QPainterPath triangle;
        triangle.moveTo(9, 5);
        triangle.lineTo(26, 16);
        triangle.lineTo(9, 27);
        triangle.closeSubpath();
        painter.drawPath(triangle);
    }
    return QIcon(pixmap);
}

// A thumbnail that cannot be written is tried again next time; a link in its place is
// replaced, never written through.
void writeThumbnail(const QImage &bitmap, const QString &path)
{
    QByteArray png;
    QBuffer buffer(&png);
    // Encoding goes to memory first, so a picture that fails to encode leaves the file as it was.
    if (buffer.open(QIODevice::WriteOnly) && bitmap.save(&buffer, "PNG"))
        RegularFile::replace(path, png);
}

// The pages and the credits and layouts that replay one point at their thumbnail; the
// dedication's is written all the same.
bool takesThumbnail(TDScene *scene)
{
    return scene->carriedPage();
}
}

TDMovieView::TDMovieView(QWidget *parent, std::unique_ptr<TDFaceTracker> tracker,
                         PlaybackClock::OutputFactory soundOutput)
    : QWidget(parent), m_content(TDSceneContent::Options::preview(), std::move(tracker)),
      m_soundOutput(std::move(soundOutput))
{
    // Qt no longer clears the background before painting, so paintEvent() has to fill the whole
    // view itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // A coarse timer may drift by some 5 percent; a precise one keeps the ticks close to 16 ms.
    m_displayLink.setTimerType(Qt::PreciseTimer);
    m_displayLink.setInterval(16);
    connect(&m_displayLink, &QTimer::timeout, this, &TDMovieView::frameForTime);
    // With one thread, jobs run in the order they were started. thumbnailStep() relies on this to
    // run `ready` after the last thumbnail is written.
    m_composer.setMaxThreadCount(1);
}

TDMovieView::~TDMovieView()
{
    // Raising the number first lets a composition still waiting in the pool return at once, so the
    // wait below is for work already begun and the queued thumbnail jobs. Pool jobs use this view,
    // so they must end before its members go.
    cancelComposition();
    m_composer.waitForDone();
    m_displayLink.stop();
    m_content.clearRootLayer();
}

void TDMovieView::setProgressSlider(TDTimeSlider *slider)
{
    // Drops the old slider's connections to this view only; those to other receivers stay.
    if (m_progressSlider)
        disconnect(m_progressSlider, nullptr, this, nullptr);
    m_progressSlider = slider;
    if (!slider)
        return;
    // The user's moves seek; the view's own setValue does not.
    connect(slider, &QSlider::sliderMoved, this, &TDMovieView::progressChanged);
    // Key and page steps arrive as actions, while drags already come through sliderMoved. The call
    // is queued so that the slider has finished the action before its position is read.
    connect(slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, &TDMovieView::progressChanged, Qt::QueuedConnection);
    });
}

void TDMovieView::setPlayPauseButton(TDButtonHoverCell *button)
{
    if (m_playPauseButton)
        disconnect(m_playPauseButton, nullptr, this, nullptr);
    m_playPauseButton = button;
    if (button) {
        // Only Stopped starts playing; any other state, Paused included, goes to pause() and the
        // transport decides what follows.
        connect(button, &QPushButton::clicked, this, [this] { state() == Stopped ? play() : pause(); });
        updateState();
    }
}

void TDMovieView::setProgressLabel(QLabel *label)
{
    m_progressLabel = label;
}

TDProject *TDMovieView::currentProject() const
{
    if (m_project)
        return m_project;
    return m_projectSource ? m_projectSource() : nullptr;
}

const EditedMovie *TDMovieView::movie() const
{
    return m_player ? &m_player->movie() : nullptr;
}

// The largest centred 4:3 rectangle. A 1000 x 600 view is wider than 4:3 and gets 800 x 600 at x =
// 100; a 400 x 600 view gets 400 x 300 at y = 150. A view without height gives an empty rectangle,
// which also avoids dividing by zero.
QRectF TDMovieView::movieBounds() const
{
    const double w = width(), h = height();
    if (h <= 0)
        return QRectF();
    if (w / h > 4.0 / 3.0) {
        const double movieWidth = h * 4 / 3;
        return QRectF((w - movieWidth) / 2, 0, movieWidth, h);
    }
    const double movieHeight = w * 3 / 4;
    return QRectF(0, (h - movieHeight) / 2, w, movieHeight);
}

QRectF TDMovieView::contentBounds() const
{
    // The same size moved to the origin: the layers know nothing of the black bars, and
    // paintEvent() adds the offset.
    return QRectF(QPointF(0, 0), movieBounds().size());
}

void TDMovieView::goOnline()
{
    // The old player goes first, so a project without a movie leaves the view offline and not on
    // the former movie.
    m_player.reset();
    TDProject *project = currentProject();
    std::shared_ptr<const EditedMovie> movie = project ? project->movie() : nullptr;
    if (movie) {
        m_player = std::make_unique<MoviePlayer>(std::move(movie), nullptr, m_soundOutput);
        connect(m_player.get(), &MoviePlayer::ended, this, [this] { m_transport.movieEnded(m_player.get()); });
    }
    updateDisplayLink(); // without a movie it stays offline
}

void TDMovieView::setPlaybackEnabled(bool enabled)
{
    m_enabled = enabled;
    updateDisplayLink();
}

// A closed publish window would otherwise wake the program sixty times a second for nothing.
void TDMovieView::updateDisplayLink()
{
    if (m_player && m_enabled) {
        // Starting a running timer again would restart its interval and put off the next tick.
        if (!m_displayLink.isActive())
            m_displayLink.start();
    } else {
        m_displayLink.stop();
    }
}

void TDMovieView::reset()
{
    cancelComposition();
    TDProject *project = currentProject();
    if (!project)
        return;
    m_content.setProject(project);
    m_content.setContentBounds(contentBounds().size());
    m_content.rootLayer().setFrame(m_content.contentBounds());
    // This has to come before goOnline(), which takes the movie from the project.
    project->compositeMovie();
    goOnline();
    if (!m_player)
        return;
    m_content.setCurrentScene(project->firstScene());
    m_content.updateScene(0);
    seek(0);
    resetControls();
}

void TDMovieView::cancelComposition()
{
    // Jobs and posted calls carry the number they were started with and give up when it is no
    // longer this one.
    ++m_composition;
    m_composing = false;
    // Without the wait the caller could touch a page the pool thread is still loading. An empty
    // future must not be waited on, hence the test.
    if (m_pageLoad.valid())
        m_pageLoad.wait(); // one page at most
    m_pageLoad = {};
}

void TDMovieView::resetInBackground(std::function<void()> ready)
{
    cancelComposition();
    TDProject *project = currentProject();
    if (!project)
        return;
    // Taken after the cancel above, so this composition holds the newest number.
    const quint64 generation = m_composition;
    m_composing = true;
    // The thread reads only this copy of what the project and its story say, never them.
    auto sources = std::make_shared<const TDProject::CompositionSources>(project->compositionSources());
    // Copied here so that the pool thread does not read the member while the main thread may set
    // it.
    std::function<void()> gate = m_compositionGate;
    m_composer.start([this, generation, sources, gate, project, ready = std::move(ready)]() mutable {
        if (generation != m_composition)
            return;
        if (gate)
            gate();
        auto files = std::make_shared<TDProject::CompositionFiles>(TDProject::openCompositionFiles(*sources));
        // The view outlives this thread (its end waits for it), and a posted call dies with it.
        QMetaObject::invokeMethod(this, [this, generation, files, project, ready = std::move(ready)]() mutable {
            // The project may have been switched without a cancel; the captured pointer is only
            // compared until it proves to be the current one.
            if (generation != m_composition || currentProject() != project)
                return;
            m_content.setProject(project);
            m_content.setContentBounds(contentBounds().size());
            m_content.rootLayer().setFrame(m_content.contentBounds());
            project->compositeMovie(std::move(*files));
            goOnline();
            if (m_player) {
                m_content.setCurrentScene(project->firstScene());
                m_content.updateScene(0);
                seek(0);
                resetControls();
            }
            // Called without a player too: no thumbnails are made then, but `ready` still runs.
            thumbnailStep(generation, 0, std::move(ready));
        }, Qt::QueuedConnection);
    });
}

// Handles one missing thumbnail per call and goes on from a posted call, so the window can take
// events in between. If only scenes 1 and 3 of four lack a file, the call with 0 handles scene 1,
// the one with 2 handles scene 3, and the one with 4 goes straight to the end.
void TDMovieView::thumbnailStep(quint64 generation, size_t next, std::function<void()> ready)
{
    if (generation != m_composition)
        return;
    TDProject *project = currentProject();
    const size_t count = project && m_player ? project->scenes().size() : 0;
    for (; next < count; ++next) {
        TDScene *scene = project->scenes()[next];
        const QString path = missingThumbnail(scene);
        if (path.isEmpty())
            continue;
        // Entering a page reads its script and pictures and opens its movie, which would hold
        // the window up page after page: that is done on the composing thread, and this one
        // only draws. Nothing here touches the page meanwhile.
        const double t0 = scene->thumbnailSource()->startStamp() + kThumbnailTime;
        // The page to load is the one on show at that time, which need not be carried by `scene`
        // itself.
        TDScene *shown = project->sceneAtStamp(t0);
        TDRecordScene *page = shown ? shown->carriedPage() : nullptr;
        // Only a page that reports itself empty is loaded on the thread.
        if (page && !page->isEmpty())
            page = nullptr;
        std::function<void()> openMovie = m_player->readAhead(t0);
        // A promise cannot be copied, so the job holds it through a shared pointer.
        auto loaded = std::make_shared<std::promise<void>>();
        m_pageLoad = loaded->get_future().share();
        m_composer.start([this, generation, next, scene, path, page, openMovie = std::move(openMovie), loaded,
                          ready = std::move(ready)]() mutable {
            if (openMovie)
                openMovie();
            if (page) {
                page->load();
                for (const auto &layer : page->layers())
                    layer->updateContent(); // decodes the picture it shows first
            }
            // Set only when the job is done with the page, since a cancel waiting on the main
            // thread goes on from here. The call posted next then finds a newer number and
            // returns.
            loaded->set_value();
            QMetaObject::invokeMethod(this, [this, generation, next, scene, path, ready = std::move(ready)]() mutable {
                if (generation != m_composition)
                    return;
                m_pageLoad = {};
                // Going offline does not change the number, so the player may be gone by now; the
                // next step then counts no scenes and ends the chain.
                if (m_player)
                    renderThumbnail(scene, path, true);
                thumbnailStep(generation, next + 1, std::move(ready));
            }, Qt::QueuedConnection);
        });
        return;
    }
    // The thumbnails are encoded and written on the composing thread, in order: ready follows them.
    m_composer.start([this, generation, ready = std::move(ready)]() mutable {
        QMetaObject::invokeMethod(this, [this, generation, ready = std::move(ready)] {
            if (generation != m_composition)
                return;
            // Cleared before the callback, so that `ready` already sees the composition as
            // finished.
            m_composing = false;
            if (ready)
                ready();
        }, Qt::QueuedConnection);
    });
}

void TDMovieView::setOffline(bool offline)
{
    if (offline) {
        m_content.clearRootLayer();
        m_player.reset();
        updateDisplayLink();
        return;
    }
    // Going online again composes nothing: it plays the movie the project already holds.
    TDProject *project = currentProject();
    m_content.setProject(project);
    goOnline();
    if (!m_player)
        return;
    // goOnline() makes a player only from a project's movie, so `project` is not null from here
    // on.
    resetControls();
    m_content.setCurrentScene(project->firstScene());
    m_content.updateScene(0);
    seek(0);
    if (currentScene())
        currentScene()->refresh();
}

void TDMovieView::play()
{
    m_transport.play(m_player.get());
}

void TDMovieView::pause()
{
    m_transport.pause(m_player.get());
}

void TDMovieView::stop()
{
    if (state() != Paused)
        m_transport.pause(m_player.get());
}

void TDMovieView::progressChanged()
{
    // The slider counts milliseconds: position 1500 seeks to 1.5 s.
    if (m_progressSlider)
        seek(m_progressSlider->sliderPosition() / 1000.0);
}

// Moves the player and the content but draws nothing; the next tick that passes the frame gate
// shows the new time.
void TDMovieView::seek(double t)
{
    if (m_player)
        m_player->setCurrentTime(t);
    m_content.update(t);
}

void TDMovieView::resetControls()
{
    const double duration = m_player ? m_player->duration() : 0;
    if (m_progressSlider) {
        // Setting the range and value in code must not reach listeners as a change.
        const QSignalBlocker blocker(m_progressSlider);
        m_progressSlider->setMinimum(0);
        m_progressSlider->setMaximum(int(std::lround(duration * 1000)));
        m_progressSlider->setValue(0);
    }
    if (m_progressLabel)
        m_progressLabel->setText(QStringLiteral("00:00:00"));
    m_transport.reset();
    updateState();
}

void TDMovieView::updateState()
{
    if (!m_playPauseButton)
        return;
    // Every state but Playing shows the play picture.
    const bool pauseImages = state() == Playing;
    m_playPauseButton->setImage(buttonIcon(pauseImages, false));
    m_playPauseButton->setAlternateImage(buttonIcon(pauseImages, true));
    m_playPauseButton->setToolTip(pauseImages ? tr("Pause") : tr("Play"));
    m_playPauseButton->reset();
}

QString TDMovieView::timeLabel(double t)
{
    // Fractions are dropped and negative times count as 0: 3725.9 becomes 3725, shown as 01:02:05.
    const long long s = t > 0 ? (long long)(t) : 0;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s % 3600) / 60, s % 60);
}

void TDMovieView::frameForTime()
{
    // The enabled flag is tested only here, so a direct call to onFrameUpdated() works while
    // display ticks are switched off.
    if (m_player && m_enabled)
        onFrameUpdated();
}

void TDMovieView::onFrameUpdated()
{
    if (!m_player)
        return;
    const double t = currentTime();
    // At normal speed, with ticks 16 ms apart, a frame drawn at 0 is followed by one near 0.048,
    // the third tick. The distance is absolute, so a jump backwards is drawn too, and a stamp of
    // -1 skips the gate.
    if (m_lastFrameStamp != -1 && std::abs(t - m_lastFrameStamp) < kFrameGate)
        return;
    m_lastFrameStamp = t;
    // Comes before currentScene() is read below, so the frame goes to the scene that belongs to
    // this time.
    m_content.update(t);
    if (m_progressLabel)
        m_progressLabel->setText(timeLabel(t));
    const QImage frame = m_player->frameAt(t);
    // The content takes time within the scene: at 12.5 s, a scene starting at 10 s gets 2.5.
    if (TDScene *scene = currentScene())
        m_content.updateContentWithImage(frame, t - scene->startStamp());
    // While the user is moving the slider, playback must not pull it away.
    if (m_progressSlider && !m_progressSlider->isEditing()) {
        const QSignalBlocker blocker(m_progressSlider);
        m_progressSlider->setValue(int(std::lround(t * 1000)));
    }
    ++m_framesDrawn;
    render();
    // Rounded outwards, so that partly covered edge pixels are repainted as well.
    update(movieBounds().toAlignedRect());
}

void TDMovieView::render()
{
    const QSize size = contentBounds().size().toSize();
    if (size.isEmpty())
        return;
    // The canvas is kept between frames and made anew only when the size changes.
    if (m_canvas.size() != size)
        m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(Qt::black);
    LayerRenderer::render(m_content.rootLayer(), m_canvas);
}

void TDMovieView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The canvas still holds the last frame after going offline, so the player is tested to leave
    // the view black.
    if (m_player && !m_canvas.isNull())
        painter.drawImage(movieBounds(), m_canvas);
}

// A window's size changes the page's: the scene is laid out again in the new rectangle.
void TDMovieView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the bars may have changed: going from 800 x 600 to 1000 x 600 keeps the picture at 800
    // x 600, and nothing needs a new layout.
    if (m_content.contentBounds().size() == contentBounds().size())
        return;
    m_content.setContentBounds(contentBounds().size());
    m_content.rootLayer().setFrame(m_content.contentBounds());
    if (!m_player)
        return;
    LayerTransaction transaction(true);
    m_content.updateScene(currentTime());
    // Makes the next tick draw at the new size even when the movie stands still.
    m_lastFrameStamp = -1;
}

void TDMovieView::updateDedication()
{
    TDProject *project = currentProject();
    TDScene *dedication = project ? project->dedicationScene() : nullptr;
    if (!dedication || dedication->layers().empty())
        return;
    // The words go into the first layer, and only if it is a text layer; otherwise the scene stays
    // as it is.
    if (auto *text = dynamic_cast<TDTextLayer *>(dedication->layers().front().get())) {
        text->setContent(project->dedication());
        if (LayerNode *node = text->graphicLayer())
            node->setNeedsDisplay();
    }
}

QString TDMovieView::thumbnailPathForScene(TDScene *scene) const
{
    TDProject *project = currentProject();
    const TDScene *source = scene->thumbnailSource();
    if (!project || !source)
        return {};
    return SceneThumbnail::path(project->thumbnailsPath(), *source);
}

void TDMovieView::generateThumbnails()
{
    TDProject *project = currentProject();
    if (!project || !m_player)
        return;
    // Does the background steps' work in one go on the calling thread, page loading and file
    // writing included.
    for (TDScene *scene : project->scenes())
        if (const QString path = missingThumbnail(scene); !path.isEmpty())
            renderThumbnail(scene, path, false);
}

QString TDMovieView::missingThumbnail(TDScene *scene) const
{
    const QString path = thumbnailPathForScene(scene);
    // A page gets its path even before the file exists, so it already points to where the picture
    // will be written.
    if (takesThumbnail(scene) && !path.isEmpty())
        scene->setThumbPath(path);
    return path.isEmpty() || QFileInfo::exists(path) ? QString() : path;
}

void TDMovieView::renderThumbnail(TDScene *scene, const QString &path, bool inBackground)
{
    // The source needs no null test: callers pass only scenes with a non-empty path, and a scene
    // without a source has none.
    const double t0 = scene->thumbnailSource()->startStamp() + kThumbnailTime;
    // Moves the player and content that playback uses, and does not move them back afterwards.
    seek(t0);
    const QImage frame = m_player->frameAt(t0);
    m_content.updateContentWithImage(frame, kThumbnailTime);

    const QSize size = contentBounds().size().toSize();
    if (size.isEmpty())
        return;
    QImage bitmap(size, QImage::Format_ARGB32);
    bitmap.fill(Qt::black);
    // A scene may name a layer of its own to be drawn; otherwise the whole tree is rendered.
    const LayerNode *drawn = scene->thumbnailLayer();
    LayerRenderer::render(drawn ? *drawn : m_content.rootLayer(), bitmap);
    // The job holds its own copy of the picture and path, so later rendering cannot change what is
    // written.
    if (inBackground)
        m_composer.start([bitmap, path] { writeThumbnail(bitmap, path); });
    else
        writeThumbnail(bitmap, path);
}

// Only hands out the paths; it neither renders nor checks that the files exist.
void TDMovieView::loadThumbnails()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    for (TDScene *scene : project->scenes()) {
        if (!takesThumbnail(scene))
            continue;
        const QString path = thumbnailPathForScene(scene);
        if (!path.isEmpty())
            scene->setThumbPath(path);
    }
}
