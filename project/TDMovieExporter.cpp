#include "project/TDMovieExporter.h"

#include "facetracking/TDFaceTracker.h"
#include "platform/FileError.h"
#include "platform/SystemLog.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieFrames.h"
#include "project/ExportEncoder.h"
#include "project/ExportSound.h"
#include "project/TDProject.h"
#include "story/scenes/TDScene.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const char *const kLastExportKey = "lastExport";

int64_t toUnits(double seconds)
{
    return int64_t(seconds * TDMovieExporter::kTimeScale);
}

// Frame k starts at exactly k/15 s: a running sum of steps would drift to stamps a unit early
// (39, 41 ticks apart), and frames must sit where the sound of their time is.
int64_t frameUnits(int64_t index)
{
    return index * TDMovieExporter::kTimeScale / TDMovieExporter::kFramesPerSecond;
}
}

TDMovieExporter::TDMovieExporter(std::unique_ptr<TDFaceTracker> tracker, QObject *parent)
    : QObject(parent), m_content(TDSceneContent::Options::exporter(), std::move(tracker))
{
    m_passTimer.setSingleShot(true);
    m_passTimer.setInterval(1);
    connect(&m_passTimer, &QTimer::timeout, this, &TDMovieExporter::exportTask);
}

TDMovieExporter::~TDMovieExporter()
{
    // An export cut short by the program's end leaves the old file where it was; one that is
    // finishing is let finish.
    m_passTimer.stop();
    m_finish.wait();
    cleanUp();
}

const EditedMovie *TDMovieExporter::movie() const
{
    return m_project ? m_project->movie().get() : nullptr;
}

bool TDMovieExporter::setUpFailed(const QString &reason)
{
    m_error = reason;
    SystemLog::write(QStringLiteral("The movie cannot be exported: %1").arg(reason));
    cleanUp();
    return false;
}

void TDMovieExporter::clearLastExportLeftover()
{
    QSettings settings;
    const QString movie = settings.value(QLatin1String(kLastExportKey)).toString();
    if (movie.isEmpty())
        return;
    const QString partial = MovieWriter::partialPath(movie);
    const QFileInfo info(partial);
    // Another Tandrel may be exporting there right now; its writer holds the file, and the
    // export stays remembered for the start after it.
    if (info.isFile() && !info.isSymLink()) {
        if (MovieWriter::isHeldByWriter(partial) || !QFile::remove(partial))
            return;
        SystemLog::write(QStringLiteral("Removed “%1”, left unfinished by an export that did not end.").arg(info.fileName()));
    }
    settings.remove(QLatin1String(kLastExportKey));
}

bool TDMovieExporter::exportMovie(const QString &path)
{
    if (!m_project || m_exporting)
        return false;
    m_error.clear();
    m_systemError = 0;
    m_moviePath = path;
    m_movie = m_project->movie();
    if (!m_movie || m_movie->duration() <= 0)
        return setUpFailed(QStringLiteral("the project has no composed movie"));
    m_totalDuration = m_movie->durationSeconds();
    m_endStamp = toUnits(m_totalDuration);
    m_outputDimension = m_movie->naturalSize();
    if (!initRenderingBuffer() || !openCompressionSession() || !initAudioSession() || !openOutputMovie())
        return false;

    m_exporting = true;
    if (m_delegate)
        m_delegate->movieExportingStarted();
    m_timeStamp = m_nextStamp = m_nextDuration = 0.0;
    m_timeStep = 1.0 / kFramesPerSecond;
    m_frameIndex = 0;
    m_passCount = 0;
    m_isCanceled = m_isCanceling = false;
    startWorkers();
    m_readAhead.prepareStart(m_textureContext.get());
    m_passTimer.start();
    return true;
}

void TDMovieExporter::cancel()
{
    // Once the file is being finished there is nothing left to cancel.
    if (!m_isCanceling && m_exporting && !m_finish.isRunning())
        m_isCanceling = true;
}

bool TDMovieExporter::initRenderingBuffer()
{
    if (m_outputDimension.isEmpty())
        return setUpFailed(QStringLiteral("the movie has no picture size"));
    m_textureContext = std::make_unique<EditedMovieFrames>(*m_movie, VideoFrameReader::Access::Forward);
    m_frameBitmap = QImage(m_outputDimension, QImage::Format_ARGB32_Premultiplied);
    if (m_frameBitmap.isNull())
        return setUpFailed(QStringLiteral("out of memory for a %1 by %2 frame")
                               .arg(m_outputDimension.width())
                               .arg(m_outputDimension.height()));
    m_content.setProject(m_project);
    m_content.setContentBounds(m_outputDimension);
    m_content.rootLayer().setFrame(m_content.contentBounds());
    m_content.setCurrentScene(m_project->firstScene());
    LayerTransaction transaction(true);
    m_content.updateScene(0.0);
    if (m_content.currentScene())
        m_content.currentScene()->refresh();
    return true;
}

