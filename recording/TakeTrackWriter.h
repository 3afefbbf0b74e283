#pragma once

#include "project/PageTake.h"
#include "story/faces/TDFace.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Saves the face track of a take in progress on a thread of its own, so a long track's save
// never holds up the camera frames. Only the newest track waits: a save asked for while one
// runs replaces any that has not started.
class TakeTrackWriter
{
public:
    TakeTrackWriter();
    ~TakeTrackWriter();
    TakeTrackWriter(const TakeTrackWriter &) = delete;
    TakeTrackWriter &operator=(const TakeTrackWriter &) = delete;

    void saveLater(const PageTake &take, const QString &name, const QList<TDFace> &faces);
    // Drops a waiting save, waits for a running one, then saves here; the save's outcome.
    bool saveNow(const PageTake &take, const QString &name, const QList<TDFace> &faces);
    // Drops a waiting save and waits for a running one, so nothing is written after it returns.
    void settle();

private:
    struct Job {
        PageTake take;
        QString name;
        QList<TDFace> faces;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};
