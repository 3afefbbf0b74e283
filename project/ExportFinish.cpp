/*
 * Ends an export on a separate thread: start() moves the work into it, closeMovie() runs the steps
 * and the callback gets the outcome just before the thread ends. The encoder is drained before the
 * last sound is written, and both workers are stopped before close(), which needs that nothing
 * else writes.
 */
#include "project/ExportFinish.h"

#include "platform/movie/EditedMovieFrames.h"
#include "project/ExportEncoder.h"
#include "project/ExportFile.h"
#include "project/ExportSound.h"

ExportFinish::~ExportFinish()
{
    wait();
}

void ExportFinish::start(Work work, std::function<void(const Outcome &)> done)
{
    m_thread = std::thread([work = std::move(work), done = std::move(done)]() mutable { done(closeMovie(work)); });
}

void ExportFinish::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

ExportFinish::Outcome ExportFinish::closeMovie(Work &work)
{
    Outcome outcome;
    outcome.canceled = work.canceled;
    QString message = work.failure;
    if (work.encoder)
        work.encoder->drain();
    // Skipped once a failure is known, so the first reason is kept; a canceled export without a
    // failure still writes its last sound.
    if (QString error; message.isNull() && work.file->isOpen() && work.sound && !work.sound->writeSound(*work.file, true, &error)) {
        message = error;
        outcome.soundError = error;
    }
    if (work.encoder)
        work.encoder->stop();
    if (work.sound)
        work.sound->stop();
    work.frames.reset();
    outcome.message = work.file->close(message, work.canceled, &outcome.systemError);
    return outcome;
}
