#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

template <class Job>
class OrderedWorker;
class ExportFile;

// The encoder feed: frames drawn by the pass loop are encoded into the file on a thread of their
// own while the next ones are drawn. A few frames wait at most, so a slow encoder holds the
// drawing back rather than memory.
class ExportEncoder
{
public:
    struct Frame {
        QImage image; // the canvas it was drawn on, back to the free ones once written
        int64_t pts = 0;
        int64_t duration = -1;
        double progress = 0;
    };
    // On two cores the drawing and the encoder's threads take turns unevenly: with four frames
    // between them each kept waiting on the other, eight (10 MB at 640x480) keep both at work.
    static constexpr size_t kFramesInFlight = 8;

    // `resume` is called on the encoder's thread as it takes a frame after a pass found no room.
    ExportEncoder(ExportFile &file, QSize frameSize, std::function<void()> resume);
    ~ExportEncoder();

    // On the main thread, as the calls below. A frame posted to a full encoder would hold the
    // main thread until the encoder took one: the pass ends instead, and `resume` brings it back.
    bool hasRoom();
    void post(Frame frame);
    // A canvas the encoder has done with, or a new one: each frame is drawn on one of its own,
    // so a frame the encoder still holds is never copied away from under it (a few are made).
    QImage takeCanvas();
    // The progress of the frames written since the last call, in order.
    std::vector<double> takeProgress();

    // On the finishing thread: every frame posted is written, then the thread ends.
    void drain();
    void stop();

private:
    void encodeFrame(Frame &frame);

    ExportFile &m_file;
    const QSize m_frameSize;
    const std::function<void()> m_resume;
    // Set by the pass loop when it found no room; cleared by whichever of it and the encoder
    // sees the room first, so one resume is sent at most.
    std::atomic<bool> m_waitingForEncoder{false};
    // Given back by the encoder's thread, taken by the pass loop.
    std::mutex m_canvasMutex;
    std::vector<QImage> m_freeCanvases;
    // Added by the encoder's thread, taken by the main thread.
    std::mutex m_progressMutex;
    std::vector<double> m_progress;
    std::unique_ptr<OrderedWorker<Frame>> m_worker; // last: its thread starts once the rest is set up
};
