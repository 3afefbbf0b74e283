#pragma once

#include "platform/capture/CaptureDevice.h"

#include <memory>
#include <optional>
#include <vector>

class MicrophoneCapture;

// A microphone opened only to watch its level: the sound is read and dropped, keeping the
// average power of each channel of the newest run.
class TDMicrophoneMonitor
{
public:
    TDMicrophoneMonitor();
    ~TDMicrophoneMonitor();

    bool open(const CaptureDevice &device, QString *error = nullptr);
    void close();
    bool isOpen() const { return bool(m_microphone); }
    std::optional<CaptureDevice> device() const { return m_device; }

    // Reads what has arrived; the levels in decibels of each channel, empty while closed.
    std::vector<float> averagePowerLevels();

private:
    std::unique_ptr<MicrophoneCapture> m_microphone;
    std::optional<CaptureDevice> m_device;
    std::vector<float> m_levels;
};
