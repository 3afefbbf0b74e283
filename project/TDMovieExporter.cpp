#include "project/TDMovieExporter.h"

#include "facetracking/TDFaceTracker.h"
#include "platform/OrderedWorker.h"
#include "platform/FileError.h"
#include "platform/SystemLog.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/movie/EditedMovie.h"
#include "platform/movie/EditedMovieFrames.h"
#include "platform/movie/EditedMovieSound.h"
#include "project/TDAudioConverter.h"
#include "project/TDProject.h"
#include "story/scenes/TDRecordScene.h"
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
// The converter asks for input in these steps, whatever it needs.
constexpr uint32_t kExtractionFrames = 4096;

int32_t movieExporterAudioInputCallback(SoundConverter *, uint32_t *packetCount, SoundBufferList *data,
                                        SoundPacketDescription **descriptions, void *userData)
{
    if (!userData)
        return SoundStatus::ParameterError;
    static_cast<TDMovieExporter *>(userData)->readAudio(data, packetCount, descriptions);
    return SoundStatus::Ok;
}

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

// The page a scene carries: a credit's or a text layout's replayed page, a page itself; none
// past the last scene.
TDScene *carriedPageOf(TDScene *scene)
{
    return scene ? scene->carriedPage() : nullptr;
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
    if (m_finisher.joinable())
        m_finisher.join();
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
    m_audioFrameOffset = m_audioFrames = 0;
    m_frameIndex = 0;
    m_passCount = 0;
    m_isCanceled = m_isCanceling = false;
    m_writeFailed = false;
    m_writeError.clear();
    startWorkers();
    prepareStart();
    m_passTimer.start();
    return true;
}

void TDMovieExporter::cancel()
{
    // Once the file is being finished there is nothing left to cancel.
    if (!m_isCanceling && m_exporting && !m_finisher.joinable())
        m_isCanceling = true;
}

bool TDMovieExporter::initRenderingBuffer()
{
    if (m_outputDimension.isEmpty())
        return setUpFailed(QStringLiteral("the movie has no picture size"));
    m_textureContext = std::make_unique<EditedMovieFrames>(*m_movie, VideoFrameReader::Access::Forward);
    {
        const std::lock_guard lock(m_canvasMutex);
        m_freeCanvases.clear();
    }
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
    const bool haveAudio = m_movie->hasSound();
    SystemLog::format("Have audio: %s", haveAudio ? "YES" : "NO");
    int32_t status = 0;
    m_audioConverter = TDAudioConverter::newAudioConverterWithMovie(m_movie.get(), &status);
    if (!m_audioConverter) {
        SystemLog::format("Audio Converter is null: %d, 0x%x", status, unsigned(status));
        return setUpFailed(haveAudio ? QStringLiteral("its sound cannot be converted (%1)").arg(status)
                                     : QStringLiteral("the movie has no sound"));
    }
    m_audioConverter->setInputDataProc(movieExporterAudioInputCallback);
    const SoundStreamDescription &input = m_audioConverter->inputFormat();
    m_audioExtraction = std::make_unique<EditedMovieSound>(
        *m_movie, SoundFormat{int(input.sampleRate), int(input.channelsPerFrame)});
    m_audioExtraction->seek(0);
    m_audioExtractionComplete = false;
    m_audioBuffersMade = false;
    return true;
}

