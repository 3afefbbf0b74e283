#pragma once

#include "platform/movie/MovieWriter.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The movie file an export writes, shared by the threads that write it: the encoder feed adds
// the frames, the pass loop and the finish add the sound, the finish closes it. One lock keeps
// every call on the writer apart; the first write that fails stops the export at the next frame.
class ExportFile
{
public:
    // An AAC packet as the sound thread made it.
    struct SoundPacket {
        std::vector<uint8_t> data;
        int frames = 0;
    };

    // At the set-up, before any other thread writes; no lock is taken, since a test may hold it.
    bool open(const QString &path, const MovieWriter::Settings &settings, QString *error, int *systemError);
    bool isOpen() const { return bool(m_writer); }
    // The lock every write takes; holding it keeps the encoder from writing, as a slow disk would.
    std::unique_lock<std::mutex> hold() { return std::unique_lock(m_lock); }

    // On the encoder's thread. False once a write has failed, this one or one before.
    bool appendVideoFrame(const QImage &frame, int64_t pts, int64_t duration);
    // Writes the packets `take` hands over once the lock is held. The encoder holds it for a
    // whole frame: without `wait`, nothing is taken while it does and true is returned, so the
    // packets wait for the next call rather than the main thread for the encoder.
    bool appendSound(bool wait, const std::function<std::deque<SoundPacket>()> &take, QString *error);
    // Whether a write has failed, and why.
    bool failed(QString *error);

    // On the finishing thread, once nothing else writes, with the failure the export met (null
    // when none): closes the file into its place, or lets it go when it failed or when a cancel
    // would put a shorter movie over the one already there. The completion's message: null,
    // "canceled" or the reason; `systemError` gets the disk's errno of a failure.
    QString close(QString message, bool canceled, int *systemError);
    // Abandons an unclosed file; an older movie at the path stays.
    void reset() { m_writer.reset(); }

private:
    QString m_path;
    // Made by open() and let go by close() or reset(), each while no other thread writes; in
    // between every call on it is made under m_lock.
    std::unique_ptr<MovieWriter> m_writer;
    std::mutex m_lock;
    // Set under m_lock by the thread whose write failed; the pass loop reads it without the
    // lock at every frame and takes the lock only to read m_error.
    std::atomic<bool> m_failed{false};
    QString m_error; // under m_lock
};
