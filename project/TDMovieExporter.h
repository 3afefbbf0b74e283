#pragma once

#include "platform/layertree/PlacedCopies.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SoundConverter.h"
#include "project/ExportFile.h"
#include "project/ExportFinish.h"
#include "project/ExportReadAhead.h"
#include "project/TDSceneContent.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>

class EditedMovie;
class EditedMovieFrames;
class ExportEncoder;
class ExportSound;
class TDProject;

// What an export tells the window that started it; every message comes on the main thread and
// each has a default that ignores it.
class TDMovieExporterDelegate
{
public:
    virtual ~TDMovieExporterDelegate() = default;
    virtual void movieExportingStarted() {}
    // The written share of the movie, from 0; the last values lie a little above 1.
    virtual void movieExportingProgressed(double /*progress*/) {}
    // Null after a whole export, "canceled" after a cancel, else the reason it failed.
    virtual void movieExportingCompleted(const QString & /*message*/) {}
};

// Renders a project's composed movie frame by frame, at 0, 1/15 s, 2/15 s..., through the same
// scene content as the preview, and writes it as H.264 with the composed sound as AAC. Frames are
// rendered on main-loop passes of up to four, so the windows stay responsive; the file is
// written beside its path and put in place when the export ends (a cancel keeps the shorter
// movie only where there was none), so a failure or a cancel leaves an older movie at the path
// untouched.
// The exporter's own work runs on the main thread: the set-up, the pass loop that draws the
// frames and the messages to the delegate. Each other thread's work is a class of its own that
// the exporter makes and wires: the encoder feed (ExportEncoder), the sound of each step
// (ExportSound), the next scene read ahead (ExportReadAhead) and the finish that drains the
// encoder and closes the file (ExportFinish); the file they all write (ExportFile) keeps their
// writes apart under one lock.
class TDMovieExporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeScale = 600;
    static constexpr int kFramesPerSecond = 15;
    static constexpr int kFramesPerPass = 4;
    // A pass also ends once it has run this long, so a frame that opens a new scene's movie
    // does not hold the windows up together with three others.
    static constexpr int kPassMilliseconds = 20;
    // What the encoder is given: a quality viewers cannot tell from lossless, in a form every
    // player reads.
    static constexpr int kQuality = 16;
    static constexpr const char *kPreset = "veryfast";
    static constexpr const char *kProfile = "high";
    static constexpr int kKeyFrameInterval = 250;

    // Where the last export went is remembered (the user preference "lastExport"), so that a
    // program killed while exporting clears its unfinished movie there at the next start;
    // nothing else in the family's folder is touched.
    static void clearLastExportLeftover();

    explicit TDMovieExporter(std::unique_ptr<TDFaceTracker> tracker = {}, QObject *parent = nullptr);
    ~TDMovieExporter() override;

    TDProject *project() const { return m_project; }
    void setProject(TDProject *project) { m_project = project; }
    TDMovieExporterDelegate *delegate() const { return m_delegate; }
    void setDelegate(TDMovieExporterDelegate *delegate) { m_delegate = delegate; }

    // Sets up an export to `path` and starts it; false, with nothing sent to the delegate and
    // the reason in errorString(), when it could not start.
    bool exportMovie(const QString &path);
    void cancel();

    bool isExporting() const { return m_exporting; }
    bool isCanceling() const { return m_isCanceling; }
    bool isCanceled() const { return m_isCanceled; }
    QString errorString() const { return m_error; }
    // What the disk said when the last export could not start or failed ("the disk is full"),
    // in words for the user; empty when the disk was not the cause.
    QString failureCause() const;
    QString moviePath() const { return m_moviePath; }
    const EditedMovie *movie() const;
    QRectF contentBounds() const { return m_content.contentBounds(); }
    QSize outputDimension() const { return m_outputDimension; }
    double timeStamp() const { return m_timeStamp; }
    double nextStamp() const { return m_nextStamp; }
    double nextDuration() const { return m_nextDuration; }
    double timeStep() const { return m_timeStep; }
    double totalDuration() const { return m_totalDuration; }
    TDSceneContent &content() { return m_content; }
    // The last frame rendered, as it went to the encoder.
    const QImage &frameBitmap() const { return m_frameBitmap; }
    // Passes run so far in this export; tests and benchmarks read it.
    int passCount() const { return m_passCount; }
    // 0 ends passes by their frame count alone.
    void setPassMilliseconds(int milliseconds) { m_passMilliseconds = milliseconds; }
    // Waits until the next scene is read ahead; until then the thread reading it owns it.
    void finishPreparation();
    // Keeps the encoder from writing its next frame while the lock is held, as a slow disk
    // would; tests hold it.
    std::unique_lock<std::mutex> holdEncoder() { return m_file.hold(); }

    // The sound converter's input: the next 4096 frames of the composed sound (the sound thread
    // reads them itself, through ExportSound::readAudio).
    int32_t readAudio(SoundBufferList *data, uint32_t *packetCount, SoundPacketDescription **descriptions);

signals:
    // After each pass, also one cut short to wait for the encoder or for the next page to be
    // read; benchmarks measure the main loop with it.
    void passFinished();

private:
    bool initRenderingBuffer();
    bool openCompressionSession();
    bool initAudioSession();
    bool openOutputMovie();
    void exportTask();
    void renderVideo(double t);
    void readVideo();
    bool compressFrame(bool last);
    void deliverProgress();
    void startWorkers();
    void resumePass();
    void finish(const QString &failure = {});
    void completeExport(const ExportFinish::Outcome &outcome);
    void cleanUp();
    bool setUpFailed(const QString &reason);

    TDProject *m_project = nullptr;
    TDMovieExporterDelegate *m_delegate = nullptr;
    QString m_moviePath;
    int m_systemError = 0; // errno of the disk failure that ended the last export
    QString m_error;
    TDSceneContent m_content;
    std::shared_ptr<const EditedMovie> m_movie; // kept while exporting
    // Handed to the finish, which lets it go.
    std::unique_ptr<EditedMovieFrames> m_textureContext;
    QImage m_frameBitmap;
    PlacedCopies m_placedCopies; // the shown page's pictures that stay put
    QSize m_outputDimension;
    MovieWriter::Settings m_settings;
    AVCodecParameters *m_soundParameters = nullptr;

    // The other threads' work; the encoder and the sound are made for each export.
    ExportFile m_file;
    std::unique_ptr<ExportEncoder> m_encoder;
    std::unique_ptr<ExportSound> m_sound;
    ExportReadAhead m_readAhead;
    ExportFinish m_finish;

    double m_timeStamp = 0;
    double m_nextStamp = 0;
    double m_nextDuration = 0;
    double m_timeStep = 1.0 / 15.0;
    double m_totalDuration = 0;
    int64_t m_endStamp = 0;
    int64_t m_frameIndex = 0; // of the next frame to render
    bool m_exporting = false;
    bool m_isCanceling = false;
    bool m_isCanceled = false;
    int m_passCount = 0;
    int m_passMilliseconds = kPassMilliseconds;
    QTimer m_passTimer;
};
