#pragma once

#include "platform/movie/MovieWriter.h"
#include "platform/movie/SoundConverter.h"
#include "project/TDSceneContent.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

template <class Job>
class OrderedWorker;
class EditedMovie;
class EditedMovieFrames;
class EditedMovieSound;
class TDAudioConverter;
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
// untouched. Frames are drawn on the main
// thread and encoded on a thread of their own, the sound of each step is converted on a third,
// and one lock keeps the writes to the file apart. While a scene is drawn the next one is read
// ahead on another thread. The finish (draining the encoder, closing the file) runs on a thread
// of its own; the completion is still sent on the main thread.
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
    std::unique_lock<std::mutex> holdEncoder() { return std::unique_lock(m_writerLock); }

    // The sound converter's input: the next 4096 frames of the composed sound.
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
    // Entering a page means reading its script, decoding its pictures and opening its movie:
    // the next scene's are done on a thread of their own while this one is drawn, and the
    // scene is only swapped in. The main thread leaves what that thread works on alone until
    // finishPreparation() has waited for it, which every scene change does first.
    void prepareStart();
    void prepareNextScene();
    void startPreparation(std::function<void()> openMovie, std::vector<TDScene *> loads);
    bool nextFrameWaitsForPreparation() const;
    void enteredScene();
    void readVideo();
    bool compressFrame(bool last);
    void deliverProgress();
    bool writeFailed(QString *error);
    bool convertAudio(int64_t *frames);
    void startWorkers();
    bool encoderHasRoom();
    void resumePass();
    void stopWorkers();
    void convertSoundStep(double end);
    // Writes the packets converted so far; with `all`, waits for every step asked for first.
    bool writeSound(bool all);
    void finish(const QString &failure = {});
    // On the finishing thread: the message of the completion.
    QString closeMovie(const QString &failure, bool canceled);
    void completeExport(const QString &message, bool canceled);
    void cleanUp();
    bool setUpFailed(const QString &reason);

    TDProject *m_project = nullptr;
    TDMovieExporterDelegate *m_delegate = nullptr;
    QString m_moviePath;
    int m_systemError = 0; // errno of the disk failure that ended the last export
    QString m_error;
    TDSceneContent m_content;
    std::shared_ptr<const EditedMovie> m_movie; // kept while exporting
    std::unique_ptr<EditedMovieFrames> m_textureContext;
    std::thread m_preparation;
    std::atomic<bool> m_preparationDone{true};
    bool m_startPending = false; // the first frame is still to take the movie read ahead for it
    TDScene *m_preparedScene = nullptr; // loaded ahead and not yet shown
    TDScene *m_shownPrepared = nullptr; // loaded ahead and shown: unloaded once the export leaves it
    QImage m_frameBitmap;
    QSize m_outputDimension;
    MovieWriter::Settings m_settings;
    std::unique_ptr<MovieWriter> m_writer;
    // Every call on the writer, from any thread, and the failure it met.
    std::mutex m_writerLock;
    std::atomic<bool> m_writeFailed{false};
    QString m_writeError;
    AVCodecParameters *m_soundParameters = nullptr;

    std::unique_ptr<TDAudioConverter> m_audioConverter;
    std::unique_ptr<EditedMovieSound> m_audioExtraction;
    std::vector<float> m_extractionBuffer;
    SoundBufferList m_extractionBufferList;
    uint32_t m_extractionBufferSize = 0;
    std::vector<uint8_t> m_outputBuffer;
    uint32_t m_outputBufferSize = 0;
    SoundBufferList m_outputBufferList;
    uint32_t m_maxPacketSize = 0;
    std::vector<SoundPacketDescription> m_packetDescriptions;
    bool m_audioBuffersMade = false;
    int64_t m_audioFrameOffset = 0;
    int64_t m_audioFrames = 0;
    bool m_audioExtractionComplete = false;

    // The sound thread's packets, under m_soundMutex, for the main thread to write in order.
    struct SoundPacket {
        std::vector<uint8_t> data;
        int frames = 0;
    };
    std::unique_ptr<OrderedWorker<double>> m_soundWorker; // converts the sound up to each step's end
    std::mutex m_soundMutex;
    std::deque<SoundPacket> m_soundPackets;

    // A frame for the encoder thread, and the progress of those written (under m_progressMutex).
    struct VideoFrame {
        QImage image; // the canvas it was drawn on, back to m_freeCanvases once written
        int64_t pts = 0;
        int64_t duration = -1;
        double progress = 0;
    };
    void encodeFrame(VideoFrame &frame);
    static constexpr size_t kFramesInFlight = 4;
    std::unique_ptr<OrderedWorker<VideoFrame>> m_encoder;
    std::atomic<bool> m_waitingForEncoder{false}; // a pass ended on a full encoder
    // Canvases the encoder has done with: each frame is drawn on one of its own, so a frame the
    // encoder still holds is never copied away from under it (a few are ever made).
    QImage takeCanvas();
    std::mutex m_canvasMutex;
    std::vector<QImage> m_freeCanvases;
    std::mutex m_progressMutex;
    std::vector<double> m_progress;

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
    std::thread m_finisher;
};