bool TDMovieExporter::openCompressionSession()
{
    m_settings = MovieWriter::Settings{};
    m_settings.frameSize = QSize(m_outputDimension.width() & ~1, m_outputDimension.height() & ~1);
    m_settings.videoTimeScale = kTimeScale;
    m_settings.keyFrameInterval = kKeyFrameInterval;
    m_settings.preset = kPreset;
    m_settings.profile = kProfile;
    m_settings.quality = kQuality;
    m_settings.sound = MovieWriter::Sound::EncodedPackets;
    if (m_settings.frameSize.isEmpty())
        return setUpFailed(QStringLiteral("the movie's picture is too small"));
    return true;
}

bool TDMovieExporter::initAudioSession()
{
    m_sound = std::make_unique<ExportSound>();
    QString reason;
    if (!m_sound->initAudioSession(*m_movie, &reason))
        return setUpFailed(reason);
    return true;
}

bool TDMovieExporter::openOutputMovie()
{
    m_soundParameters = avcodec_parameters_alloc();
    if (!m_soundParameters || !m_sound->codecParameters(m_soundParameters))
        return setUpFailed(QStringLiteral("the sound track cannot be described"));
    m_settings.soundParameters = m_soundParameters;
    QString error;
    // Only the unfinished file of the export before is known to be ours: anything else named
    // like one in the family's folder may be another program's.
    clearLastExportLeftover();
    if (!m_file.open(m_moviePath, m_settings, &error, &m_systemError))
        return setUpFailed(error);
    // Written through at once: a program killed while exporting never gets to write it later.
    QSettings settings;
    settings.setValue(QLatin1String(kLastExportKey), m_moviePath);
    settings.sync();
    return true;
}

void TDMovieExporter::exportTask()
{
    ++m_passCount;
    QElapsedTimer pass;
    pass.start();
    int frames = 0;
    qint64 frameStart = 0;
    while (frameUnits(m_frameIndex) < m_endStamp) {
        if (!m_encoder->hasRoom()) {
            emit passFinished(); // the encoder resumes the export
            return;
        }
        const double next = double(frameUnits(m_frameIndex)) / kTimeScale;
        if (m_readAhead.nextFrameWaitsForPreparation(m_content.currentScene(), next)) {
            m_passTimer.start();
            emit passFinished();
            return;
        }
        // The first frame shows time 0, so the picture starts with the sound; the last one lasts
        // to the movie's end.
        const int64_t end = frameUnits(m_frameIndex + 1);
        m_timeStamp = double(frameUnits(m_frameIndex)) / kTimeScale;
        m_nextStamp = end >= m_endStamp ? m_totalDuration : double(end) / kTimeScale;
        m_nextDuration = m_nextStamp - m_timeStamp;
        ++m_frameIndex;
        if (m_isCanceling)
            break;
        deliverProgress();
        QString error;
        if (m_file.failed(&error))
            return finish(error);
        renderVideo(m_timeStamp);
        // The first frame has taken the movie read ahead for it: the next scene's turn.
        if (m_readAhead.takeStart())
            m_readAhead.prepareNextScene(m_project, m_content.currentScene(), m_textureContext.get());
        readVideo();
        compressFrame(end >= m_endStamp);
        m_sound->convertStep(m_nextStamp);
        if (!m_sound->writeSound(m_file, false, &m_error))
            return finish(m_error);
        // On a busy machine one frame can take a good share of the pass: the pass ends when the
        // next, as long as this one, would end past its time.
        const qint64 frameEnd = pass.elapsed();
        const bool overTime = m_passMilliseconds > 0 && 2 * frameEnd - frameStart >= m_passMilliseconds;
        frameStart = frameEnd;
        if ((++frames == kFramesPerPass || overTime) && frameUnits(m_frameIndex) < m_endStamp) {
            m_passTimer.start();
            emit passFinished();
            return;
        }
    }
    finish();
}

void TDMovieExporter::resumePass()
{
    if (m_exporting && !m_finish.isRunning() && !m_passTimer.isActive())
        m_passTimer.start();
}

