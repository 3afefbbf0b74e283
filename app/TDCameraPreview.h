#pragma once

#include "platform/capture/CaptureDevice.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

class CameraCapture;

// A camera shown live in a window: opened on a device, its frames taken on the main thread
// by a timer while it runs. Opening fails cleanly for a missing or busy device.
class TDCameraPreview : public QObject
{
    Q_OBJECT
public:
    explicit TDCameraPreview(QObject *parent = nullptr);
    ~TDCameraPreview() override;

    // Opens the device without starting the frames; false with the reason.
    bool open(const CaptureDevice &device, QSize size, QString *error = nullptr);
    void close();
    bool isOpen() const { return bool(m_camera); }
    std::optional<CaptureDevice> device() const { return m_device; }

    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_timer.isActive(); }

    // The newest frame (BGRA), null before the first.
    QImage lastFrame() const { return m_lastFrame; }

signals:
    void frameArrived(const QImage &frame);

private:
    void poll();

    std::unique_ptr<CameraCapture> m_camera;
    std::optional<CaptureDevice> m_device;
    QTimer m_timer;
    QImage m_lastFrame;
};
