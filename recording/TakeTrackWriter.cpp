/*
 * A worker thread takes saves from a single slot, m_waiting, and runs them with the lock released,
 * so callers can refill the slot meanwhile. One condition variable announces both new work and
 * finished saves. Notifications therefore go to all waiters.
 */
#include "recording/TakeTrackWriter.h"

TakeTrackWriter::TakeTrackWriter()
    : m_thread([this] { run(); })
{
}

TakeTrackWriter::~TakeTrackWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_waiting.reset();
    }
    m_changed.notify_all();
    m_thread.join();
}

void TakeTrackWriter::saveLater(const PageTake &take, const QString &name, const QList<TDFace> &faces)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting = Job{take, name, faces};
    }
    m_changed.notify_all();
}

bool TakeTrackWriter::saveNow(const PageTake &take, const QString &name, const QList<TDFace> &faces)
{
    // An older save still running could otherwise land after this one and overwrite it.
    settle();
    return take.saveTrack(name, faces);
}

void TakeTrackWriter::settle()
{
    std::unique_lock lock(m_mutex);
    m_waiting.reset();
    m_changed.wait(lock, [this] { return !m_running; });
}

void TakeTrackWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_waiting; });
        if (m_quit)
            return;
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        // Set under the same lock that empties the slot, so settle() cannot find the job neither
        // waiting nor running.
        m_running = true;
        lock.unlock();
        job.take.saveTrack(job.name, job.faces);
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
