/*
 * Moves frames from the drawing loop to a worker thread that writes them to the export file. The
 * loop checks hasRoom, draws on a canvas from takeCanvas and posts the frame; encodeFrame then
 * returns the canvas and records the progress, each under its own lock.
 */
#include "project/ExportEncoder.h"

#include "platform/OrderedWorker.h"
#include "project/ExportFile.h"

ExportEncoder::ExportEncoder(ExportFile &file, QSize frameSize, std::function<void()> resume)
    : m_file(file), m_frameSize(frameSize), m_resume(std::move(resume))
{
    m_worker = std::make_unique<OrderedWorker<Frame>>(
        [this](Frame &frame) {
            // The exchange clears the flag as it reads it, so one wait brings one resume.
            if (m_waitingForEncoder.exchange(false))
                m_resume();
            encodeFrame(frame);
        },
        kFramesInFlight);
}

ExportEncoder::~ExportEncoder() = default;

bool ExportEncoder::hasRoom()
{
    if (m_worker->hasRoom())
        return true;
    // Raised before looking again: if the worker made room between the first check and this line,
    // it saw no flag and sent no resume.
    m_waitingForEncoder = true;
    if (!m_worker->hasRoom())
        return false;
    m_waitingForEncoder = false; // it took one meanwhile; a resume it sent finds the pass going on
    return true;
}

void ExportEncoder::post(Frame frame)
{
    m_worker->post(std::move(frame));
}

QImage ExportEncoder::takeCanvas()
{
    {
        const std::lock_guard lock(m_canvasMutex);
        if (!m_freeCanvases.empty()) {
            QImage canvas = std::move(m_freeCanvases.back());
            m_freeCanvases.pop_back();
            return canvas;
        }
    }
    // Neither a new canvas nor a reused one is cleared, so the drawing has to cover all of it.
    return QImage(m_frameSize, QImage::Format_ARGB32_Premultiplied);
}

std::vector<double> ExportEncoder::takeProgress()
{
    std::vector<double> progress;
    const std::lock_guard lock(m_progressMutex);
    progress.swap(m_progress);
    return progress;
}

void ExportEncoder::drain()
{
    m_worker->drain();
}

void ExportEncoder::stop()
{
    m_worker->stop();
}

void ExportEncoder::encodeFrame(Frame &frame)
{
    // A frame that could not be written reports no progress.
    if (!m_file.appendVideoFrame(frame.image, frame.pts, frame.duration))
        return;
    {
        const std::lock_guard lock(m_canvasMutex);
        m_freeCanvases.push_back(std::move(frame.image));
    }
    const std::lock_guard lock(m_progressMutex);
    m_progress.push_back(frame.progress);
}
