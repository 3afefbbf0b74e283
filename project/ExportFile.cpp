/*
 * Guards one movie writer so that video frames and sound packets can be appended from different
 * threads, each append under the same lock. The first video failure is remembered with its text
 * and refuses later frames. close settles the outcome: a null message means success, anything else
 * is the reason it ended otherwise.
 */
#include "project/ExportFile.h"

#include "platform/SystemLog.h"

#include <QFileInfo>

bool ExportFile::open(const QString &path, const MovieWriter::Settings &settings, QString *error, int *systemError)
{
    m_path = path;
    m_failed = false;
    m_error.clear();
    m_writer = MovieWriter::create(path, settings, error, systemError);
    return bool(m_writer);
}

bool ExportFile::appendVideoFrame(const QImage &frame, int64_t pts, int64_t duration)
{
    const std::lock_guard writing(m_lock);
    if (m_failed)
        return false;
    if (!m_writer->appendVideoFrame(frame, pts, duration)) {
        // The writer's text is kept now, so that appendSound, failed and close can report it
        // later.
        m_error = m_writer->errorString();
        m_failed = true;
        return false;
    }
    return true;
}

bool ExportFile::appendSound(bool wait, const std::function<std::deque<SoundPacket>()> &take, QString *error)
{
    // With wait false, a busy writer is no error: the call returns true before take is called, so
    // the packets stay where they are for a later try.
    std::unique_lock writing(m_lock, std::defer_lock);
    if (wait)
        writing.lock();
    else if (!writing.try_lock())
        return true;
    for (const SoundPacket &packet : take()) {
        if (m_failed) {
            *error = m_error;
            return false;
        }
        if (!m_writer->appendSoundPacket(packet.data.data(), int(packet.data.size()), packet.frames)) {
            // The disk's errno when it gave out (ENOSPC, EROFS...), else 0 and errorString() tells.
            SystemLog::format("!!!! Audio line 1157: 0x%x", unsigned(m_writer->systemError()));
            *error = m_writer->errorString();
            return false;
        }
    }
    return true;
}

bool ExportFile::failed(QString *error)
{
    if (!m_failed)
        return false;
    const std::lock_guard writing(m_lock);
    *error = m_error.isEmpty() ? QStringLiteral("The movie could not be written.") : m_error;
    return true;
}

QString ExportFile::close(QString message, bool canceled, int *systemError)
{
    // Null means the caller knows of no failure, so a remembered one is looked up. An empty but
    // non-null message is a failure without words and gets the general text below.
    if (message.isNull())
        failed(&message);
    const QFileInfo there(m_path);
    // exists() follows links and is false for one whose target is gone, so isSymLink is asked as
    // well.
    if (message.isNull() && m_writer && canceled && (there.exists() || there.isSymLink())) {
        // The shorter movie never takes the place of the one the family had.
        SystemLog::write(QStringLiteral("The export to “%1” was canceled; the movie already there is kept.").arg(there.fileName()));
        // Dropped without close, so the writer does not finish its movie over the one at the path.
        m_writer.reset();
    } else if (message.isNull() && m_writer) {
        // Also reached by a canceled export with nothing at the path: the shorter movie is
        // finished and kept, and the answer is still "canceled".
        QString error;
        if (!m_writer->close(&error))
            message = error.isEmpty() ? QStringLiteral("The movie could not be written.") : error;
    }
    if (!message.isNull()) {
        if (message.isEmpty())
            message = QStringLiteral("The movie could not be written.");
        SystemLog::write(QStringLiteral("The export to “%1” failed: %2").arg(there.fileName(), message));
        // Read before the reset below, which destroys the writer that holds it.
        if (m_writer)
            *systemError = m_writer->systemError();
        m_writer.reset(); // removes the unfinished file; an older movie at the path stays
    } else if (canceled) {
        message = QStringLiteral("canceled");
    }
    return message;
}
