#include "app/TDCameraPreview.h"

#include "platform/capture/CameraCapture.h"

TDCameraPreview::TDCameraPreview(QObject *parent)
    : QObject(parent)
{
    // About thirty frames a second; a frame that waits is simply taken at the next tick.
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, &TDCameraPreview::poll);
}

TDCameraPreview::~TDCameraPreview() = default;

bool TDCameraPreview::open(const CaptureDevice &device, QSize size, QString *error)
{
    close();
    QString why;
    m_camera = CameraCapture::open(device.source, size, &why);
    if (!m_camera) {
        if (error)
            *error = why;
        return false;
    }
    m_device = device;
    return true;
}

void TDCameraPreview::close()
{
    m_timer.stop();
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
    m_device.reset();
}

void TDCameraPreview::startRunning()
{
    if (m_camera)
        m_timer.start();
}

void TDCameraPreview::stopRunning()
{
    m_timer.stop();
}

void TDCameraPreview::poll()
{
    if (!m_camera)
        return;
    // Only the newest waiting frame is shown; older ones are stale by now.
    std::optional<CapturedFrame> newest;
    while (std::optional<CapturedFrame> frame = m_camera->takeFrame(0))
        newest = std::move(frame);
    if (!newest)
        return;
    m_lastFrame = newest->image;
    emit frameArrived(m_lastFrame);
}
