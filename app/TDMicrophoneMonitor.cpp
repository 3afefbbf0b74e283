/*
 * Keeps one microphone open and reports its latest channel levels on request. open closes the
 * former microphone first, so a failed open leaves the monitor closed.
 */
#include "app/TDMicrophoneMonitor.h"

#include "platform/capture/MicrophoneCapture.h"

TDMicrophoneMonitor::TDMicrophoneMonitor() = default;
// Defined here because the header only declares MicrophoneCapture, and unique_ptr needs the full
// type to delete it.
TDMicrophoneMonitor::~TDMicrophoneMonitor() = default;

bool TDMicrophoneMonitor::open(const CaptureDevice &device, QString *error)
{
    close();
    QString why;
    m_microphone = MicrophoneCapture::open(device.source, 44100, 2, &why);
    if (!m_microphone) {
        if (error)
            *error = why;
        return false;
    }
    m_device = device;
    return true;
}

void TDMicrophoneMonitor::close()
{
    if (m_microphone)
        m_microphone->stop();
    m_microphone.reset();
    m_device.reset();
    m_levels.clear();
}

std::vector<float> TDMicrophoneMonitor::averagePowerLevels()
{
    if (!m_microphone)
        return {};
    // Drains the waiting runs so that the newest non-empty one counts; if nothing arrived, the
    // earlier levels are returned again.
    while (std::optional<CapturedSound> sound = m_microphone->takeSound(0))
        if (sound->frameCount() > 0)
            m_levels = sound->averagePowerLevels();
    return m_levels;
}