void TDMovieExporter::renderVideo(double t)
{
    TDScene *shown = m_content.currentScene();
    const bool leaving = !shown || !shown->isContainedInScene(t);
    if (leaving)
        m_readAhead.finishPreparation();
    const QImage frame = m_textureContext->frameAtSeconds(t);
    m_content.update(t);
    if (leaving && m_content.currentScene() != shown) {
        m_readAhead.enteredScene(m_project, m_content.currentScene(), m_textureContext.get());
        m_placedCopies.clear(); // the page left behind is not drawn again
    }
    TDScene *scene = m_content.currentScene();
    if (scene)
        m_content.updateContentWithImage(frame, t - scene->startStamp());
    // Moved in, so the canvas before (swapped into `canvas`) is let go and ours alone is drawn on.
    QImage canvas = m_encoder->takeCanvas();
    m_frameBitmap = std::move(canvas);
    // The root's opaque black, or a bottom picture covering every pixel, hides the frame before.
    LayerRenderer::render(m_content.rootLayer(), m_frameBitmap, m_placedCopies);
}

void TDMovieExporter::finishPreparation()
{
    m_readAhead.finishPreparation();
}

// The canvas is already B, G, R, A in memory with opaque alpha, the encoder's own input, and
// the writer converts it before the next frame is drawn: nothing to swap or copy.
void TDMovieExporter::readVideo() {}

bool TDMovieExporter::compressFrame(bool last)
{
    const int64_t pts = frameUnits(m_frameIndex - 1);
    const int64_t stepUnits = std::max<int64_t>(1, std::min(frameUnits(m_frameIndex), m_endStamp) - pts);
    // A few frames wait at most, so a slow encoder holds the drawing back rather than memory.
    m_encoder->post(ExportEncoder::Frame{m_frameBitmap, pts, last ? stepUnits : -1,
                                         m_endStamp > 0 ? double(pts + stepUnits) / double(m_endStamp) : 0.0});
    return true;
}

// Progress reaches the window on the main thread, never after the export has been completed.
void TDMovieExporter::deliverProgress()
{
    if (!m_encoder)
        return;
    const std::vector<double> progress = m_encoder->takeProgress();
    if (m_delegate)
        for (double value : progress)
            m_delegate->movieExportingProgressed(value);
}

int32_t TDMovieExporter::readAudio(SoundBufferList *data, uint32_t *packetCount, SoundPacketDescription **descriptions)
{
    return m_sound ? m_sound->readAudio(data, packetCount, descriptions) : SoundStatus::ParameterError;
}

void TDMovieExporter::startWorkers()
{
    m_sound->start();
    m_encoder = std::make_unique<ExportEncoder>(m_file, m_outputDimension, [this] {
        QMetaObject::invokeMethod(this, &TDMovieExporter::resumePass, Qt::QueuedConnection);
    });
}

// The finish takes over the encoder, the sound, the file and the movie's readers until the
// completion comes back to the main thread.
void TDMovieExporter::finish(const QString &failure)
{
    m_passTimer.stop();
    ExportFinish::Work work{m_encoder.get(), m_sound.get(), &m_file, std::move(m_textureContext), failure,
                            m_isCanceling && failure.isNull()};
    m_finish.start(std::move(work), [this](const ExportFinish::Outcome &outcome) {
        QMetaObject::invokeMethod(this, [this, outcome] { completeExport(outcome); }, Qt::QueuedConnection);
    });
}

void TDMovieExporter::completeExport(const ExportFinish::Outcome &outcome)
{
    m_finish.wait();
    if (outcome.soundError)
        m_error = *outcome.soundError;
    m_systemError = outcome.systemError;
    deliverProgress();
    m_exporting = false;
    cleanUp();
    if (outcome.canceled)
        m_isCanceled = true;
    if (m_delegate)
        m_delegate->movieExportingCompleted(outcome.message);
}

void TDMovieExporter::cleanUp()
{
    m_readAhead.cleanUp(m_content.currentScene());
    m_encoder.reset();
    m_sound.reset();
    m_file.reset();
    if (m_soundParameters)
        avcodec_parameters_free(&m_soundParameters);
    m_settings.soundParameters = nullptr;
    m_textureContext.reset();
    m_placedCopies.clear();
    m_exporting = false;
}

QString TDMovieExporter::failureCause() const
{
    return m_systemError ? FileError::cause(m_systemError) : QString();
}
