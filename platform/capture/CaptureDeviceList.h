#pragma once

#include "platform/capture/CaptureDevice.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The cameras and microphones connected now. Listing opens no stream, so it is cheap enough
// to repeat every second while a device window is open. A machine without any device simply
// gives empty lists.
class CaptureDeviceList
{
public:
    // Video capture devices under `deviceFolder` (/dev): one entry per /dev/videoN that can
    // stream video, titled with the driver's card name, identified by its /dev/v4l/by-id name
    // where there is one, in device number order. Metadata and output nodes are left out.
    static std::vector<CaptureDevice> cameras(const QString &deviceFolder = QStringLiteral("/dev"));
    // Sound sources of the sound server (pulse), or of ALSA when no server answers. The
    // server's monitors of its outputs are no microphones and are left out.
    static std::vector<CaptureDevice> microphones();

    // The system's choice: the first camera; the sound server's default source. Nothing when
    // no such device is connected.
    static std::optional<CaptureDevice> defaultCamera();
    static std::optional<CaptureDevice> defaultMicrophone();
    // The connected device with that identifier, or nothing (unplugged, or never seen).
    static std::optional<CaptureDevice> cameraWithIdentifier(const QString &identifier);
    static std::optional<CaptureDevice> microphoneWithIdentifier(const QString &identifier);

    // A test aid for machines without devices: the environment's TANDREL_CAMERA or
    // TANDREL_MICROPHONE names a movie file (played in real time, looping) or an FFmpeg
    // lavfi graph, offered first in the lists as "Stand-in camera" / "Stand-in microphone".
    static std::optional<CaptureDevice> standInCamera();
    static std::optional<CaptureDevice> standInMicrophone();
    // The capture source for such a value: a movie file's lavfi graph, or the value itself.
    static CaptureSource standInSource(const QString &value, bool sound);

    // The stable name of a video device: the by-id link that points at it (the "-index0"
    // link when a camera has several), else the device path itself.
    static QString stableCameraIdentifier(const QString &devicePath, const QString &byIdFolder);
    // ALSA's device hints (name, description) reduced to real capture devices: one
    // "plughw:CARD=..,DEV=.." entry per device, which converts any format the caller asks for
    // and keeps its name when cards are renumbered.
    static std::vector<CaptureDevice> alsaMicrophones(const std::vector<std::pair<QString, QString>> &hints);
};