bool TDMovieExporter::openOutputMovie()
{
    m_soundParameters = avcodec_parameters_alloc();
    if (!m_soundParameters || !m_audioConverter->audioConverter()->codecParameters(m_soundParameters))
        return setUpFailed(QStringLiteral("the sound track cannot be described"));
    m_settings.soundParameters = m_soundParameters;
    QString error;
    // Only the unfinished file of the export before is known to be ours: anything else named
    // like one in the family's folder may be another program's.
    clearLastExportLeftover();
    m_writer = MovieWriter::create(m_moviePath, m_settings, &error, &m_systemError);
    if (!m_writer)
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
        if (!encoderHasRoom()) {
            emit passFinished(); // the encoder resumes the export
            return;
        }
        if (nextFrameWaitsForPreparation()) {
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
        if (writeFailed(&error))
            return finish(error);
        renderVideo(m_timeStamp);
        if (m_startPending) {
            // The first frame has taken the movie read ahead for it: the next scene's turn.
            m_startPending = false;
            prepareNextScene();
        }
        readVideo();
        compressFrame(end >= m_endStamp);
        m_soundWorker->post(m_nextStamp);
        if (!writeSound(false))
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

// A frame posted to a full encoder would hold the main thread until the encoder took one: the
// pass ends instead, and the encoder resumes it when it takes its next frame.
bool TDMovieExporter::encoderHasRoom()
{
    if (m_encoder->hasRoom())
        return true;
    m_waitingForEncoder = true;
    if (!m_encoder->hasRoom())
        return false;
    m_waitingForEncoder = false; // it took one meanwhile; a resume it sent finds the pass going on
    return true;
}

// The frame after the last one, when it leaves its scene (or is the first), takes what the
// preparing thread makes: while that is still at work the pass ends and comes back shortly,
// rather than wait for it on the main thread.
bool TDMovieExporter::nextFrameWaitsForPreparation() const
{
    if (!m_preparation.joinable() || m_preparationDone)
        return false;
    const TDScene *shown = m_content.currentScene();
    const double next = double(frameUnits(m_frameIndex)) / kTimeScale;
    return m_startPending || !shown || !shown->isContainedInScene(next);
}

void TDMovieExporter::resumePass()
{
    if (m_exporting && !m_finisher.joinable() && !m_passTimer.isActive())
        m_passTimer.start();
}

void TDMovieExporter::renderVideo(double t)
{
    TDScene *shown = m_content.currentScene();
    const bool leaving = !shown || !shown->isContainedInScene(t);
    if (leaving)
        finishPreparation();
    const QImage frame = m_textureContext->frameAtSeconds(t);
    m_content.update(t);
    if (leaving && m_content.currentScene() != shown)
        enteredScene();
    TDScene *scene = m_content.currentScene();
    if (scene)
        m_content.updateContentWithImage(frame, t - scene->startStamp());
    // Moved in, so the canvas before (swapped into `canvas`) is let go and ours alone is drawn on.
    QImage canvas = takeCanvas();
    m_frameBitmap = std::move(canvas);
    // The root's opaque black covers the whole canvas first, so nothing of the frame before shows.
    LayerRenderer::render(m_content.rootLayer(), m_frameBitmap);
}

void TDMovieExporter::enteredScene()
{
    TDScene *current = m_content.currentScene();
    // Its nodes are off the root by now; a page the new scene replays is still in use.
    if (m_shownPrepared && m_shownPrepared != current && m_shownPrepared != carriedPageOf(current)) {
        m_shownPrepared->unload();
        m_shownPrepared = nullptr;
    }
    if (m_preparedScene == current) {
        m_shownPrepared = current;
    } else if (m_preparedScene && m_preparedScene != carriedPageOf(current)) {
        m_preparedScene->unload(); // passed over: it held no time
    }
    m_preparedScene = nullptr;
    prepareNextScene();
}

// The first frame's movie is opened on the preparing thread, as every later page's is; the
// first scene's pictures were loaded with the set-up.
void TDMovieExporter::prepareStart()
{
    finishPreparation();
    std::function<void()> openMovie = m_textureContext ? m_textureContext->readAheadSeconds(0) : std::function<void()>();
    m_startPending = true;
    if (!openMovie)
        return;
    startPreparation(std::move(openMovie), {});
}

void TDMovieExporter::startPreparation(std::function<void()> openMovie, std::vector<TDScene *> loads)
{
    m_preparationDone = false;
    m_preparation = std::thread([this, loads = std::move(loads), openMovie = std::move(openMovie)] {
        if (openMovie)
            openMovie();
        for (TDScene *scene : loads) {
            scene->load();
            for (const auto &layer : scene->layers())
                layer->updateContent(); // decodes the picture it shows first
        }
        m_preparationDone = true;
    });
}

void TDMovieExporter::prepareNextScene()
{
    finishPreparation();
    TDScene *current = m_content.currentScene();
    TDScene *next = current && m_project ? m_project->sceneAtStamp(current->endStamp()) : nullptr;
    if (!next || next == current)
        return;
    // Only scenes nobody has loaded: what is loaded is in use on this thread (the page a
    // credit replays, the preview's) and stays as it is.
    std::vector<TDScene *> loads;
    if (next->isEmpty()) {
        loads.push_back(next);
        m_preparedScene = next;
    }
    if (TDScene *page = carriedPageOf(next); page && page != next && page->isEmpty())
        loads.push_back(page); // stays loaded, as when the credit loads it itself
    std::function<void()> openMovie = m_textureContext ? m_textureContext->readAheadSeconds(next->startStamp())
                                                       : std::function<void()>();
    if (loads.empty() && !openMovie)
        return;
    startPreparation(std::move(openMovie), std::move(loads));
}

void TDMovieExporter::finishPreparation()
{
    if (m_preparation.joinable())
        m_preparation.join();
}

QImage TDMovieExporter::takeCanvas()
{
    {
        const std::lock_guard lock(m_canvasMutex);
        if (!m_freeCanvases.empty()) {
            QImage canvas = std::move(m_freeCanvases.back());
            m_freeCanvases.pop_back();
            return canvas;
        }
    }
    return QImage(m_outputDimension, QImage::Format_ARGB32_Premultiplied);
}

// The canvas is already B, G, R, A in memory with opaque alpha, the encoder's own input, and
// the writer converts it before the next frame is drawn: nothing to swap or copy.
void TDMovieExporter::readVideo() {}

bool TDMovieExporter::compressFrame(bool last)
{
    const int64_t pts = frameUnits(m_frameIndex - 1);
    const int64_t stepUnits = std::max<int64_t>(1, std::min(frameUnits(m_frameIndex), m_endStamp) - pts);
    // A few frames wait at most, so a slow encoder holds the drawing back rather than memory.
    m_encoder->post(VideoFrame{m_frameBitmap, pts, last ? stepUnits : -1,
                               m_endStamp > 0 ? double(pts + stepUnits) / double(m_endStamp) : 0.0});
    return true;
}

// Progress reaches the window on the main thread, never after the export has been completed.
void TDMovieExporter::deliverProgress()
{
    std::vector<double> progress;
    {
        const std::lock_guard lock(m_progressMutex);
        progress.swap(m_progress);
    }
    if (m_delegate)
        for (double value : progress)
            m_delegate->movieExportingProgressed(value);
}

bool TDMovieExporter::writeFailed(QString *error)
{
    if (!m_writeFailed)
        return false;
    const std::lock_guard writing(m_writerLock);
    *error = m_writeError.isEmpty() ? QStringLiteral("The movie could not be written.") : m_writeError;
    return true;
}

int32_t TDMovieExporter::readAudio(SoundBufferList *data, uint32_t *packetCount, SoundPacketDescription **)
{
    if (!data || !packetCount)
        return SoundStatus::ParameterError;
    if (m_audioExtractionComplete) {
        *packetCount = 0;
        return SoundStatus::Ok;
    }
    const uint32_t channels = uint32_t(m_extractionBufferList.buffers.size());
    std::vector<float *> planes(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        m_extractionBufferList.buffers[c].byteSize = m_extractionBufferSize;
        planes[c] = static_cast<float *>(m_extractionBufferList.buffers[c].data);
    }
    bool ended = false;
    const int delivered = m_audioExtraction->read(planes.data(), int(kExtractionFrames), &ended);
    if (delivered < 0) {
        SystemLog::format("Failed to extract audio");
        *packetCount = 0;
        m_audioExtractionComplete = true;
        return SoundStatus::ParameterError;
    }
    m_audioExtractionComplete = ended || m_audioExtraction->atEnd();
    *packetCount = uint32_t(delivered);
    const uint32_t bytesPerFrame = m_audioConverter->inputFormat().bytesPerFrame;
    data->buffers.resize(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        data->buffers[c].channels = 1;
        data->buffers[c].byteSize = uint32_t(delivered) * bytesPerFrame;
        data->buffers[c].data = m_extractionBufferList.buffers[c].data;
    }
    return SoundStatus::Ok;
}

void TDMovieExporter::startWorkers()
{
    m_soundPackets.clear();
    m_progress.clear();
    m_soundWorker = std::make_unique<OrderedWorker<double>>([this](double &end) { convertSoundStep(end); });
    m_encoder = std::make_unique<OrderedWorker<VideoFrame>>(
        [this](VideoFrame &frame) {
            if (m_waitingForEncoder.exchange(false))
                QMetaObject::invokeMethod(this, &TDMovieExporter::resumePass, Qt::QueuedConnection);
            encodeFrame(frame);
        },
        kFramesInFlight);
}

void TDMovieExporter::stopWorkers()
{
    m_encoder.reset();
    m_soundWorker.reset();
}

// One step's sound: what the movie holds up to the step's end, in whole packets, so the sound
// stays one to two packets ahead of the frames.
void TDMovieExporter::convertSoundStep(double end)
{
    m_audioFrames = std::max<int64_t>(
        0, int64_t(end * m_audioConverter->outputFormat().sampleRate - double(m_audioFrameOffset)));
    convertAudio(&m_audioFrames);
    m_audioFrameOffset += m_audioFrames;
}

void TDMovieExporter::encodeFrame(VideoFrame &frame)
{
    {
        const std::lock_guard writing(m_writerLock);
        if (m_writeFailed)
            return;
        if (!m_writer->appendVideoFrame(frame.image, frame.pts, frame.duration)) {
            m_writeError = m_writer->errorString();
            m_writeFailed = true;
            return;
        }
    }
    {
        const std::lock_guard lock(m_canvasMutex);
        m_freeCanvases.push_back(std::move(frame.image));
    }
    const std::lock_guard lock(m_progressMutex);
    m_progress.push_back(frame.progress);
}

bool TDMovieExporter::writeSound(bool all)
{
    if (all)
        m_soundWorker->drain();
    // The encoder holds the writer for a whole frame; while it does, the sound waits for the next
    // pass instead of the main thread waiting for the encoder.
    std::unique_lock writing(m_writerLock, std::defer_lock);
    if (all)
        writing.lock();
    else if (!writing.try_lock())
        return true;
    std::deque<SoundPacket> packets;
    {
        const std::lock_guard lock(m_soundMutex);
        packets.swap(m_soundPackets);
    }
    for (const SoundPacket &packet : packets) {
        if (m_writeFailed) {
            m_error = m_writeError;
            return false;
        }
        if (!m_writer->appendSoundPacket(packet.data.data(), int(packet.data.size()), packet.frames)) {
            // The disk's errno when it gave out (ENOSPC, EROFS...), else 0 and errorString() tells.
            SystemLog::format("!!!! Audio line 1157: 0x%x", unsigned(m_writer->systemError()));
            m_error = m_writer->errorString();
            return false;
        }
    }
    return true;
}

bool TDMovieExporter::convertAudio(int64_t *frames)
{
    const SoundStreamDescription &output = m_audioConverter->outputFormat();
    const uint32_t framesPerPacket = std::max<uint32_t>(1, output.framesPerPacket);
    uint32_t packets = uint32_t(*frames / framesPerPacket) + 2;
    if (!m_audioBuffersMade) {
        const SoundStreamDescription &input = m_audioConverter->inputFormat();
        const uint32_t channels = input.channelsPerFrame;
        m_extractionBufferSize = kExtractionFrames * input.bytesPerFrame;
        m_extractionBuffer.assign(size_t(channels) * kExtractionFrames, 0.0f);
        m_extractionBufferList.buffers.assign(channels, SoundBuffer{});
        for (uint32_t c = 0; c < channels; ++c)
            m_extractionBufferList.buffers[c] = SoundBuffer{1, m_extractionBufferSize,
                                                            m_extractionBuffer.data() + size_t(c) * kExtractionFrames};
        if (output.bytesPerPacket > 0) {
            m_outputBufferSize = output.bytesPerPacket * packets;
        } else {
            uint32_t size = sizeof m_maxPacketSize;
            m_audioConverter->getProperty(SoundConverterProperty::MaximumOutputPacketSize, &size, &m_maxPacketSize);
            m_outputBufferSize = std::max<uint32_t>(1, m_maxPacketSize) * packets;
        }
        m_outputBuffer.assign(m_outputBufferSize, 0);
        if (m_audioConverter->formatRequiresPacketDescriptions())
            m_packetDescriptions.assign(packets, SoundPacketDescription{});
        m_outputBufferList.buffers.assign(1, SoundBuffer{});
        m_audioConverter->setOutputAudioBufferList(&m_outputBufferList);
        m_audioBuffersMade = true;
    }
    const uint32_t packetSize = output.bytesPerPacket > 0 ? output.bytesPerPacket : std::max<uint32_t>(1, m_maxPacketSize);
    packets = std::min(packets, m_outputBufferSize / packetSize);
    if (!m_packetDescriptions.empty())
        packets = std::min(packets, uint32_t(m_packetDescriptions.size()));
    m_outputBufferList.buffers[0] = SoundBuffer{output.channelsPerFrame, m_outputBufferSize, m_outputBuffer.data()};

    m_audioConverter->convert(&packets, m_packetDescriptions.empty() ? nullptr : m_packetDescriptions.data(), this);
    *frames = int64_t(packets) * framesPerPacket;
    if (packets == 0)
        return true;
    std::vector<SoundPacket> made;
    auto take = [&](int64_t offset, uint32_t size, int duration) {
        const uint8_t *start = m_outputBuffer.data() + offset;
        made.push_back(SoundPacket{std::vector<uint8_t>(start, start + size), duration});
    };
    if (!m_packetDescriptions.empty()) {
        for (uint32_t i = 0; i < packets; ++i) {
            const SoundPacketDescription &packet = m_packetDescriptions[i];
            if (packet.startOffset < 0 || packet.startOffset + packet.byteSize > m_outputBufferSize)
                continue;
            take(packet.startOffset, packet.byteSize, packet.variableFrames ? int(packet.variableFrames) : int(framesPerPacket));
        }
    } else {
        const uint32_t count = m_outputBufferList.buffers[0].byteSize / packetSize;
        for (uint32_t i = 0; i < count; ++i)
            take(int64_t(i) * packetSize, packetSize, int(framesPerPacket));
    }
    const std::lock_guard lock(m_soundMutex);
    for (SoundPacket &packet : made)
        m_soundPackets.push_back(std::move(packet));
    return true;
}

// Draining the encoder and writing the file's index take long at the end of a long movie: they
// run on a thread of their own, and the completion comes back to the main thread.
void TDMovieExporter::finish(const QString &failure)
{
    m_passTimer.stop();
    const bool canceled = m_isCanceling && failure.isNull();
    m_finisher = std::thread([this, failure, canceled] {
        const QString message = closeMovie(failure, canceled);
        QMetaObject::invokeMethod(this, [this, message, canceled] { completeExport(message, canceled); },
                                  Qt::QueuedConnection);
    });
}

QString TDMovieExporter::closeMovie(const QString &failure, bool canceled)
{
    QString message = failure;
    if (m_encoder)
        m_encoder->drain();
    if (message.isNull() && m_writer && m_soundWorker && !writeSound(true))
        message = m_error;
    stopWorkers();
    m_textureContext.reset();
    if (message.isNull())
        writeFailed(&message);
    const QFileInfo there(m_moviePath);
    if (message.isNull() && m_writer && canceled && (there.exists() || there.isSymLink())) {
        // The shorter movie never takes the place of the one the family had.
        SystemLog::write(QStringLiteral("The export to “%1” was canceled; the movie already there is kept.").arg(there.fileName()));
        m_writer.reset();
    } else if (message.isNull() && m_writer) {
        QString error;
        if (!m_writer->close(&error))
            message = error.isEmpty() ? QStringLiteral("The movie could not be written.") : error;
    }
    if (!message.isNull()) {
        if (message.isEmpty())
            message = QStringLiteral("The movie could not be written.");
        SystemLog::write(QStringLiteral("The export to “%1” failed: %2").arg(QFileInfo(m_moviePath).fileName(), message));
        if (m_writer)
            m_systemError = m_writer->systemError();
        m_writer.reset(); // removes the unfinished file; an older movie at the path stays
    } else if (canceled) {
        message = QStringLiteral("canceled");
    }
    return message;
}

void TDMovieExporter::completeExport(const QString &message, bool canceled)
{
    if (m_finisher.joinable())
        m_finisher.join();
    deliverProgress();
    m_exporting = false;
    cleanUp();
    if (canceled)
        m_isCanceled = true;
    if (m_delegate)
        m_delegate->movieExportingCompleted(message);
}

void TDMovieExporter::cleanUp()
{
    finishPreparation();
    if (m_preparedScene && m_preparedScene != m_content.currentScene())
        m_preparedScene->unload();
    m_preparedScene = m_shownPrepared = nullptr;
    stopWorkers();
    m_audioExtraction.reset();
    m_audioConverter.reset();
    m_extractionBufferList.buffers.clear();
    m_extractionBuffer.clear();
    m_outputBufferList.buffers.clear();
    m_outputBuffer.clear();
    m_packetDescriptions.clear();
    m_audioBuffersMade = false;
    m_writer.reset();
    if (m_soundParameters)
        avcodec_parameters_free(&m_soundParameters);
    m_settings.soundParameters = nullptr;
    m_textureContext.reset();
    m_exporting = false;
}

QString TDMovieExporter::failureCause() const
{
    return m_systemError ? FileError::cause(m_systemError) : QString();
}
